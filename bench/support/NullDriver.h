/*
 * Answers the drawing interfaces with empty bodies and fixed values, so a call costs little beyond
 * its dispatch. The driver's images remember the size and pixel format they were created with and
 * hold no pixels. The driver adds no state of its own, so the order of calls does not change its
 * answers.
 */
#pragma once
// A drawing driver that draws nothing, so that benchmarks measure only the work above the driver.
#include "orvix/GraphicsDriver.h"
#include "orvix/Image.h"
#include "orvix/graphics_context.h"

#include <memory>

namespace benchsupport {

class NullImage : public orvix::Image {
public:
    NullImage(int w, int h, orvix::PixelFormat format = orvix::RGB32) : w_(w), h_(h), format_(format) {}
    unsigned textureId(unsigned) const override { return 0; }
    orvix::PixelFormat pixelFormat() const override { return format_; }
    int type() const override { return orvix::TX_TEXTURE; }
    orvix::Vec2<int> size() const override { return {w_, h_}; }
    // The offset is dropped: after setOffset(5, 5), offset() still gives {0, 0}.
    void setOffset(float, float) override {}
    void upload(const orvix::IImageBuffer&, int, int) override {}
    void upload(const orvix::IImageBuffer&, unsigned) override {}
    // The arguments are ignored along with the pixels, so an image created as 640 x 480 keeps that
    // size and its format whatever is uploaded.
    void upload(const void*, int, int, int, orvix::PixelFormat, unsigned) override {}
    orvix::Vec2<float> offset() const override { return {0, 0}; }

private:
    int w_, h_;
    orvix::PixelFormat format_;
};

class NullDriver : public orvix::GraphicsDriver {
public:
    // A bare new that the driver keeps no pointer to, unlike the shared_ptr from createImage; the
    // last argument is ignored in both.
    orvix::Image* newImage(int w, int h, orvix::PixelFormat f, int) override { return new NullImage(w, h, f); }
    std::shared_ptr<orvix::Image> createImage(int w, int h, orvix::PixelFormat f, int) override
    {
        return std::make_shared<NullImage>(w, h, f);
    }
    bool isValid() override { return true; }
    void flush() override {}
    void finish() override {}
    void clear(float, float, float) override {}
    void setRenderTarget(orvix::Image*) override {}
    void setViewport(int, int, int, int) override {}
    void setClip(int, int, int, int) override {}
    void setTransform(const orvix::Transform&) override {}
    void setFilterMode(int) override {}
    void setBlendMode(int) override {}
    void setAlpha(float) override {}
    void setColor(float, float, float) override {}
    void drawImageRegion(orvix::Image*, float, float, float, float, float, float) override {}
    void drawImage(orvix::Image*, float, float) override {}
    void drawLine(float, float, float, float, float) override {}
    void fillRect(float, float, float, float) override {}
    std::string name() override { return "null"; }
    // Only reported: neither creation method checks it, so an image 20000 wide is still made.
    int maxTextureSize() override { return 16384; }
    orvix::DriverInfo info() override { return {}; }
};

// A surface of a fixed size.
class FixedSurface : public orvix::graphics_context {
public:
    FixedSurface(int w, int h) : w_(w), h_(h) {}
    int width() override { return w_; }
    int height() override { return h_; }

private:
    int w_, h_;
};

} // namespace benchsupport
