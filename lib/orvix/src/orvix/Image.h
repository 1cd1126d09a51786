#pragma once
#include "orvix/IImageBuffer.h"
#include "orvix/PixelFormat.h"
#include "orvix/Vec2.h"

namespace orvix {

// Image types of GraphicsDriver::newImage / createImage.
constexpr int TX_RENDERTARGET = 1; // can become the drawing target
constexpr int TX_TEXTURE = 3;      // an ordinary image

// An image owned by a drawing driver. Used only while its driver exists, on the drawing thread.
class Image {
public:
    virtual ~Image() = default;
    virtual unsigned textureId(unsigned index) const = 0;
    virtual PixelFormat pixelFormat() const = 0;
    virtual int type() const = 0;
    virtual Vec2<int> size() const = 0;
    // The point of the image that callers place at a drawing position.
    virtual void setOffset(float x, float y) = 0;
    // Uploads that bring another size or pixel format re-create the image's storage first.
    virtual void upload(const IImageBuffer& buffer, int x, int y) = 0;
    virtual void upload(const IImageBuffer& buffer, unsigned index) = 0;
    virtual void upload(const void* data, int width, int height, int pitch, PixelFormat format, unsigned index) = 0;
    virtual Vec2<float> offset() const = 0;
};

} // namespace orvix
