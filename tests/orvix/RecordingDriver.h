/*
 * Test doubles that let drawing code run without a GPU. The driver turns drawing and state calls
 * into lines of text in order of arrival, the images it hands out keep the bytes uploaded to them,
 * and the context reports a constant size. A test draws, then searches the recorded lines, and
 * clears them when it wants to look at one step alone.
 */
#pragma once
#include "orvix/GraphicsDriver.h"
#include "orvix/graphics_context.h"
#include <fmt/format.h>
#include <string>
#include <vector>

namespace orvixtest {

// Bytes that hold one row of w pixels: a packed 10- or 12-bit row ends on the byte that holds its last bit.
inline std::size_t rowBytes(int w, orvix::PixelFormat f)
{
    using namespace orvix;
    // The first match wins, and several tests compare enumerator positions, so reordering
    // PixelFormat or adding to it can change the result. A format that matches no branch counts as
    // 8 bits.
    int bits = 8;
    if (f == RGB24)
        bits = 24;
    else if (f == RGB32)
        bits = 32;
    else if (f == RGB64)
        bits = 64;
    else if (f >= MONO16 && f <= YUV422)
        bits = 16;
    else if (f == MONO10P || f >= RGGB10P)
        bits = 10;
    else if (f >= MONO12_PACKED)
        bits = 12;
    // Adding 7 rounds up to whole bytes: 5 pixels of 10 bits are 50 bits, and 57 / 8 gives 7. The
    // casts come before the product, so it is not computed in int.
    return (std::size_t(w) * std::size_t(bits) + 7) / 8;
}

// An image that only remembers its size, format and uploads.
class FakeImage : public orvix::Image {
public:
    FakeImage(int w, int h, orvix::PixelFormat f) : w_(w), h_(h), format_(f) {}
    unsigned textureId(unsigned) const override { return 0; }
    orvix::PixelFormat pixelFormat() const override { return format_; }
    int type() const override { return orvix::TX_TEXTURE; }
    orvix::Vec2<int> size() const override { return {w_, h_}; }
    void setOffset(float x, float y) override { offset_ = {x, y}; }
    // Uploads from an IImageBuffer change nothing here; only the raw pointer overload below
    // updates size, format and pixels.
    void upload(const orvix::IImageBuffer&, int, int) override {}
    void upload(const orvix::IImageBuffer&, unsigned) override {}
    void upload(const void* data, int w, int h, int pitch, orvix::PixelFormat f, unsigned) override
    {
        // Size and format are taken over before the check for an empty picture, so an upload
        // without area still changes them and leaves pixels empty.
        w_ = w;
        h_ = h;
        format_ = f;
        pixels.clear();
        if (w <= 0 || h <= 0)
            return;
        // The last row ends after its own pixels: a tile of a larger picture has no padding after it to read.
        const auto* bytes = static_cast<const uint8_t*>(data);
        // Padding between rows is copied, so row y starts at y * pitch. For RGB24 with w = 2, h =
        // 3 and pitch = 8 this takes 2 * 8 + 6 = 22 bytes.
        pixels.assign(bytes, bytes + std::size_t(h - 1) * std::size_t(pitch) + rowBytes(w, f));
    }
    orvix::Vec2<float> offset() const override { return offset_; }

    std::vector<uint8_t> pixels;

private:
    int w_, h_;
    orvix::PixelFormat format_;
    orvix::Vec2<float> offset_{0, 0};
};

// A driver that writes every call it receives as one line of text.
class RecordingDriver : public orvix::GraphicsDriver {
public:
    std::vector<std::string> calls;
    // The recorded setTransform line carries no numbers; the values are kept here, for the latest
    // call only.
    orvix::Transform lastTransform;
    // Counts images from both newImage and createImage, and keeps its value when calls is cleared.
    int imagesMade = 0;

    orvix::Image* newImage(int w, int h, orvix::PixelFormat f, int type) override
    {
        ++imagesMade;
        calls.push_back(fmt::format("newImage {} {} {} {}", w, h, int(f), type));
        // The driver keeps no pointer to the image, so the caller has to delete it.
        return new FakeImage(w, h, f);
    }
    std::shared_ptr<orvix::Image> createImage(int w, int h, orvix::PixelFormat f, int type) override
    {
        ++imagesMade;
        calls.push_back(fmt::format("createImage {} {} {} {}", w, h, int(f), type));
        return std::make_shared<FakeImage>(w, h, f);
    }
    bool isValid() override { return true; }
    void flush() override { calls.push_back("flush"); }
    void finish() override { calls.push_back("finish"); }
    void clear(float r, float g, float b) override { calls.push_back(fmt::format("clear {} {} {}", r, g, b)); }
    void setRenderTarget(orvix::Image*) override { calls.push_back("setRenderTarget"); }
    void setViewport(int x, int y, int w, int h) override
    {
        calls.push_back(fmt::format("setViewport {} {} {} {}", x, y, w, h));
    }
    void setClip(int x, int y, int w, int h) override
    {
        calls.push_back(fmt::format("setClip {} {} {} {}", x, y, w, h));
    }
    void setTransform(const orvix::Transform& t) override
    {
        lastTransform = t;
        calls.push_back("setTransform");
    }
    void setFilterMode(int m) override { calls.push_back(fmt::format("setFilterMode {}", m)); }
    void setBlendMode(int m) override { calls.push_back(fmt::format("setBlendMode {}", m)); }
    void setAlpha(float a) override { calls.push_back(fmt::format("setAlpha {}", a)); }
    void setColor(float r, float g, float b) override { calls.push_back(fmt::format("setColor {} {} {}", r, g, b)); }
    void drawImageRegion(orvix::Image*, float x, float y, float sx, float sy, float w, float h) override
    {
        calls.push_back(fmt::format("drawImageRegion {} {} {} {} {} {}", x, y, sx, sy, w, h));
    }
    void drawImage(orvix::Image*, float x, float y) override { calls.push_back(fmt::format("drawImage {} {}", x, y)); }
    void drawLine(float x1, float y1, float x2, float y2, float w) override
    {
        calls.push_back(fmt::format("drawLine {} {} {} {} {}", x1, y1, x2, y2, w));
    }
    void fillRect(float x, float y, float w, float h) override
    {
        calls.push_back(fmt::format("fillRect {} {} {} {}", x, y, w, h));
    }
    // The call, then each line as drawLine records it.
    void drawLines(const float* lines, std::size_t count, float width) override
    {
        calls.push_back(fmt::format("drawLines {}", count));
        // The qualified name runs the base version instead of recursing into this override. It
        // comes back through the virtual drawLine, so the single lines follow the drawLines entry.
        GraphicsDriver::drawLines(lines, count, width);
    }
    std::string name() override { return "Recording"; }
    int maxTextureSize() override { return 16384; }
    orvix::DriverInfo info() override { return {}; }

    // Calls whose text starts with prefix.
    std::vector<std::string> callsStarting(const std::string& prefix) const
    {
        // Matches only at the start of an entry, but not by whole word: "drawLine" also finds
        // "drawLines 2", and "drawImage" also finds drawImageRegion entries. A trailing space in
        // the prefix tells them apart. The result holds copies, so it survives clearing calls.
        std::vector<std::string> out;
        for (const auto& c : calls)
            if (c.rfind(prefix, 0) == 0)
                out.push_back(c);
        return out;
    }
};

// A surface of a fixed size.
class FixedContext : public orvix::graphics_context {
public:
    FixedContext(int w, int h) : w_(w), h_(h) {}
    int width() override { return w_; }
    int height() override { return h_; }

private:
    int w_, h_;
};

} // namespace orvixtest
