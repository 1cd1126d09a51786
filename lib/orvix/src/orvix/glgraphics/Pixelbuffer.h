#pragma once
#include "orvix/IImageBuffer.h"

namespace orvix::OpenGL {

// An image buffer in a GL pixel-unpack buffer object: lock, write through the mapped pointer, unlock, then a
// glImage copies it on the GPU. Lock, unlock and upload run on the GL thread; another thread may write through
// the mapped pointer between a lock and an unlock.
class Pixelbuffer : public IImageBuffer {
public:
    Pixelbuffer(int width, int height, int pitch, PixelFormat format, unsigned minimumSize = 0, bool readWrite = false);
    ~Pixelbuffer() override;
    Pixelbuffer(const Pixelbuffer&) = delete;
    Pixelbuffer& operator=(const Pixelbuffer&) = delete;

    int pitch() const override { return pitch_; }
    int width() const override { return width_; }
    int height() const override { return height_; }
    PixelFormat pixelFormat() const override { return format_; }
    // Throws when the buffer is not locked.
    uint8_t* data() const override;
    uint8_t* lock() override;
    void unlock() override;
    Vec2<float> size() const override { return {float(width_), float(height_)}; }

    bool isLocked() const { return locked_; }
    unsigned bufferName() const { return bufferName_; }
    unsigned byteSize() const { return byteSize_; }

private:
    unsigned bufferName_ = 0;
    unsigned byteSize_ = 0;
    int width_;
    int height_;
    int pitch_;
    PixelFormat format_;
    uint8_t* mapped_ = nullptr;
    bool locked_ = false;
    bool readWrite_ = false;
};

} // namespace orvix::OpenGL
