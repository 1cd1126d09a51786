#include "plugins/measure/Coverage.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace Measure {
namespace {

// Pixel centres this close to an edge count as on it: drivers differ in which side such a pixel falls to.
constexpr double kEdge = 1.0 / 64;
constexpr double kFar = 1 << 30;

// A pixel index from a float coordinate of any size; not a number reaches as far as can be.
int pixelIndex(double v, bool low)
{
    if (std::isnan(v)) {
        return low ? -static_cast<int>(kFar) : static_cast<int>(kFar);
    }
    return static_cast<int>(std::clamp(v, -kFar, kFar));
}

// The bits of a word that stand for the pixels from x1 to x2 - 1 of that word's 64.
std::uint64_t wordMask(int word, int x1, int x2)
{
    const int lo = std::max(x1 - word * 64, 0);
    const int hi = std::min(x2 - word * 64, 64);
    if (hi <= lo) {
        return 0;
    }
    const std::uint64_t upTo = hi == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << hi) - 1;
    return upTo & ~((std::uint64_t{1} << lo) - 1);
}

} // namespace

PixelBox touchedPixels(float left, float top, float right, float bottom, float margin)
{
    // Pixel j is touched when its centre j + 0.5 lies within [left, right], the edges included.
    const auto first = [&](double edge) { return pixelIndex(std::ceil(edge - margin - 0.5 - kEdge), true); };
    const auto end = [&](double edge) { return pixelIndex(std::floor(edge + margin - 0.5 + kEdge) + 1, false); };
    return {first(left), first(top), end(right), end(bottom)};
}

PixelBox paintedPixels(float left, float top, float right, float bottom)
{
    // Pixel j is painted when its centre lies within [left, right), clear of both edges.
    const auto first = [](double edge) { return pixelIndex(std::ceil(edge - 0.5 + kEdge), true); };
    const auto end = [](double edge) { return pixelIndex(std::ceil(edge - 0.5 - kEdge), false); };
    return {first(left), first(top), end(right), end(bottom)};
}

void Coverage::reset(int width, int height)
{
    width_ = std::max(width, 0);
    height_ = std::max(height, 0);
    words_ = (width_ + 63) / 64;
    bits_.assign(static_cast<std::size_t>(words_) * static_cast<std::size_t>(height_), 0);
}

PixelBox Coverage::clipped(PixelBox box) const
{
    return {std::max(box.x1, 0), std::max(box.y1, 0), std::min(box.x2, width_), std::min(box.y2, height_)};
}

std::int64_t Coverage::cost(PixelBox box)
{
    if (box.empty()) {
        return 0;
    }
    const std::int64_t rows = std::int64_t(box.y2) - box.y1;
    const std::int64_t words = (std::int64_t(box.x2) - box.x1) / 64 + 2;
    return rows * words;
}

// Calls f(row, first word, last word, first mask, last mask) for each row of a box within the target; f returns
// true to stop. The box's first and last words take only its columns; the words between are whole.
template <typename F> bool Coverage::eachRow(PixelBox box, F&& f) const
{
    box = clipped(box);
    if (box.empty()) {
        return false;
    }
    const int w1 = box.x1 / 64, w2 = (box.x2 - 1) / 64;
    const std::uint64_t m1 = wordMask(w1, box.x1, box.x2), m2 = wordMask(w2, box.x1, box.x2);
    for (int y = box.y1; y < box.y2; ++y) {
        if (f(const_cast<std::uint64_t*>(bits_.data()) + static_cast<std::size_t>(y) * words_, w1, w2, m1, m2)) {
            return true;
        }
    }
    return false;
}

bool Coverage::shows(PixelBox box) const
{
    return eachRow(box, [](const std::uint64_t* row, int w1, int w2, std::uint64_t m1, std::uint64_t m2) {
        if (w1 == w2) {
            return (~row[w1] & m1 & m2) != 0;
        }
        if ((~row[w1] & m1) || (~row[w2] & m2)) {
            return true;
        }
        for (int w = w1 + 1; w < w2; ++w) {
            if (~row[w]) {
                return true;
            }
        }
        return false;
    });
}

bool Coverage::hidesAny(PixelBox box) const
{
    return eachRow(box, [](const std::uint64_t* row, int w1, int w2, std::uint64_t m1, std::uint64_t m2) {
        if (w1 == w2) {
            return (row[w1] & m1 & m2) != 0;
        }
        if ((row[w1] & m1) || (row[w2] & m2)) {
            return true;
        }
        for (int w = w1 + 1; w < w2; ++w) {
            if (row[w]) {
                return true;
            }
        }
        return false;
    });
}

void Coverage::hide(PixelBox box)
{
    eachRow(box, [](std::uint64_t* row, int w1, int w2, std::uint64_t m1, std::uint64_t m2) {
        if (w1 == w2) {
            row[w1] |= m1 & m2;
            return false;
        }
        row[w1] |= m1;
        row[w2] |= m2;
        for (int w = w1 + 1; w < w2; ++w) {
            row[w] = ~std::uint64_t{0};
        }
        return false;
    });
}

bool Coverage::openSpan(int y, int x1, int x2, int& first, int& last) const
{
    x1 = std::max(x1, 0);
    x2 = std::min(x2, width_);
    if (y < 0 || y >= height_ || x2 <= x1) {
        return false;
    }
    const std::uint64_t* row = bits_.data() + static_cast<std::size_t>(y) * words_;
    first = -1;
    for (int w = x1 / 64; w <= (x2 - 1) / 64 && first < 0; ++w) {
        if (const std::uint64_t open = ~row[w] & wordMask(w, x1, x2)) {
            first = w * 64 + std::countr_zero(open);
        }
    }
    if (first < 0) {
        return false;
    }
    for (int w = (x2 - 1) / 64;; --w) {
        if (const std::uint64_t open = ~row[w] & wordMask(w, x1, x2)) {
            last = w * 64 + 63 - std::countl_zero(open);
            return true;
        }
    }
}

} // namespace Measure
