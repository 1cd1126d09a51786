#pragma once
#include <string>

namespace app {

// A camera's view transform: kept per device, saved as "scrollZoom" in configuration files.
struct FlipState {
    bool changed = false; // the zoom was changed through the model: a new live view restores zoom and scroll
    float zoom = 1.0f;
    float scroll_x = 0.0f;
    float scroll_y = 0.0f;
    float rotation = 0.0f; // degrees
    bool vertical_flip = false;
    bool horizontal_flip = false;

    // Compact JSON text with the seven keys.
    std::string serialize() const;
    // Sets each field whose key is present and not null. Parse and type errors are thrown; so are a zoom that is
    // not a positive finite number and a scroll position or rotation that is not finite (std::runtime_error),
    // before any field changes, since a view divides by the zoom.
    void deserialize(const std::string& text);
};

} // namespace app
