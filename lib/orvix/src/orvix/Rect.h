#pragma once
#include <cstdint>

namespace orvix {

// Left, top, right, bottom in pixels; a rectangle from a position and a size is {x, y, x + w, y + h}.
struct Rect {
    int32_t x1 = 0;
    int32_t y1 = 0;
    int32_t x2 = 0;
    int32_t y2 = 0;

    friend bool operator==(const Rect&, const Rect&) = default;
};

// Overlap of a and b; all zero when they do not overlap (rectangles that only touch give zero width or height).
Rect intersect(const Rect& a, const Rect& b);
// True when a and b overlap; touching edges count.
bool intersects(const Rect& a, const Rect& b);

} // namespace orvix
