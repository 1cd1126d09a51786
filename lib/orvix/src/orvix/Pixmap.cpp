/*
 * Allocates the pixel memory once; data_ points into pixels_, which must therefore stay declared
 * before it.
 */
#include "orvix/Pixmap.h"

namespace orvix {

Pixmap::Pixmap(int width, int height, int pitch, PixelFormat format)
    : height_(height), width_(width), pitch_(pitch), format_(format),
      pixels_(height > 0 && pitch > 0 ? std::size_t(height) * std::size_t(pitch) : 0), data_(pixels_.data())
{
}

Pixmap::~Pixmap() = default;

} // namespace orvix
