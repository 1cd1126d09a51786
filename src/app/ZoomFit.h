#pragma once

#include "orvix/Vec2.h"

#include <cstdint>

namespace app {

// How a live view tab fits its picture: the zoom at which the picture, turned as the view shows it, is seen whole
// or fills the view less a margin, at most at a limit. Plain arithmetic on sizes, no view; any thread.
struct ZoomFit {
    // Fill the view (the larger of the two factors) instead of showing the picture whole.
    bool fill = false;
    // View pixels left free across the whole width and the whole height.
    float margin = 0.0f;
    // The largest zoom given; 0: no limit.
    float most = 0.0f;

    // A new view, and a view whose camera has no zoom of the user's: whole, 1:1 at most.
    static constexpr ZoomFit opening() { return {false, 8.0f, 1.0f}; }
    // The "Fit" and "Fill" commands.
    static constexpr ZoomFit fitCommand() { return {false, 8.0f, 0.0f}; }
    static constexpr ZoomFit fillCommand() { return {true, 8.0f, 0.0f}; }
    // Every view fitted or filled at once (full screen, a new layout): edge to edge.
    static constexpr ZoomFit edgeToEdge() { return {false, 0.0f, 0.0f}; }
    static constexpr ZoomFit fillEdgeToEdge() { return {true, 0.0f, 0.0f}; }
    // The view of a camera whose picture changed its size.
    static constexpr ZoomFit newSize() { return {false, 15.0f, 0.0f}; }

    // The picture's size as the view shows it: width and height exchanged at 90 and 270 degrees.
    static orvix::Vec2<float> shownSize(int64_t width, int64_t height, float rotation);
    // The zoom for a picture of that shown size in a view of that size; 0 when there is no picture size yet or the
    // view is too small to show one, never a division by 0.
    float zoomFor(orvix::Vec2<float> picture, orvix::Vec2<float> view) const;
};

} // namespace app
