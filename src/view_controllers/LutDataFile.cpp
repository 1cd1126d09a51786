/*
 * Stores the LUT editor's curves as one JSON file per name in the user data directory and reads
 * them back. Loading fills a map from selector to mode and points, and treats problems at two
 * levels: a malformed file is refused as a whole, while a selector with too many points or just
 * one is reset alone. In both cases the file is set aside through keepDamagedFile, because a later
 * save writes to the same path. Neither loading nor saving lets a std::exception out; they log it.
 */
#include "view_controllers/LutViewController.h"

#include "application/ApplicationInfo.h"
#include "helper/FileUtil.h"
#include "helper/TextUtil.h"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include <cstdio>
#include <filesystem>

namespace app {

namespace fs = std::filesystem;
using json = nlohmann::json;

std::wstring LutViewController::lutDataFilePath(const std::wstring& name)
{
    return (fs::path(application::get_user_data_directory()) / fs::path(name + L"_lutViewData.json")).wstring();
}

namespace {

float coordinate(const json& value)
{
    // A boolean counts as a coordinate, true as 1 and false as 0; any other type that is not a
    // number throws, and loadLutViewData then refuses the whole file.
    if (value.is_boolean())
        return value.get<bool>() ? 1.0f : 0.0f;
    if (!value.is_number())
        throw std::runtime_error("a point coordinate is not a number");
    return value.get<float>();
}

// More control points than any curve drawn by hand holds; a selector with more is refused, since every point
// costs the editor time at each paint and each sampled entry.
constexpr std::size_t maxLutPoints = 1024;
// More selectors than any camera has.
constexpr std::size_t maxLutSelectors = 64;

} // namespace

bool LutViewController::loadLutViewData(const std::wstring& name, std::map<std::string, LutSelectorData>& out)
{
    const std::wstring path = lutDataFilePath(name);
    // Anything refused is kept beside the file, which the editor's next save replaces.
    bool whole = true;
    try {
        // A missing file is no damage: out stays as it was, and nothing is logged or set aside.
        if (!fs::exists(fs::path(path)))
            return false;
        const json root = json::parse(helper::readStoredFile(fs::path(path), helper::maxCurvesFileBytes));
        // A file holding just null passes as one without selectors, and so does an object without
        // "objects"; both load successfully.
        if (!root.is_object() && !root.is_null())
            throw std::runtime_error("the file does not hold an object");
        const json objects = root.is_object() && root.contains("objects") ? root.at("objects") : json::array();
        if (objects.size() > maxLutSelectors)
            throw std::runtime_error("more than " + std::to_string(maxLutSelectors) + " selectors");
        for (const auto& element : objects) {
            LutSelectorData record;
            // at throws on a missing key and get on a wrong type, so one record without a selector
            // or mode fails the whole load.
            const std::string selector = element.at("selector").get<std::string>();
            record.mode = element.at("mode").get<std::string>();
            if (record.mode != "Cubic" && record.mode != "Linear" && record.mode != "Raw")
                throw std::runtime_error("unknown mode '" + record.mode + "'");
            if (element.contains("points")) {
                const json& points = element.at("points");
                if (points.size() > maxLutPoints) {
                    spdlog::error("LUT data file '{}': selector '{}' starts with the straight line: more than {} "
                                  "points.",
                                  helper::toUtf8(path), selector, maxLutPoints);
                    whole = false;
                    // The record is stored without points, which stands for the straight line; the
                    // selectors after it are still read.
                    record.mode = "Cubic";
                    out[selector] = record;
                    continue;
                }
                for (const auto& point : points)
                    record.points.push_back({coordinate(point.at("x")), coordinate(point.at("y"))});
            }
            // If a selector appears twice, the later record replaces the earlier one.
            out[selector] = record;
        }
    } catch (const std::exception& e) {
        spdlog::error("Failed to load lut point data.");
        spdlog::error("LUT data file '{}': {}", helper::toUtf8(path), e.what());
        // Records read before the failure are dropped too, so the caller does not get half a file.
        out.clear();
        helper::keepDamagedFile(fs::path(path), "LUT curves");
        return false;
    }
    // Unsorted points and points beyond the device's ranges are sorted and clamped when the records are made;
    // a curve needs two points, else the selector starts with the straight line.
    for (auto& [selector, record] : out) {
        // A record without points is left alone with its mode; a single point is what gets reset
        // here.
        if (!record.points.empty() && record.points.size() < 2) {
            spdlog::error("LUT data file '{}': selector '{}' starts with the straight line: fewer than two points.",
                          helper::toUtf8(path), selector);
            record.points.clear();
            record.mode = "Cubic";
            whole = false;
        }
    }
    // Done once after both passes, however many selectors were reset. The load still counts as
    // successful, since the remaining records are usable.
    if (!whole)
        helper::keepDamagedFile(fs::path(path), "LUT curves");
    return true;
}

void LutViewController::saveLutViewData(const std::wstring& name)
{
    try {
        json root = {{"objects", json::array()}};
        for (const auto& [selector, record] : records_) {
            json points = json::array();
            // Widening float to double is exact, so a finite coordinate reads back as the same
            // float.
            for (const auto& p : record.points)
                points.push_back({{"x", double(p.x)}, {"y", double(p.y)}});
            root["objects"].push_back({{"mode", record.mode}, {"points", points}, {"selector", selector}});
        }
        helper::writeFile(lutDataFilePath(name), root.dump(4));
    } catch (const std::exception& e) {
        // The failure ends here in the log; the caller is not told that the curves were not
        // stored.
        spdlog::error("Failed to save lut point data. what(): {}", e.what());
    }
}

} // namespace app
