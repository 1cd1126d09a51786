#include "plugins/roiformat/RoiGeometry.h"

#include <algorithm>

namespace app::roi {

int64_t fitToIncrement(int64_t v, int64_t min, int64_t max, int64_t inc)
{
    // A device that reports an increment of 0 would otherwise divide by zero.
    const int64_t step = std::max<int64_t>(1, inc);
    const int64_t r = (v - min) % step;
    if (r != 0)
        v -= r;
    return v < min ? min : v > max ? max : v;
}

namespace {

// The least min + k * inc that is not below v, or the greatest one within max when v is beyond it.
int64_t fitUpToIncrement(int64_t v, int64_t min, int64_t max, int64_t inc)
{
    const int64_t step = std::max<int64_t>(1, inc);
    if (v <= min)
        return min;
    const int64_t top = fitToIncrement(max, min, max, step);
    return std::min(min + (v - min + step - 1) / step * step, top);
}

} // namespace

std::array<int64_t, 2> fitAxis(int64_t a, int64_t b, const Axis& axis)
{
    const int64_t e = axis.extent;
    if (e < 1)
        return {0, 0};
    a = std::clamp<int64_t>(a, 0, e - 1);
    b = std::clamp<int64_t>(b, 0, e - 1);
    const Limits& o = axis.offset;
    const Limits& s = axis.size;
    const int64_t sizeStep = std::max<int64_t>(1, s.inc);
    // The offset's maximum is that of the current size; a smaller region may start further in.
    const int64_t offsetMax = std::max(o.max, e - s.min);
    int64_t start = 0, size = 0;
    if (b >= a) {
        // Drawn away from the origin: the start steps down to the offset grid and the size down to the size grid,
        // so the region never reaches past the pointer; it still takes the anchor's pixel when the offset grid is
        // coarser than the least size. An anchor closer to the far edge than the least size gives a region
        // pushed against that edge below.
        start = fitToIncrement(a, o.min, offsetMax, o.inc);
        size = std::max(fitToIncrement(b - start + 1, s.min, s.max, s.inc),
                        fitUpToIncrement(a - start + 1, s.min, s.max, s.inc));
    } else {
        // Drawn towards the origin: the mirror of the above. The size covers the pixels from the pointer to the
        // anchor, stepped down, and the start steps up so that the region ends after the anchor's pixel.
        size = fitToIncrement(a - b + 1, s.min, s.max, s.inc);
        start = fitUpToIncrement(a + 1 - size, o.min, offsetMax, o.inc);
        if (start > a || start + size <= a) {
            // An offset grid coarser than the size, or the largest offset, left the anchor out: the region starts
            // before it and grows to take it.
            start = fitToIncrement(a, o.min, offsetMax, o.inc);
            size = std::max(size, fitUpToIncrement(a - start + 1, s.min, s.max, s.inc));
        }
    }
    int64_t end = start + size;
    if (end > e - sizeStep) {
        end = e;
        start = e - std::max(s.min, e - start);
    }
    start = std::max<int64_t>(0, start);
    return {start, std::max(start, end)};
}

Rect turnClockwise(const Rect& r, int32_t w, int32_t)
{
    return {w - r[3], r[0], w - r[1], r[2]};
}

Rect turnCounterclockwise(const Rect& r, int32_t, int32_t h)
{
    return {r[1], h - r[2], r[3], h - r[0]};
}

Rect mirrorLeftRight(const Rect& r, int32_t w, int32_t)
{
    return {w - r[2], r[1], w - r[0], r[3]};
}

Rect mirrorTopBottom(const Rect& r, int32_t, int32_t h)
{
    return {r[0], h - r[3], r[2], h - r[1]};
}

namespace {

int32_t quarterTurns(int32_t rotation)
{
    return ((rotation % 360 + 360) % 360) / 90;
}

// The live view mirrors the device's image first and turns the result clockwise.
Rect fromDeviceOrientation(Rect r, const ViewOrientation& view, int32_t w, int32_t h)
{
    if (view.flipHorizontal)
        r = mirrorLeftRight(r, w, h);
    if (view.flipVertical)
        r = mirrorTopBottom(r, w, h);
    for (int i = 0; i < quarterTurns(view.rotation); ++i) {
        std::swap(w, h);
        r = turnClockwise(r, w, h);
    }
    return r;
}

} // namespace

Rect toDeviceOrientation(const Rect& shown, const ViewOrientation& view, int32_t w, int32_t h)
{
    Rect r = shown;
    const int turns = quarterTurns(view.rotation);
    // The displayed size, then the size after each turn back.
    int32_t tw = turns % 2 ? h : w, th = turns % 2 ? w : h;
    for (int i = 0; i < turns; ++i) {
        std::swap(tw, th);
        r = turnCounterclockwise(r, tw, th);
    }
    if (view.flipHorizontal)
        r = mirrorLeftRight(r, w, h);
    if (view.flipVertical)
        r = mirrorTopBottom(r, w, h);
    return r;
}

Rect reorient(Rect r, const ViewOrientation& from, const ViewOrientation& to, int32_t w, int32_t h)
{
    return fromDeviceOrientation(toDeviceOrientation(r, from, w, h), to, w, h);
}

} // namespace app::roi
