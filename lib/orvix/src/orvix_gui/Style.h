#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "orvix_gui/detail/gfx.h"

namespace orvix {

// A ring around a box, given as deltas subtracted from the box's corners: n pixels on every side is {-n, -n, n, n}.
struct Insets {
    int32_t x1 = 0;
    int32_t y1 = 0;
    int32_t x2 = 0;
    int32_t y2 = 0;
    bool operator==(const Insets&) const = default;
};

// The look of a control: font, margin/border/padding rings, four colours and per-state variants.
class Style {
public:
    std::map<std::string, std::shared_ptr<Style>> states;
    std::string name;
    float opacity = 1.0f;
    Insets padding;
    Insets border;
    Insets margin;
    Color borderColor{255, 255, 255, 255};
    Color backgroundColor{255, 255, 255, 255};
    Color skinColor{255, 255, 255, 255};
    Color textcolor{255, 255, 255, 255};
    ImageFont* font = nullptr; // owned by the Graphics' font cache

    std::shared_ptr<Style> clone() const;
    bool has_state(const std::string& state) const;
    // A state the style lacks is created as a copy of the style, so asking never fails.
    std::shared_ptr<Style> get_state(const std::string& state);
    void set_state(const std::string& state, std::shared_ptr<Style> style);

    // Sum of the three rings, corner by corner.
    Insets insets() const;

    // Paints the border ring, the padding ring and the content area; leaves the last colour and alpha set in g.
    void draw(Graphics& g, Vec2<int> top_left, Vec2<int> bottom_right, float opacity) const;
};

} // namespace orvix
