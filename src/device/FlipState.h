#pragma once

#include <string>

namespace app {

// Zoom, scroll position, rotation and flips of a device's live view, kept with the device's configuration as a
// compact JSON object.
struct FlipState {
    // The user changed the zoom: the stored zoom and scroll are restored instead of fitting the image.
    bool changed = false;
    float zoom = 1.0f;
    float scroll_x = 0.0f;
    float scroll_y = 0.0f;
    float rotation = 0.0f; // degrees: 0, 90, 180, 270
    bool vertical_flip = false;
    bool horizontal_flip = false;

    // Sets the fields the text names. Throws the JSON library's parse or type error; a zoom that is not a finite
    // positive number is logged and left as it was.
    void deserialize(std::string json);
    std::string serialize() const;
};

} // namespace app
