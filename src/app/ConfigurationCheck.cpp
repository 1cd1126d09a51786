#include "app/ConfigurationCheck.h"

#include "device/FlipState.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

using nlohmann::json;

namespace app {
namespace {

// The types the save-image dialog offers; the extension chooses the writer, so nothing else is taken from a file.
const char* const imageTypes[] = {".bmp", ".jpg", ".jpeg", ".png", ".tif", ".tiff"};

// More cameras than any computer drives at once: a file naming more is refused, not walked for minutes.
constexpr std::size_t maxDevices = 256;

} // namespace

std::vector<json> ConfigurationCheck::deviceElements(const json& root)
{
    std::vector<json> elements;
    if (const auto it = root.find("devices"); it != root.end() && (it->is_array() || it->is_object())) {
        for (const auto& element : *it) {
            elements.push_back(element);
        }
    }
    return elements;
}

void ConfigurationCheck::check(const json& root, bool wholeShape)
{
    if (!root.is_object()) {
        throw std::runtime_error(std::string("the root is not an object but ") + root.type_name());
    }
    if (const auto settings = root.find("settings"); settings != root.end()) {
        if (!settings->is_object()) {
            throw std::runtime_error("\"settings\" is not an object");
        }
        for (const char* key : settingKeys) {
            if (settings->contains(key) && !(*settings)[key].is_string()) {
                throw std::runtime_error(std::string("\"settings\"/\"") + key + "\" is not a string");
            }
        }
        if (settings->contains("image_type")) {
            const auto type = (*settings)["image_type"].get<std::string>();
            if (!type.empty() &&
                std::find(std::begin(imageTypes), std::end(imageTypes), type) == std::end(imageTypes)) {
                throw std::runtime_error("\"settings\"/\"image_type\" is no image type: " + type);
            }
        }
    }
    if (const auto devices = root.find("devices"); devices != root.end()) {
        if (devices->size() > maxDevices) {
            throw std::runtime_error("more than " + std::to_string(maxDevices) + " devices");
        }
        if (wholeShape && !devices->is_array() && !devices->is_object()) {
            throw std::runtime_error(std::string("\"devices\" is not a list but ") + devices->type_name());
        }
    }
    std::size_t index = 0;
    for (const json& element : deviceElements(root)) {
        ++index;
        if (!element.is_object() || !element.contains("name") || !element["name"].is_string()) {
            if (wholeShape) {
                throw std::runtime_error("device " + std::to_string(index) + " is not an object with a \"name\" text");
            }
            continue;
        }
        const std::string name = element["name"].get<std::string>();
        try {
            if (element.contains("scrollZoom")) {
                if (!element["scrollZoom"].is_object()) {
                    throw std::runtime_error("\"scrollZoom\" is not an object");
                }
                FlipState check;
                check.deserialize(element["scrollZoom"].dump());
                // A view divides by the zoom: only a positive finite number is taken.
                if (const auto zoom = element["scrollZoom"].find("zoom");
                    zoom != element["scrollZoom"].end() && !zoom->is_null() &&
                    !(zoom->is_number() && std::isfinite(zoom->get<double>()) && zoom->get<double>() > 0)) {
                    throw std::runtime_error("zoom must be a positive number");
                }
            }
            for (const char* key : {"filter", "plugins"}) {
                if (element.contains(key) && !element[key].is_array()) {
                    throw std::runtime_error(std::string("\"") + key + "\" is not an array");
                }
            }
        } catch (const std::exception& e) {
            throw std::runtime_error("device '" + name + "': " + e.what());
        }
    }
}

} // namespace app
