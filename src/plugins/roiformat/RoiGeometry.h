#pragma once
#include <array>
#include <cstdint>

namespace app::roi {

// x1, y1, x2, y2: the region covers columns x1 .. x2 - 1 and rows y1 .. y2 - 1.
using Rect = std::array<int32_t, 4>;

// An integer feature's limits: minimum, maximum, increment.
struct Limits {
    int64_t min = 0, max = 0, inc = 1;
};

// One image axis as the device sees it: the offset and size features and the image extent (the size feature's
// current value).
struct Axis {
    Limits offset, size;
    int64_t extent = 0;
};

// v stepped down to min + k * inc and clamped into [min, max]. An increment below 1 counts as 1.
int64_t fitToIncrement(int64_t v, int64_t min, int64_t max, int64_t inc);

// Start and end (exclusive) on one axis of the region between the image coordinates a (where the drawing began)
// and b, fitted to the axis' limits. Drawn away from the origin, the region starts on the offset grid at or before
// a and takes the largest size on the size grid that does not pass b; drawn towards it, the mirror: the size
// covers b to a stepped down, and the start steps up so that the region ends after a. The pixel at a is inside
// the region whenever the limits allow it; a region pushed against the far edge ends there.
std::array<int64_t, 2> fitAxis(int64_t a, int64_t b, const Axis& axis);

// The four turns and mirrors of a region inside an image that is w x h after the change.
Rect turnClockwise(const Rect& r, int32_t w, int32_t h);
Rect turnCounterclockwise(const Rect& r, int32_t w, int32_t h);
Rect mirrorLeftRight(const Rect& r, int32_t w, int32_t h);
Rect mirrorTopBottom(const Rect& r, int32_t w, int32_t h);

// How a live view shows the device's image: turned clockwise by rotation degrees (0, 90, 180, 270), then
// mirrored.
struct ViewOrientation {
    int32_t rotation = 0;
    bool flipHorizontal = false, flipVertical = false;
};

// A region of the displayed image (of the shown size) moved from one view orientation to another.
Rect reorient(Rect r, const ViewOrientation& from, const ViewOrientation& to, int32_t deviceWidth,
              int32_t deviceHeight);
// A region of the displayed image back in the device's own (sensor-side) coordinates.
Rect toDeviceOrientation(const Rect& r, const ViewOrientation& view, int32_t deviceWidth, int32_t deviceHeight);

} // namespace app::roi
