#pragma once
#include <cstdint>
#include <vector>

namespace Measure {

// A box of whole target pixels: columns x1 to x2 - 1, rows y1 to y2 - 1; empty when x2 <= x1 or y2 <= y1.
struct PixelBox {
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    bool empty() const { return x2 <= x1 || y2 <= y1; }
};

// The pixels that a filled box of float edges may change: every pixel whose centre lies on it or within it, as the
// drivers fill (with a pixel more on each side when margin is set, for what is placed by rounding).
PixelBox touchedPixels(float left, float top, float right, float bottom, float margin = 0.0f);
// The pixels that such a box surely paints: those whose centre lies strictly within it.
PixelBox paintedPixels(float left, float top, float right, float bottom);

// Which pixels of a target the opaque boxes drawn later in a frame hide, one bit a pixel. The overlay plans a frame
// from its last primitive back to its first: what would be drawn only where later opaque boxes (labels, handles)
// paint over it never shows, and is left out, so that a frame's drawing is bounded by what the target can show,
// not by how many objects it holds. Pixels outside the target count as hidden.
class Coverage {
public:
    void reset(int width, int height);
    int width() const { return width_; }
    int height() const { return height_; }

    // Whether any pixel of the box is not hidden.
    bool shows(PixelBox box) const;
    // Whether any pixel of the box within the target is hidden.
    bool hidesAny(PixelBox box) const;
    void hide(PixelBox box);
    // The first and last pixel of row y between x1 and x2 - 1 that are not hidden; false when none is.
    bool openSpan(int y, int x1, int x2, int& first, int& last) const;
    // 64-bit words a query of the box reads: what a caller bounds its queries by.
    static std::int64_t cost(PixelBox box);

private:
    PixelBox clipped(PixelBox box) const;
    template <typename F> bool eachRow(PixelBox box, F&& f) const;

    int width_ = 0;
    int height_ = 0;
    int words_ = 0; // per row
    std::vector<std::uint64_t> bits_;
};

} // namespace Measure
