#pragma once
#include "ImageUtil/image_descriptor.h"

#include <array>
#include <cstdint>

namespace app {

constexpr int kHistogramBins = 256;
// Red bins 0-255, then green, blue and gray.
using HistogramBlock = std::array<float, 4 * kHistogramBins>;

// The histogram of a sampled grid of the frame's pixels (every 8th or more column, every 2nd or more row, each
// sample a 2 x 2 Bayer cell's red, green and blue sites), for every in-memory pixel layout. Reads only bytes that
// lie inside a row's pixels; a frame narrower or lower than 2 pixels, without data, or of an unknown layout gives
// all-zero bins (the unknown layout is logged at most every few seconds). Any thread.
HistogramBlock computeHistogram(const kelpix::image_descriptor& frame);
// Bits per pixel of the layouts the histogram reads (the least stride is width times that, rounded up to bytes);
// 0 for any other value.
uint32_t histogramBitsPerPixel(int format);

} // namespace app
