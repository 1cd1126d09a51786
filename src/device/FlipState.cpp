#include "device/FlipState.h"

#include <cmath>

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

namespace app {

namespace {
// A boolean counts as 0 or 1, as the JSON library converts it.
float readFloat(const nlohmann::json& value)
{
    if (value.is_boolean())
        return value.get<bool>() ? 1.0f : 0.0f;
    return value.get<float>();
}
} // namespace

void FlipState::deserialize(std::string json)
{
    const nlohmann::json j = nlohmann::json::parse(json, nullptr, true, false);
    if (!j.is_object())
        return;
    auto has = [&j](const char* key) { return j.contains(key) && !j[key].is_null(); };
    if (has("changed"))
        changed = j["changed"].get<bool>();
    if (has("zoom")) {
        // The live view divides by the zoom: a file must not hand it a zero, a negative or a NaN.
        const float z = readFloat(j["zoom"]);
        if (std::isfinite(z) && z > 0.0f)
            zoom = z;
        else
            spdlog::warn("FlipState::deserialize(): zoom {} ignored", j["zoom"].dump());
    }
    if (has("rotation"))
        rotation = readFloat(j["rotation"]);
    if (has("horizontal_flip"))
        horizontal_flip = j["horizontal_flip"].get<bool>();
    if (has("vertical_flip"))
        vertical_flip = j["vertical_flip"].get<bool>();
    if (has("scroll_x"))
        scroll_x = readFloat(j["scroll_x"]);
    if (has("scroll_y"))
        scroll_y = readFloat(j["scroll_y"]);
}

std::string FlipState::serialize() const
{
    nlohmann::json j;
    j["changed"] = changed;
    j["zoom"] = static_cast<double>(zoom);
    j["rotation"] = static_cast<double>(rotation);
    j["horizontal_flip"] = horizontal_flip;
    j["vertical_flip"] = vertical_flip;
    j["scroll_x"] = static_cast<double>(scroll_x);
    j["scroll_y"] = static_cast<double>(scroll_y);
    return j.dump();
}

} // namespace app
