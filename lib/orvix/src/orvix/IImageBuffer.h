#pragma once
#include "orvix/PixelFormat.h"
#include "orvix/Vec2.h"
#include <cstdint>

namespace orvix {

// The owner of the memory that frames, pictures and glyphs live in. Rows go top to bottom, pitch bytes apart.
class IImageBuffer {
public:
    virtual ~IImageBuffer() = default;
    virtual int pitch() const = 0;
    virtual int width() const = 0;
    virtual int height() const = 0;
    virtual PixelFormat pixelFormat() const = 0;
    virtual uint8_t* data() const = 0;
    // Makes the memory writable and returns it; bracket every write with lock() and unlock().
    virtual uint8_t* lock() = 0;
    virtual void unlock() = 0;
    virtual Vec2<float> size() const = 0;
};

} // namespace orvix
