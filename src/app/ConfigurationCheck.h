#pragma once
#include <nlohmann/json_fwd.hpp>

#include <vector>

namespace app {

// What a configuration must be before its load changes anything: the shape of its "settings" and of each
// camera's element. Reads the parsed document only; any thread.
class ConfigurationCheck {
public:
    // The keys of "settings", in the order of the folders and image type they set.
    static constexpr const char* settingKeys[] = {"image_type", "image_directory", "config_directory",
                                                  "state_directory"};

    // Everything the load will read, checked before anything is changed, so that a broken or hostile file leaves
    // the model as it was; throws std::runtime_error naming what is wrong. Elements that the load skips (no
    // object, no "name") are not checked further, unless wholeShape asks for every element to be a camera: the
    // program's own file is rewritten at close, and what it would drop must be kept.
    static void check(const nlohmann::json& root, bool wholeShape);
    // The "devices" member as a list of elements: an array in order, an object's values in key order.
    static std::vector<nlohmann::json> deviceElements(const nlohmann::json& root);
};

} // namespace app
