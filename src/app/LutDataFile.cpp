/*
 * Stores the curve points and mode of each selector in a JSON file in the user's data directory
 * and reads them back. Saving writes records_ in the layout that loading expects: an "objects"
 * array whose elements hold a selector, a mode and points. Loading treats a malformed file as a
 * failure of the whole load, but replaces only the affected selector's curve when its points are
 * well formed yet unusable.
 */
#include "app/LutViewController.h"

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

// The name is only a prefix: "cam" gives "cam_lutViewData.json".
std::wstring LutViewController::lutDataFilePath(const std::wstring& name)
{
    return (fs::path(application::get_user_data_directory()) / fs::path(name + L"_lutViewData.json")).wstring();
}

namespace {

float coordinate(const json& value)
{
    // The JSON library does not count booleans as numbers, so they are converted before the number
    // check; true becomes 1.
    if (value.is_boolean())
        return value.get<bool>() ? 1.0f : 0.0f;
    if (!value.is_number())
        throw std::runtime_error("a point coordinate is not a number");
    return value.get<float>();
}

// Why stored points cannot be used as they stand; empty when they can. x must rise strictly inside the ranges.
std::string pointProblem(const std::vector<orvix::Vec2<float>>& points)
{
    if (points.size() < 2)
        return "fewer than two points";
    for (size_t i = 0; i < points.size(); ++i) {
        if (points[i].x < 0.0f || points[i].y < 0.0f)
            return "a point lies outside the ranges";
        // Equal x values fail too: 0, 10, 10 is refused and 0, 10, 20 passes. The y values may
        // fall.
        if (i > 0 && !(points[i].x > points[i - 1].x))
            return "points are not in rising, distinct x order";
    }
    return {};
}

} // namespace

// A missing file returns false without a log line. After a failure, out may still hold the
// selectors read before the faulty element, so its content counts only when the result is true.
bool LutViewController::loadLutViewData(const std::wstring& name, std::map<std::string, LutSelectorData>& out)
{
    const std::wstring path = lutDataFilePath(name);
    try {
        if (!fs::exists(fs::path(path)))
            return false;
        const json root = json::parse(helper::readFile(path));
        // A file holding just null is accepted and, like an object without "objects", loads
        // successfully with no records.
        if (!root.is_object() && !root.is_null())
            throw std::runtime_error("the file does not hold an object");
        const json objects = root.is_object() && root.contains("objects") ? root.at("objects") : json::array();
        for (const auto& element : objects) {
            // Selector and mode are required, as at() throws without them, while points may be
            // absent. If a selector occurs twice, the later element wins.
            LutSelectorData record;
            const std::string selector = element.at("selector").get<std::string>();
            record.mode = element.at("mode").get<std::string>();
            if (record.mode != "Cubic" && record.mode != "Linear" && record.mode != "Raw")
                throw std::runtime_error("unknown mode '" + record.mode + "'");
            if (element.contains("points")) {
                for (const auto& point : element.at("points"))
                    record.points.push_back({coordinate(point.at("x")), coordinate(point.at("y"))});
            }
            out[selector] = record;
        }
    } catch (const std::exception& e) {
        spdlog::error("Failed to load lut point data.");
        spdlog::error("LUT data file '{}': {}", helper::toUtf8(path), e.what());
        return false;
    }
    // Ranges are the device's: points beyond them are checked when the records are made. Points that are not a
    // curve as stored (unsorted, repeated, too few) give the selector the straight line instead.
    for (auto& [selector, record] : out) {
        const std::string problem = pointProblem(record.points);
        if (!problem.empty()) {
            spdlog::error("LUT data file '{}': selector '{}' starts with the straight line: {}.", helper::toUtf8(path),
                          selector, problem);
            record.points.clear();
            record.mode = "Cubic";
        }
    }
    return true;
}

void LutViewController::saveLutViewData(const std::wstring& name)
{
    try {
        json root = {{"objects", json::array()}};
        for (const auto& [selector, record] : records_) {
            json points = json::array();
            // Widening to double is exact, so reading the number back as float gives the same
            // coordinate.
            for (const auto& p : record.points)
                points.push_back({{"x", double(p.x)}, {"y", double(p.y)}});
            root["objects"].push_back({{"mode", record.mode}, {"points", points}, {"selector", selector}});
        }
        // The whole text is built before the file is written, so an error while serializing leaves
        // the existing file untouched. Failures are only logged; the caller is not told.
        helper::writeFile(lutDataFilePath(name), root.dump(4));
    } catch (const std::exception& e) {
        spdlog::error("Failed to save lut point data. what(): {}", e.what());
    }
}

} // namespace app
