#pragma once
#include "orvix/IImageBuffer.h"
#include <cstddef>
#include <vector>

namespace orvix {

// An image in client memory: height x pitch bytes, zero at creation. The pitch is kept as given; callers pass
// at least the row size of the format.
class Pixmap : public IImageBuffer {
public:
    Pixmap(int width, int height, int pitch, PixelFormat format);
    ~Pixmap() override;

    int pitch() const override { return pitch_; }
    int width() const override { return width_; }
    int height() const override { return height_; }
    PixelFormat pixelFormat() const override { return format_; }
    uint8_t* data() const override { return data_; }
    uint8_t* lock() override { return data_; }
    void unlock() override {}
    Vec2<float> size() const override { return {float(width_), float(height_)}; }

    // Bytes owned by the pixmap (height x pitch).
    std::size_t byteSize() const { return pixels_.size(); }

protected:
    int32_t height_;
    int32_t width_;
    int32_t pitch_;
    PixelFormat format_;
    std::vector<uint8_t> pixels_;
    uint8_t* data_;
};

} // namespace orvix
