#pragma once

#include "orvix_gui/gui.h"
#include "orvix_gui/input_manager.h"
#include "support/TempHome.h"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace guitest {

// An image that only remembers its size.
class FakeImage : public orvix::Image {
public:
    FakeImage(int w, int h, orvix::PixelFormat f) : w_(w), h_(h), format_(f) {}
    unsigned textureId(unsigned) const override { return 0; }
    orvix::PixelFormat pixelFormat() const override { return format_; }
    int type() const override { return 3; }
    orvix::Vec2<int> size() const override { return {w_, h_}; }
    void setOffset(float x, float y) override { offset_ = {x, y}; }
    void upload(const orvix::IImageBuffer&, int, int) override {}
    void upload(const orvix::IImageBuffer&, unsigned) override {}
    void upload(const void*, int, int, int, orvix::PixelFormat, unsigned) override {}
    orvix::Vec2<float> offset() const override { return offset_; }

private:
    int w_, h_;
    orvix::PixelFormat format_;
    orvix::Vec2<float> offset_{0.0f, 0.0f};
};

// One primitive as the driver received it, with the state in force.
struct DrawOp {
    enum Kind { Fill, Region, Image } kind;
    float x, y, w, h;
    orvix::Color color; // rgb of the current colour, a = alpha * 255
    orvix::Transform transform;
    orvix::Rect clip; // x1, y1, x2, y2
    orvix::Image* image = nullptr;
    // Target-pixel rectangle after the translation part of the transform.
    orvix::Rect target() const;
};

// A driver that draws nothing and records every primitive.
class RecordingDriver : public orvix::GraphicsDriver {
public:
    std::vector<DrawOp> ops;

    orvix::Image* newImage(int w, int h, orvix::PixelFormat f, int) override { return new FakeImage(w, h, f); }
    std::shared_ptr<orvix::Image> createImage(int w, int h, orvix::PixelFormat f, int) override
    {
        return std::make_shared<FakeImage>(w, h, f);
    }
    bool isValid() override { return true; }
    void flush() override {}
    void finish() override {}
    void clear(float, float, float) override {}
    void setRenderTarget(orvix::Image*) override {}
    void setViewport(int, int, int, int) override {}
    void setClip(int x, int y, int w, int h) override { clip_ = {x, y, x + w, y + h}; }
    void setTransform(const orvix::Transform& t) override { transform_ = t; }
    void setFilterMode(int) override {}
    void setBlendMode(int) override {}
    void setAlpha(float a) override { alpha_ = a < 0 ? 0 : (a > 1 ? 1 : a); }
    void setColor(float r, float g, float b) override { rgb_ = {clamp(r), clamp(g), clamp(b)}; }
    void drawImageRegion(orvix::Image* image, float x, float y, float, float, float w, float h) override
    {
        record(DrawOp::Region, x, y, w, h, image);
    }
    void drawImage(orvix::Image* image, float x, float y) override
    {
        record(DrawOp::Image, x, y, static_cast<float>(image->size().x), static_cast<float>(image->size().y), image);
    }
    void drawLine(float, float, float, float, float) override {}
    void fillRect(float x, float y, float w, float h) override { record(DrawOp::Fill, x, y, w, h, nullptr); }
    std::string name() override { return "Recording"; }
    int maxTextureSize() override { return 16384; }
    orvix::DriverInfo info() override { return {}; }

    std::vector<DrawOp> fills() const;
    std::vector<DrawOp> fills_of(orvix::Color c) const;
    int glyphs() const;

private:
    static uint8_t clamp(float v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }
    void record(DrawOp::Kind kind, float x, float y, float w, float h, orvix::Image* image);

    std::array<uint8_t, 3> rgb_{255, 255, 255};
    float alpha_ = 1.0f;
    orvix::Transform transform_;
    orvix::Rect clip_;
};

class FakeContext : public orvix::graphics_context {
public:
    FakeContext(int w, int h) : w_(w), h_(h) {}
    int width() override { return w_; }
    int height() override { return h_; }

private:
    int w_, h_;
};

// Input the tests set by hand, as a host would sample it.
class FakeInput : public orvix::input_manager {
public:
    orvix::MouseState mouse{0, 0, 0.0f, 1, 1, 1, -1};
    std::array<bool, orvix::key_count> down{};
    std::array<int, orvix::key_count> hits{};

    bool is_key_down(int k) override { return down[static_cast<size_t>(clampKey(k))]; }
    int key_hits(int k) override { return hits[static_cast<size_t>(clampKey(k))]; }
    orvix::MouseState mouse_state() override { return mouse; }

private:
    static int clampKey(int k) { return k < 0 ? 0 : (k > 511 ? 511 : k); }
};

// A resource folder (font, cursor, theme) and a gui over a recording driver.
class GuiEnv {
public:
    // theme: the text of windows10.json; empty means the repository's theme.
    explicit GuiEnv(const std::optional<std::string>& theme = std::nullopt, int w = 640, int h = 480);
    ~GuiEnv();

    // Writes the resource folder only (for tests that construct the gui themselves).
    static void write_resources(const std::filesystem::path& dir, const std::optional<std::string>& theme);

    // One host frame: input pass, dispatch, then the per-frame input is cleared.
    void frame();
    void move(int x, int y);
    void press(int button = 0);
    void release(int button = 0);
    void click(int x, int y);
    void paint();

    testsupport::TempDir dir;
    std::shared_ptr<RecordingDriver> driver;
    std::shared_ptr<FakeContext> context;
    std::unique_ptr<orvix::Graphics> graphics;
    FakeInput input;
    std::unique_ptr<orvix::gui> gui;
};

// Collects the types of the messages a control's handlers see.
struct EventLog {
    std::vector<std::string> events;
    void attach(orvix::Control& c, const std::string& prefix = "");
};

} // namespace guitest
