#pragma once
#include "orvix/Transform.h"

namespace orvix {

// What a primitive covers of a target: its pixels, and the rows of the target it spans.
struct Coverage {
    double pixels = 0;
    double rows = 0;
};

// A rectangle of floats: left, top, right, bottom.
struct Box {
    float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    float width() const { return x2 - x1; }
    float height() const { return y2 - y1; }
};

// The part of a target that drawing can change (the clip within the viewport), seen from the coordinates a drawing
// call gives, before the transform. Graphics asks it, for every primitive, whether anything of it can show and
// which part, so that no driver rasterises what lies outside, and how many target pixels the primitive covers.
// Cut primitives keep every pixel that shows: the window is grown by a margin of whole pixels, and only a
// primitive that reaches beyond it is cut.
class ClipWindow {
public:
    static constexpr float kMarginPixels = 2.0f;
    // How far from the window a primitive may reach, in target pixels: no driver takes a target a hundredth that
    // wide, and beyond it float, which the drivers compute in, no longer tells whole pixels apart. A primitive
    // that reaches farther (or whose coordinates are not finite) is refused whole, since what of it could show
    // can no longer be told exactly.
    static constexpr float kReachPixels = float(1 << 24);

    // window: the pixels that can change, in the coordinates after the transform.
    ClipWindow(const Transform& transform, const Box& window);

    // A rectangle (width and height may be negative): false when nothing of it can show; otherwise box is the
    // rectangle to draw (the given one, or the part of it that can show, with positive extent) and covered what
    // of the target it covers.
    bool cutRect(float x, float y, float width, float height, Box& box, Coverage& covered) const;
    // A line whose half width is halfWidth target pixels at most: false when nothing of it can show; otherwise
    // the end points are moved in along it to where it leaves the window, when it does.
    bool cutLine(float& x1, float& y1, float& x2, float& y2, float halfWidth, Coverage& covered) const;
    // Whether the rectangle, or the line with that half width in target pixels, stays within reach.
    bool reaches(float x, float y, float width, float height) const;
    bool reachesLine(float x1, float y1, float x2, float y2, float halfWidth) const;
    // What the rectangle, as given, covers of the target.
    Coverage cover(float x, float y, float width, float height) const;
    // The rows of the window: what a primitive spans at most.
    double rows() const { return double(window_.height()); }
    // The largest length in target pixels that one unit of the caller's coordinates becomes.
    float largestScale() const;

private:
    Box targetBox(const Box& local) const;
    bool withinReach(float x, float y) const;
    Coverage cover(const Box& local, const Box& target) const;

    Transform t_;
    Box window_;
    Box grown_;
    // The grown window in the caller's coordinates (bounds of its four corners); valid when invertible_.
    Box local_;
    bool invertible_ = false;
    float ia_ = 1, ib_ = 0, ic_ = 0, id_ = 1, itx_ = 0, ity_ = 0;
    float area_ = 0;
};

} // namespace orvix
