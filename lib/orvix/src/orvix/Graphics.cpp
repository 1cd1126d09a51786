/*
 * Keeps the drawing state and turns drawing calls into driver calls. Colour, blending, filter,
 * viewport and clip go to the driver as soon as they are set, while the transform is sent only
 * when something is drawn. Lines, rectangles, images and glyphs share one path: clipWindow()
 * builds the visible area, the shape is refused or cut against it, takeWork() checks its price
 * against the limit and counts it, and what remains goes to the driver. Fonts are kept per object,
 * on top of faces shared through FontCache.
 */
#include "orvix/Graphics.h"
#include "orvix/ClipWindow.h"
#include "orvix/FontCache.h"
#include "orvix/GraphicsError.h"
#include "orvix/ImageFont.h"
#include "orvix/Services.h"
#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <stb_image.h>

namespace orvix {

namespace {
// Graphics objects are made on camera threads (recording, snapshots) while the GUI thread makes its own.
std::atomic<int> nextSerial{0};

// Clamps, then drops the fraction: 300 gives 255, -5 gives 0 and 99.9 gives 99.
uint8_t clampByte(float v)
{
    return uint8_t(std::clamp(v, 0.0f, 255.0f));
}

// Moves a text position to a whole pixel: 10.3 gives 10 and 10.6 gives 11. The extra 0.0001 sends
// values a hair under one half, such as 10.49995, up as well.
float snap(float v)
{
    // Past 2^23 a float holds whole numbers only, and far past it no int.
    return std::fabs(v) < 8388608.0f ? float(int(v + 0.5001f)) : v;
}

// Frees the decoded pixels on every way out of loadImage(), its exceptions included. A failed
// decode leaves p null, which stbi_image_free accepts.
struct StbPixels {
    unsigned char* p = nullptr;
    ~StbPixels() { stbi_image_free(p); }
};
} // namespace

Graphics::Graphics(std::shared_ptr<GraphicsDriver> driver, std::shared_ptr<graphics_context> context)
    : context_(std::move(context)), driver_(std::move(driver)), serial_(++nextSerial)
{
    // The context may outlive this object: its handlers check that the object still exists.
    std::weak_ptr<int> alive = alive_;
    // The handler holds only a weak reference; a strong one would keep the count above zero and
    // the check would pass after destruction.
    context_->onResize = [this, alive](int w, int h) {
        if (alive.expired())
            return;
        // Size, clip and viewport are updated before onResized runs, so the listener already sees
        // the new surface and may draw on all of it.
        width_ = w;
        height_ = h;
        setClip(0, 0, w, h);
        setViewport(0, 0, w, h);
        if (onResized)
            onResized(w, h);
    };
    context_->onNotify = [this, alive](int a, int b) {
        if (!alive.expired() && onNotified)
            onNotified(a, b);
    };
    width_ = context_->width();
    height_ = context_->height();
    reset();
}

Graphics::~Graphics()
{
    // Goes first, so that a notification arriving during the rest of the destructor finds the
    // object gone.
    alive_.reset();
    font_ = nullptr;
    fonts_.clear();
    onResized = nullptr;
    onNotified = nullptr;
}

// Uses the setters so that the values kept here and those of the driver agree. The saved
// transforms, line width, font and render target stay as they are.
void Graphics::reset()
{
    transform = Transform{};
    setViewport(0, 0, width_, height_);
    setClip(0, 0, width_, height_);
    setColorRGB(255, 255, 255);
    setAlpha(1.0f);
    setBlendMode(BLEND_ALPHA);
    setFilterMode(3);
}

// Leaves alpha alone. color_ keeps clamped bytes, while the driver receives the floats as given.
void Graphics::setColorRGB(float r, float g, float b)
{
    color_.r = clampByte(r);
    color_.g = clampByte(g);
    color_.b = clampByte(b);
    driver_->setColor(r, g, b);
}

void Graphics::setColorARGB(uint32_t argb)
{
    // Each cast keeps the lowest byte of the shifted number: 0x80FF4020 gives r 0xFF, g 0x40, b
    // 0x20 and a 0x80.
    color_ = Color{uint8_t(argb >> 16), uint8_t(argb >> 8), uint8_t(argb), uint8_t(argb >> 24)};
    driver_->setColor(color_.r, color_.g, color_.b);
    driver_->setAlpha(color_.a / 255.0f);
}

void Graphics::setColor(Color c)
{
    color_ = c;
    driver_->setColor(c.r, c.g, c.b);
    driver_->setAlpha(c.a / 255.0f);
}

void Graphics::setAlpha(float alpha)
{
    // The byte is rounded down, so 0.5 is kept as 127, while the driver receives 0.5 itself.
    color_.a = uint8_t(std::clamp(alpha, 0.0f, 1.0f) * 255.0f);
    driver_->setAlpha(alpha);
}

void Graphics::setBlendMode(int mode)
{
    blendMode_ = mode;
    driver_->setBlendMode(mode);
}

void Graphics::setFilterMode(int mode)
{
    filterMode_ = mode;
    driver_->setFilterMode(mode);
}

void Graphics::setViewport(int x, int y, int w, int h)
{
    viewport_ = {x, y, w, h};
    driver_->setViewport(x, y, w, h);
}

void Graphics::setClip(int x, int y, int w, int h)
{
    clip_ = {x, y, w, h};
    driver_->setClip(x, y, w, h);
}

Rect Graphics::clipBounds() const
{
    // clip_ holds a corner and a size, the result two corners: {10, 20, 100, 50} gives {10, 20,
    // 110, 70}.
    return {clip_[0], clip_[1], clip_[0] + clip_[2], clip_[1] + clip_[3]};
}

void Graphics::pushTransform()
{
    stack_.push_back(transform);
}

void Graphics::popTransform()
{
    if (stack_.empty())
        return;
    transform = stack_.back();
    transform.updateIdentity();
    stack_.pop_back();
}

void Graphics::translate(float tx, float ty)
{
    transform.compose(1, 0, 0, 1, tx, ty);
}

void Graphics::translate(int tx, int ty)
{
    translate(float(tx), float(ty));
}

void Graphics::rotate(float radians)
{
    const float c = std::cos(radians);
    const float s = std::sin(radians);
    transform.compose(c, s, -s, c, 0, 0);
}

void Graphics::scale(float sx, float sy)
{
    transform.compose(sx, 0, 0, sy, 0, 0);
}

void Graphics::sendTransform()
{
    driver_->setTransform(transform);
}

ClipWindow Graphics::clipWindow(const Transform& t) const
{
    // Drawing coordinates after the transform start at the viewport's corner; the clip is in target pixels.
    const float vx = float(viewport_[0]), vy = float(viewport_[1]);
    // The overlap of clip and viewport, moved to the viewport's corner. Viewport {100, 50, 200,
    // 100} with clip {120, 0, 400, 400} gives left 120 - 100 = 20, top 50 - 50 = 0, right 300 -
    // 100 = 200 and bottom 150 - 50 = 100.
    const Box window{float(std::max(clip_[0], viewport_[0])) - vx, float(std::max(clip_[1], viewport_[1])) - vy,
                     float(std::min(clip_[0] + clip_[2], viewport_[0] + viewport_[2])) - vx,
                     float(std::min(clip_[1] + clip_[3], viewport_[1] + viewport_[3])) - vy};
    return ClipWindow(t, window);
}

void Graphics::limitWork(double costNs)
{
    // Compared with the total since construction, not since this call: to allow n more, pass
    // work().costNs + n.
    workLimitNs_ = costNs;
    workStopped_ = false;
}

DrawWork Graphics::work() const
{
    DrawWork work = work_;
    // A negative value means that the driver does not measure; the summed prices then stand.
    if (const double measured = driver_->measuredCostNs(); measured >= 0)
        work.costNs = measured;
    return work;
}

bool Graphics::takeWork(DrawKind kind, const Image* image, const Coverage& covered)
{
    const double cost =
        driver_->drawCostNs(kind, image ? image->pixelFormat() : PixelFormat(0), covered.pixels, covered.rows);
    // Written as a negated comparison so that a cost that is not a number is held back too. Once
    // set, workStopped_ also holds back cheaper primitives that would still fit under the limit.
    if (workStopped_ || !(work().costNs + cost <= workLimitNs_)) {
        workStopped_ = true;
        return false;
    }
    ++work_.primitives;
    work_.pixels += std::uint64_t(covered.pixels);
    if (kind == DrawKind::Image)
        work_.imagePixels += std::uint64_t(covered.pixels);
    work_.costNs += cost;
    return true;
}

void Graphics::clear(int r, int g, int b)
{
    // Priced by the clip's area. Negative sides become 0 first, since two of them would multiply
    // to a positive area.
    const double w = std::max(clip_[2], 0), h = std::max(clip_[3], 0);
    if (!takeWork(DrawKind::Fill, nullptr, {w * h, h}))
        return;
    driver_->clear(float(r), float(g), float(b));
}

void Graphics::clear(Color c)
{
    clear(int(c.r), int(c.g), int(c.b));
}

void Graphics::drawLine(float x1, float y1, float x2, float y2)
{
    const ClipWindow window = clipWindow(transform);
    // Drivers widen a line either in target pixels or in the caller's units: the larger of the two.
    const float halfWidth = std::fabs(lineWidth_) * 0.5f * std::max(1.0f, window.largestScale());
    if (!window.reachesLine(x1, y1, x2, y2, halfWidth)) {
        ++work_.refused;
        return;
    }
    Coverage covered;
    // takeWork() comes last because it counts the line: one with nothing to show must not use up
    // the limit, and unlike a line out of reach it is not counted as refused.
    if (!window.cutLine(x1, y1, x2, y2, halfWidth, covered) || !takeWork(DrawKind::Line, nullptr, covered))
        return;
    sendTransform();
    driver_->drawLine(x1, y1, x2, y2, lineWidth_);
}

void Graphics::drawLines(const float* lines, std::size_t count)
{
    const ClipWindow window = clipWindow(transform);
    // A line width of 3 gives a half width of 3 at scale 2, but 1.5 at scale 0.5, where the floor
    // of 1 applies.
    const float halfWidth = std::fabs(lineWidth_) * 0.5f * std::max(1.0f, window.largestScale());
    lineBatch_.clear();
    for (std::size_t i = 0; i < count; ++i, lines += 4) {
        float x1 = lines[0], y1 = lines[1], x2 = lines[2], y2 = lines[3];
        if (!window.reachesLine(x1, y1, x2, y2, halfWidth)) {
            ++work_.refused;
            continue;
        }
        Coverage covered;
        if (!window.cutLine(x1, y1, x2, y2, halfWidth, covered))
            continue;
        // Later lines would be held back as well, so the loop ends here. Those already in the
        // batch have been counted and are still drawn below.
        if (!takeWork(DrawKind::Line, nullptr, covered))
            break;
        lineBatch_.insert(lineBatch_.end(), {x1, y1, x2, y2});
    }
    if (lineBatch_.empty())
        return;
    sendTransform();
    driver_->drawLines(lineBatch_.data(), lineBatch_.size() / 4, lineWidth_);
}

void Graphics::fillRect(int x, int y, int w, int h)
{
    fillRectF(float(x), float(y), float(w), float(h));
}

void Graphics::fillRectF(float x, float y, float w, float h)
{
    const ClipWindow window = clipWindow(transform);
    if (!window.reaches(x, y, w, h)) {
        ++work_.refused;
        return;
    }
    Box box;
    Coverage covered;
    if (!window.cutRect(x, y, w, h, box, covered) || !takeWork(DrawKind::Fill, nullptr, covered))
        return;
    sendTransform();
    driver_->fillRect(box.x1, box.y1, box.width(), box.height());
}

// Expects the caller to have sent t to the driver already: t serves here only to work out what
// shows.
void Graphics::drawImageClipped(Image* image, float x, float y, const Transform& t)
{
    const Vec2<int> size = image->size();
    const ClipWindow window = clipWindow(t);
    if (!window.reaches(x, y, float(size.x), float(size.y))) {
        ++work_.refused;
        return;
    }
    Box box;
    Coverage covered;
    if (!window.cutRect(x, y, float(size.x), float(size.y), box, covered))
        return;
    // Nothing was cut off, so the image goes out whole and no source region is needed.
    if (box.x1 <= x && box.y1 <= y && box.x2 >= x + float(size.x) && box.y2 >= y + float(size.y)) {
        if (takeWork(DrawKind::Image, image, covered))
            driver_->drawImage(image, x, y);
        return;
    }
    // Whole source pixels around the part that shows, one more on each side for filtering.
    const auto whole = [](float v, int limit) { return float(std::clamp(v, 0.0f, float(limit))); };
    // For an image 100 wide at x = 10 whose visible part runs from 30.5 to 60.2, sx1 is 20 - 1 =
    // 19 and sx2 is 51 + 1 = 52: 33 source columns, drawn at 29. The clamp keeps the extra pixel
    // inside the image.
    const float sx1 = whole(std::floor(box.x1 - x) - 1, size.x), sx2 = whole(std::ceil(box.x2 - x) + 1, size.x);
    const float sy1 = whole(std::floor(box.y1 - y) - 1, size.y), sy2 = whole(std::ceil(box.y2 - y) + 1, size.y);
    // Counted as it is sent: enlarged far, the few source pixels around the part that shows cover the whole
    // target, however small that part came out in float.
    if (sx2 > sx1 && sy2 > sy1 &&
        takeWork(DrawKind::Image, image, window.cover(x + sx1, y + sy1, sx2 - sx1, sy2 - sy1)))
        driver_->drawImageRegion(image, x + sx1, y + sy1, sx1, sy1, sx2 - sx1, sy2 - sy1);
}

void Graphics::drawImage(Image* image, float x, float y)
{
    if (!image)
        return;
    sendTransform();
    // With offset point (8, 8), drawing at (100, 100) puts the top left corner at (92, 92).
    const Vec2<float> off = image->offset();
    drawImageClipped(image, x - off.x, y - off.y, transform);
    driver_->flush();
}

Transform Graphics::rotatedImageTransform(Vec2<float> offset, float x, float y, float scaleX, float scaleY,
                                          float degrees) const
{
    // Composed from the outermost step inwards: a point of the image first loses the offset, is
    // then scaled, turned and moved to (x, y), and last goes through the current transform. The
    // offset point becomes the origin before scaling and turning, so neither moves it away from
    // (x, y).
    Transform t = transform;
    t.compose(1, 0, 0, 1, x, y);
    const float theta = degrees * 0.017453292f;
    const float c = std::cos(theta);
    const float s = std::sin(theta);
    t.compose(c, s, -s, c, 0, 0);
    t.compose(scaleX, 0, 0, scaleY, 0, 0);
    t.compose(1, 0, 0, 1, -offset.x, -offset.y);
    return t;
}

void Graphics::drawImageRotated(Image* image, float x, float y, float scaleX, float scaleY, float degrees)
{
    if (!image)
        return;
    // The public transform is borrowed for the drawing and restored afterwards. The driver keeps
    // the image's transform until the next sendTransform(), so code that draws must send its own
    // first.
    pushTransform();
    transform = rotatedImageTransform(image->offset(), x, y, scaleX, scaleY, degrees);
    sendTransform();
    drawImageClipped(image, 0, 0, transform);
    driver_->flush();
    popTransform();
}

bool Graphics::showsImageRotated(Vec2<int> size, Vec2<float> offset, float x, float y, float scaleX, float scaleY,
                                 float degrees)
{
    // The same tests as in drawImageClipped(), made on the size alone. takeWork() is not asked, so
    // a true result counts nothing and says nothing about the work limit.
    const ClipWindow window = clipWindow(rotatedImageTransform(offset, x, y, scaleX, scaleY, degrees));
    if (!window.reaches(0, 0, float(size.x), float(size.y))) {
        ++work_.refused;
        return false;
    }
    Box box;
    Coverage covered;
    return window.cutRect(0, 0, float(size.x), float(size.y), box, covered);
}

void Graphics::drawText(const std::wstring& text, float x, float y)
{
    if (!font_)
        throw GraphicsError("Invalid font.");
    // A driver that takes text itself gets the font's path and size, and the glyph loop below is
    // skipped.
    if (driver_->drawText(text, x, y)) {
        driver_->drawTextWithFont(text, font_->path(), font_->pixelSize(), x, y);
        return;
    }
    sendTransform();
    const ClipWindow window = clipWindow(transform);
    for (const wchar_t c : text) {
        const Glyph* glyph = font_->getGlyph(driver_, unsigned(c));
        // A character without a glyph also leaves the pen where it is.
        if (!glyph)
            continue;
        if (Image* page = font_->pageImage(driver_, *glyph)) {
            const Vec2<int> size = page->size();
            const float w = float(size.x);
            const float h = float(size.y);
            // Only the drawn position is rounded; x keeps its fraction, so rounding errors do not
            // add up along the line. With advances of 9.375 from 0, glyphs start at 0, 9 and 19.
            const float gx = snap(x) + glyph->offsetX, gy = snap(y) + glyph->offsetY;
            // Turns the atlas fractions back into pixels of the page image: 0.25 to 0.3125 of a
            // page 512 wide is 32 pixels.
            const float gw = (glyph->texRight - glyph->texLeft) * w, gh = (glyph->texBottom - glyph->texTop) * h;
            Box box;
            Coverage covered;
            if (!window.reaches(gx, gy, gw, gh))
                ++work_.refused;
            // A glyph is small: one that shows is drawn whole.
            else if (window.cutRect(gx, gy, gw, gh, box, covered) && takeWork(DrawKind::Image, page, covered))
                driver_->drawImageRegion(page, gx, gy, glyph->texLeft * w, glyph->texTop * h, gw, gh);
        }
        x += glyph->advance;
    }
}

void Graphics::drawText(const std::wstring& text, int x, int y)
{
    drawText(text, float(x), float(y));
}

void Graphics::drawText(const std::wstring& text, Vec2<float> position)
{
    drawText(text, position.x, position.y);
}

void Graphics::flush()
{
    driver_->flush();
}

void Graphics::finish()
{
    driver_->finish();
}

void Graphics::setTarget(Image* image)
{
    // Null passes the check and selects the surface. viewport_ and clip_ keep their values, so a
    // caller switching to an image of another size sets them itself.
    if (image && image->type() != TX_RENDERTARGET)
        throw std::runtime_error("Graphics::setTarget: Image is not TX_RENDERTARGET.");
    driver_->setRenderTarget(image);
}

std::shared_ptr<Image> Graphics::createImage(int width, int height, PixelFormat format, int type)
{
    return driver_->createImage(width, height, format, type);
}

std::shared_ptr<Image> Graphics::loadImage(const std::wstring& name)
{
    const std::filesystem::path path = std::filesystem::path(get_base_directory()) / name;
    const std::string narrow = path.string();
    if (!std::filesystem::exists(path))
        throw std::runtime_error("File does not exist: " + narrow);
    // This stb_image setting outlives a single load, so it is set each time rather than relying on
    // what an earlier user left.
    stbi_set_flip_vertically_on_load(0);
    int w = 0, h = 0, channels = 0;
    // The 4 asks for four channels whatever the file holds, so the swap loop and the pitch of w *
    // 4 also fit grey and RGB files.
    StbPixels pixels{stbi_load(narrow.c_str(), &w, &h, &channels, 4)};
    if (!pixels.p || w <= 0 || h <= 0) {
        const char* reason = stbi_failure_reason();
        throw std::runtime_error("Failed to decode image: " + narrow +
                                 (reason ? std::string(" (") + reason + ")" : ""));
    }
    const std::size_t count = std::size_t(w) * std::size_t(h);
    // stb_image delivers r, g, b, a; exchanging bytes 0 and 2 gives the b, g, r, a order that is
    // uploaded as RGB32.
    for (std::size_t i = 0; i < count; ++i)
        std::swap(pixels.p[i * 4], pixels.p[i * 4 + 2]);
    auto image = driver_->createImage(w, h, RGB32, TX_TEXTURE);
    image->upload(pixels.p, w, h, w * 4, RGB32, 0);
    return image;
}

ImageFont* Graphics::getFont(const std::string& file, int pixelSize)
{
    const std::string key = file + "_" + std::to_string(pixelSize);
    auto it = fonts_.find(key);
    if (it == fonts_.end()) {
        const std::filesystem::path path = std::filesystem::path(get_base_directory()) / std::filesystem::path(file);
        // The face is loaded before anything enters fonts_, so a loading error leaves no entry and
        // a later call tries again.
        auto font = std::make_shared<ImageFont>(FontCache::face(path.string(), pixelSize));
        it = fonts_.emplace(key, std::move(font)).first;
    }
    return it->second.get();
}

} // namespace orvix
