#pragma once
#include "orvix/Color.h"
#include "orvix/GraphicsDriver.h"
#include "orvix/Image.h"
#include "orvix/PixelFormat.h"
#include "orvix/Rect.h"
#include "orvix/Transform.h"
#include "orvix/Vec2.h"
#include "orvix/graphics_context.h"
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace orvix {

class ClipWindow;
struct Coverage;
class ImageFont;

// What the drawing of a Graphics has handed to its driver: primitives (lines, rectangles, images, glyphs, clears)
// and the target pixels they cover after clipping, those covered by images (glyphs among them) also on their own,
// and what that work costs besides the drawing thread's own time, since a driver may do it later or on other
// threads (a GPU, a library's helper threads): what the driver measured where it measures
// (GraphicsDriver::measuredCostNs), its price otherwise (GraphicsDriver::drawCostNs); and the primitives refused
// for reaching beyond any target. A caller that lends the graphics to foreign code bounds that code's drawing by it.
struct DrawWork {
    std::uint64_t primitives = 0;
    std::uint64_t pixels = 0;
    std::uint64_t imagePixels = 0;
    double costNs = 0;
    std::uint64_t refused = 0;
};

// The drawing facade: keeps the drawing state callers set and hands every primitive to a driver. A primitive is
// clipped to the target first: what lies wholly outside the clip reaches no driver, and one that reaches beyond it
// is cut to the part that can show, so that its cost never exceeds the target's size whatever its coordinates.
// One whose coordinates are not finite or reach beyond any target (ClipWindow::kReachPixels) reaches no driver
// and is counted refused (DrawWork::refused). Used on the thread that owns the surface only.
class Graphics {
public:
    // Current transform; callers may read and change it directly.
    Transform transform;
    // Called after a new surface size has been taken over.
    std::function<void(int width, int height)> onResized;
    // Receives the context's second notification unchanged.
    std::function<void(int, int)> onNotified;

    // Installs the context's notifications (they do nothing once this object is gone).
    Graphics(std::shared_ptr<GraphicsDriver> driver, std::shared_ptr<graphics_context> context);
    ~Graphics();
    Graphics(const Graphics&) = delete;
    Graphics& operator=(const Graphics&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }
    int serial() const { return serial_; }
    const std::shared_ptr<GraphicsDriver>& driver() const { return driver_; }
    const std::shared_ptr<graphics_context>& context() const { return context_; }

    // Identity transform, viewport and clip to the surface, opaque white, alpha blending, linear filtering.
    void reset();

    void setColorRGB(float r, float g, float b);
    void setColorARGB(uint32_t argb); // 0xAARRGGBB
    void setColor(Color color);
    void setAlpha(float alpha);
    void setBlendMode(int mode);
    void setFilterMode(int mode);
    void setViewport(int x, int y, int width, int height);
    void setClip(int x, int y, int width, int height);
    void setLineWidth(float width) { lineWidth_ = width; }
    void setFont(ImageFont* font) { font_ = font; }

    Color color() const { return color_; }
    int blendMode() const { return blendMode_; }
    int filterMode() const { return filterMode_; }
    float lineWidth() const { return lineWidth_; }
    ImageFont* font() const { return font_; }
    Rect clipBounds() const;
    // All drawing since construction.
    DrawWork work() const;
    // Drawing stops where its cost (work().costNs) would pass costNs: the primitive whose price would pass it
    // reaches no driver, nor any after it, until the limit is set again; workStopped tells whether one was held
    // back. No limit until one is set.
    void limitWork(double costNs);
    bool workStopped() const { return workStopped_; }

    void pushTransform();
    // Restores the last pushed transform; without one the transform stays unchanged.
    void popTransform();
    // The saved transforms, oldest first; a caller that lends the graphics to foreign code puts them back.
    const std::deque<Transform>& transformStack() const { return stack_; }
    void setTransformStack(std::deque<Transform> stack) { stack_ = std::move(stack); }
    void translate(float tx, float ty);
    void translate(int tx, int ty);
    void rotate(float radians); // clockwise on the screen for a positive angle
    void scale(float sx, float sy);

    void clear(int r, int g, int b);
    void clear(Color color);
    void drawLine(float x1, float y1, float x2, float y2);
    // Lines of the current colour and width, four coordinates (x1, y1, x2, y2) each, clipped as drawLine clips and
    // handed to the driver in one call: many lines cost what one call of the driver costs, not one call each.
    void drawLines(const float* lines, std::size_t count);
    void fillRect(int x, int y, int w, int h);
    void fillRectF(float x, float y, float w, float h);
    // Draws the image with its offset point at (x, y).
    void drawImage(Image* image, float x, float y);
    // Scaled, then turned clockwise by degrees about the image's offset point, which lands on (x, y).
    void drawImageRotated(Image* image, float x, float y, float scaleX, float scaleY, float degrees);
    // Whether anything of an image of that size and offset point, drawn so, would show: a caller that has to make
    // the image first makes none that could not. One that drawImageRotated would refuse is counted refused here.
    bool showsImageRotated(Vec2<int> size, Vec2<float> offset, float x, float y, float scaleX, float scaleY,
                           float degrees);
    // One line of text in the current font; (x, y) is the top left of the text box. Throws without a font.
    void drawText(const std::wstring& text, float x, float y);
    void drawText(const std::wstring& text, int x, int y);
    void drawText(const std::wstring& text, Vec2<float> position);
    void flush();
    void finish();

    // Later drawing goes into the image, which must be a TX_RENDERTARGET; null draws to the surface again.
    void setTarget(Image* image);
    // The largest image side the driver accepts.
    int maxTextureSize() const { return driver_->maxTextureSize(); }

    std::shared_ptr<Image> createImage(int width, int height, PixelFormat format, int type);
    // A picture file relative to the base directory, as an RGB32 texture.
    std::shared_ptr<Image> loadImage(const std::wstring& name);
    // The font for a file (relative to the base directory) and pixel size, kept for this object's life. The face
    // comes from the process's font cache, so the file is read and its glyphs rendered once per process.
    ImageFont* getFont(const std::string& file, int pixelSize);

private:
    void sendTransform();
    ClipWindow clipWindow(const Transform& transform) const;
    // The transform that drawImageRotated draws the image's top left corner at the origin with.
    Transform rotatedImageTransform(Vec2<float> offset, float x, float y, float scaleX, float scaleY,
                                    float degrees) const;
    // The image with its top left corner at (x, y) in the coordinates of the transform; the part of it that can
    // show, or nothing.
    void drawImageClipped(Image* image, float x, float y, const Transform& transform);
    // Counts a primitive about to be handed to the driver; false, with nothing counted, when it would pass the
    // work's limit. image: the picture drawn, null for fills and lines.
    bool takeWork(DrawKind kind, const Image* image, const Coverage& covered);

    std::deque<Transform> stack_;
    std::shared_ptr<graphics_context> context_;
    std::shared_ptr<GraphicsDriver> driver_;
    int serial_;
    int width_ = 0;
    int height_ = 0;
    ImageFont* font_ = nullptr;
    std::map<std::string, std::shared_ptr<ImageFont>> fonts_;
    Color color_{0, 0, 0, 255};
    int blendMode_ = 0;
    int filterMode_ = 3;
    std::array<int, 4> viewport_{0, 0, 0, 0};
    std::array<int, 4> clip_{0, 0, 0, 0};
    float lineWidth_ = 1.0f;
    std::vector<float> lineBatch_; // the lines of drawLines that show, reused
    DrawWork work_;
    double workLimitNs_ = std::numeric_limits<double>::infinity();
    bool workStopped_ = false;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace orvix
