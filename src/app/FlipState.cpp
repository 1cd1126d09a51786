#include "app/FlipState.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <stdexcept>

using nlohmann::json;

namespace app {

std::string FlipState::serialize() const
{
    const json j = {{"changed", changed},
                    {"zoom", zoom},
                    {"rotation", rotation},
                    {"horizontal_flip", horizontal_flip},
                    {"vertical_flip", vertical_flip},
                    {"scroll_x", scroll_x},
                    {"scroll_y", scroll_y}};
    return j.dump();
}

void FlipState::deserialize(const std::string& text)
{
    const json j = json::parse(text);
    FlipState s = *this;
    auto take = [&j](const char* key, auto& field) {
        if (j.is_object() && j.contains(key) && !j[key].is_null()) {
            field = j[key].get<std::remove_reference_t<decltype(field)>>();
        }
    };
    take("changed", s.changed);
    take("zoom", s.zoom);
    take("scroll_x", s.scroll_x);
    take("scroll_y", s.scroll_y);
    take("rotation", s.rotation);
    take("vertical_flip", s.vertical_flip);
    take("horizontal_flip", s.horizontal_flip);
    if (!std::isfinite(s.zoom) || s.zoom <= 0.0f) {
        throw std::runtime_error("zoom must be a positive number");
    }
    if (!std::isfinite(s.scroll_x) || !std::isfinite(s.scroll_y) || !std::isfinite(s.rotation)) {
        throw std::runtime_error("scroll position and rotation must be finite numbers");
    }
    *this = s;
}

} // namespace app
