#pragma once
#include "orvix/Image.h"
#include <cstdint>
#include <vector>

namespace orvix::OpenGL {

// An image in one GL texture holding the pixels exactly as they arrive; Bayer, packed and YUV layouts are stored
// as raw bytes or words and decoded by the image program. A render target also owns a framebuffer.
// GL thread only, with the driver's context current.
class glImage : public Image {
public:
    glImage(int width, int height, PixelFormat format, int type);
    ~glImage() override;
    glImage(const glImage&) = delete;
    glImage& operator=(const glImage&) = delete;

    unsigned textureId(unsigned index) const override;
    PixelFormat pixelFormat() const override { return format_; }
    int type() const override { return type_; }
    Vec2<int> size() const override { return {width_, height_}; }
    void setOffset(float x, float y) override { offset_ = {x, y}; }
    void upload(const IImageBuffer& buffer, int x, int y) override;
    void upload(const IImageBuffer& buffer, unsigned index) override;
    void upload(const void* data, int width, int height, int pitch, PixelFormat format, unsigned index) override;
    Vec2<float> offset() const override { return offset_; }

    unsigned framebuffer() const { return framebuffer_; }
    int textureWidth() const { return textureWidth_; }
    int bytesPerPixel() const { return bytesPerPixel_; }
    // Texture coordinates of the drawn region: uMin, vMin, uMax, vMax.
    const float* texRect() const { return texRect_; }
    // Corner offsets of the drawn region: top-left, top-right, bottom-right, bottom-left (x, y pairs).
    const Vec2<float>* corners() const { return corners_; }

    // Texture width in texels for an image of that width and format (packed rows round up).
    static int textureWidthFor(PixelFormat format, int width);

private:
    void createStorage(int width, int height, PixelFormat format);
    // Copies rows whose first byte is at origin: an address in client memory, or an offset into the bound unpack
    // buffer.
    void uploadRows(std::uintptr_t origin, bool clientMemory, int pitch, int texelX, int texelY, int texels, int rows);

    PixelFormat format_;
    int type_;
    int width_;
    int height_;
    Vec2<float> texelScale_;
    Vec2<float> offset_{0, 0};
    unsigned framebuffer_ = 0;
    std::vector<unsigned> textures_;
    unsigned glFormat_ = 0;
    int bytesPerPixel_ = 1;
    unsigned glType_ = 0;
    int textureWidth_ = 0;
    Vec2<float> corners_[4];
    float texRect_[4] = {0, 0, 1, 1};
};

} // namespace orvix::OpenGL
