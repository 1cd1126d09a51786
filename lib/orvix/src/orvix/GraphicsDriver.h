#pragma once
#include "orvix/Image.h"
#include "orvix/Transform.h"
#include <cstddef>
#include <memory>
#include <string>

namespace orvix {

// Blend modes: 0 None (replace), 1 Alpha, 2 Additive, 3 Multiply.
using BlendMode = int;
constexpr BlendMode BLEND_NONE = 0;
constexpr BlendMode BLEND_ALPHA = 1;
constexpr BlendMode BLEND_ADDITIVE = 2;
constexpr BlendMode BLEND_MULTIPLY = 3;

// Filter modes: 3 Linear (default); 1 and 2 sample nearest.
using FilterMode = int;
constexpr FilterMode FILTER_NEAREST = 1;
constexpr FilterMode FILTER_LINEAR = 3;

// What a primitive is, as a driver prices it: a filled area, a line, or a picture (glyphs among them).
enum class DrawKind { Fill, Line, Image };

struct DriverInfo {
    std::string vendor;
    std::string renderer;
    std::string version;
    std::string shadingLanguageVersion;
};

// A drawing back end. Coordinates are target pixels, origin top left, y down, before the transform.
// All calls come from the thread that owns the drawing surface.
class GraphicsDriver {
public:
    virtual ~GraphicsDriver() = default;
    // Owned by the caller (deleted through Image's virtual destructor).
    virtual Image* newImage(int width, int height, PixelFormat format, int type) = 0;
    virtual std::shared_ptr<Image> createImage(int width, int height, PixelFormat format, int type) = 0;
    virtual bool isValid() = 0;
    virtual void flush() = 0;
    virtual void finish() = 0;
    // Fills the target (within the clip) with an opaque colour, channels 0 to 255.
    virtual void clear(float r, float g, float b) = 0;
    // Null (or an image that is no render target) draws to the surface again.
    virtual void setRenderTarget(Image* image) = 0;
    virtual void setViewport(int x, int y, int width, int height) = 0;
    // A clip equal to the viewport means no clipping.
    virtual void setClip(int x, int y, int width, int height) = 0;
    virtual void setTransform(const Transform& transform) = 0;
    virtual void setFilterMode(int mode) = 0;
    virtual void setBlendMode(int mode) = 0;
    // Clamped to [0, 1].
    virtual void setAlpha(float alpha) = 0;
    // Each channel clamped to [0, 255].
    virtual void setColor(float r, float g, float b) = 0;
    // Copies (srcX, srcY, width, height) of the image unscaled to (x, y), tinted by colour and alpha.
    virtual void drawImageRegion(Image* image, float x, float y, float srcX, float srcY, float width, float height) = 0;
    virtual void drawImage(Image* image, float x, float y) = 0;
    virtual void drawLine(float x1, float y1, float x2, float y2, float width) = 0;
    // Lines of one colour and width, four coordinates (x1, y1, x2, y2) each. A driver that draws many lines at once
    // cheaper than one by one overrides it.
    virtual void drawLines(const float* lines, std::size_t count, float width)
    {
        for (std::size_t i = 0; i < count; ++i, lines += 4)
            drawLine(lines[0], lines[1], lines[2], lines[3], width);
    }
    virtual void fillRect(float x, float y, float width, float height) = 0;
    virtual std::string name() = 0;
    virtual int maxTextureSize() = 0;
    virtual DriverInfo info() = 0;
    // Drivers whose images are plain memory that any driver of the same kind may draw on any thread, as long as
    // nobody changes them, answer one key per kind: glyph pages are then made once per process for that kind.
    // Null (the default): images belong to this driver.
    virtual const void* sharedImageKind() const { return nullptr; }
    // A copy of the target's pixels as they are now, as an image this driver draws, its offset point at the centre;
    // null when the driver cannot read its target back (a window's surface).
    virtual std::shared_ptr<Image> copyTarget() { return nullptr; }
    // Whether copyTarget gives an image, told without making the copy.
    virtual bool canCopyTarget() const { return false; }
    // The processor time one primitive costs besides what the thread that hands it over spends in the call: the
    // work a GPU, the driver's own threads or a library's helper threads do for it, in the call or after it, in
    // nanoseconds. pixels: the target pixels it covers; rows: the target rows it spans; format: a picture's pixel
    // format (0 for fills and lines). The default is a software OpenGL driver's cost for pictures it shows as
    // they are.
    virtual double drawCostNs(DrawKind kind, PixelFormat format, double pixels, double rows) const
    {
        (void)format;
        (void)rows;
        return 250.0 + pixels * (kind == DrawKind::Image ? 24.0 : 8.0);
    }
    // The processor time other threads spent on the primitives this driver has drawn, as the driver measured it
    // while they were drawn, in nanoseconds; negative (the default) when the driver does not measure it. A driver
    // that measures is charged what it measured, and its drawCostNs is then only the estimate that decides, before
    // a primitive is drawn, whether it may be.
    virtual double measuredCostNs() const { return -1; }
    // True when the driver draws text itself (then drawTextWithFont is called instead of glyph drawing).
    virtual bool drawText(const std::wstring& /*text*/, float /*x*/, float /*y*/) { return false; }
    virtual void drawTextWithFont(const std::wstring& /*text*/, std::string /*fontPath*/, int /*pixelSize*/,
                                  float /*x*/, float /*y*/)
    {
    }
};

} // namespace orvix
