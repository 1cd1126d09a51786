#pragma once
#include <memory>

#include "ImageUtil/image_descriptor.h"
#include "orvix/IImageBuffer.h"

namespace ImageUtil {

// Mirrors the frame (flip_vertical reverses the rows, flip_horizontal the columns), then turns it clockwise
// by angle when it is exactly 90, 180 or 270 (any other angle: no turn). Formats RGB24, RGB32, RGB64, MONO8 and
// MONO16 are copied into target, which is reused when its size and format match and replaced otherwise; the
// result is a second reference to target. A source of format 0 (no image) empties target and returns empty.
// Any other format throws std::runtime_error before target is touched. Runs on the caller's thread; quarter
// turns of large frames also on the helpers of the shared row-band pool (ImageUtil/RowBands.h).
std::shared_ptr<orvix::IImageBuffer> rotate_flip_image(const kelpix::image_descriptor& source, int angle,
                                                       bool flip_vertical, bool flip_horizontal,
                                                       std::shared_ptr<orvix::IImageBuffer>& target);

} // namespace ImageUtil
