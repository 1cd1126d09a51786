#pragma once
#include "orvix/PixelFormat.h"
#include "orvix/Pixmap.h"
#include <functional>
#include <memory>

namespace orvixtest {

// Encodes samples given per pixel into the stored layout of a camera format (rows start on a byte and are the
// shortest whole number of bytes). sample(x, y) is in the format's bit depth.
std::shared_ptr<orvix::Pixmap> encodeSamples(orvix::PixelFormat format, int width, int height,
                                             const std::function<int(int x, int y)>& sample);

// Bit depth of the samples of a mono or Bayer format (8, 10, 12 or 16).
int sampleBits(orvix::PixelFormat format);

// Encodes Y, U and V per pixel into YUV422 or one of the two 4:1:1 layouts; chroma is taken from the first pixel of
// each group.
std::shared_ptr<orvix::Pixmap> encodeYuv(orvix::PixelFormat format, int width, int height,
                                         const std::function<void(int x, int y, int& Y, int& U, int& V)>& pixel);

} // namespace orvixtest
