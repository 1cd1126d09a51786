#include "liveview/LiveViewController.h"

#include "ImageUtil/PixelFormatTables.h"
#include "helper/RateCounter.h"

#include "orvix/Graphics.h"
#include "orvix/ImageFont.h"
#include "orvix/Pixmap.h"
#include "orvix_gui/Button.h"
#include "orvix_gui/Label.h"
#include "vyn/ImageBuffer.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace app {

namespace {

bool sameFormat(const kelpix::image_descriptor& a, const kelpix::image_descriptor& b)
{
    return a.format == b.format && a.width == b.width && a.height == b.height;
}

bool rawFormat(int format)
{
    return (format >= 5 && format <= 8) || (format >= 10 && format <= 14);
}

// Fonts and labels are optional: a view without a gui (or a missing font file) still shows its picture.
orvix::ImageFont* loadFont(orvix::Graphics& g, int size)
{
    return g.getFont("arial.ttf", std::max(1, size));
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------
// Throttle

int64_t DisplayThrottle::minimumInterval(uint64_t frameBytes, int32_t rate) const
{
    if (rate <= 0)
        return 16666;
    if (interval != 0)
        return interval;
    // More devices than bytes per microsecond: each still gets one byte per microsecond.
    const uint64_t budget = std::max<uint64_t>(1u, 2048u / static_cast<uint32_t>(rate));
    return std::max<int64_t>(16666, static_cast<int64_t>(frameBytes / budget));
}

bool DisplayThrottle::allowFrame(uint64_t frameBytes, int32_t rate)
{
    return allowFrame(frameBytes, rate, vyn::steadyTimeNs());
}

int64_t DisplayThrottle::shortestGapNs(int64_t intervalNs)
{
    return intervalNs - intervalNs * 3 / 8;
}

int64_t DisplayThrottle::slackNs(int64_t intervalNs)
{
    // n frames shown span at least (n - 1) intervals less the slack; with this slack the first frame beyond the
    // count of frames one interval apart lies 1 ns past the window.
    return intervalNs - 1 - kWindowNs % intervalNs;
}

bool DisplayThrottle::allowFrame(uint64_t frameBytes, int32_t rate, int64_t nowNs)
{
    const int64_t intervalNs = minimumInterval(frameBytes, rate) * 1000;
    if (shownCount != 0 && (nowNs - lastShown < shortestGapNs(intervalNs) || nowNs < placeNs_ + intervalNs)) {
        ++droppedCount;
        return false;
    }
    const int64_t latest = nowNs - slackNs(intervalNs);
    placeNs_ = shownCount != 0 ? std::max(placeNs_ + intervalNs, latest) : latest;
    lastShown = nowNs;
    ++shownCount;
    return true;
}

// ---------------------------------------------------------------------------------------------------------------
// Construction

LiveViewController::LiveViewController(std::shared_ptr<ILiveView> view)
    : clockMs(&helper::steadyMs), frameClockNs(&vyn::steadyTimeNs), view_(std::move(view)),
      alive_(std::make_shared<LiveViewController*>(this))
{
    if (!view_)
        return;
    const auto s = view_->size();
    zoomCentre_ = {s.x / 2, s.y / 2};
    // The view outlives nothing it does not own: the handlers reach the controller only while it exists.
    std::weak_ptr<LiveViewController*> alive = alive_;
    auto self = [alive]() -> LiveViewController* {
        auto cell = alive.lock();
        return cell ? *cell : nullptr;
    };
    view_->onResize.push_back([self](IViewBase*, int, int) {
        if (auto* c = self())
            c->clampPanOffset();
    });
    view_->onZoomIn.push_back([self](IViewBase*, orvix::Vec2<float> p) {
        if (auto* c = self()) {
            c->zoomCentre_ = p;
            c->setZoom(c->nextZoomStep(1));
            c->notifyViewChanged();
        }
    });
    view_->onZoomOut.push_back([self](IViewBase*, orvix::Vec2<float> p) {
        if (auto* c = self()) {
            c->zoomCentre_ = p;
            c->setZoom(c->nextZoomStep(-1));
            c->notifyViewChanged();
        }
    });
    view_->onPan.push_back([self](IViewBase*, orvix::Vec2<float> d) {
        if (auto* c = self()) {
            c->pan_ = c->pan_ + d;
            c->clampPanOffset();
            c->notifyViewChanged();
        }
    });
    view_->onPaintPrepare.push_back([self](IViewBase* v, orvix::Graphics& g) {
        if (auto* c = self())
            c->paintFrame(v, g);
    });
    view_->onPaint.push_back([self](IViewBase* v, orvix::Graphics& g) {
        if (auto* c = self())
            c->drawOverlays(v, g);
    });
    view_->onMouseMove.push_back([self](IViewBase*, orvix::MouseState state) {
        if (auto* c = self())
            c->mapMouseToImage(state);
    });
}

LiveViewController::~LiveViewController()
{
    *alive_ = nullptr;
    {
        std::lock_guard lock(stateMutex_);
        if (collection_)
            collection_->reset();
        collection_.reset();
    }
    if (view_) {
        if (auto* gui = view_->gui()) {
            if (auto control = std::dynamic_pointer_cast<orvix::IControl>(view_))
                gui->forget_control(control);
        }
    }
    clearFrames();
    std::vector<std::shared_ptr<orvix::Label>> labels;
    {
        std::lock_guard lock(messageMutex_);
        for (auto& [key, label] : messages_)
            labels.push_back(label);
        messages_.clear();
        anyMessage_.store(false);
        labels.insert(labels.end(), retired_.begin(), retired_.end());
        retired_.clear();
    }
    labels.push_back(zoomIndicator_);
    labels.push_back(toastLabel_);
    // A banner and its close button hold each other (parent and child): only dispose parts them.
    for (auto& label : labels)
        if (label)
            label->dispose();
    view_.reset();
}

void LiveViewController::requestRepaint()
{
    if (view_)
        view_->requestRepaint();
}

void LiveViewController::framePublished()
{
    publishedNs_.store(frameClockNs(), std::memory_order_relaxed);
    if (view_)
        view_->frameReady();
}

// ---------------------------------------------------------------------------------------------------------------
// Frame intake

int32_t LiveViewController::bitsPerPixel(int format)
{
    const int bits = ImageUtil::bits_per_pixel(format);
    if (bits == 0)
        throw std::runtime_error("Unknown PixelFormat.");
    return bits;
}

void LiveViewController::updateImage(const kelpix::image_descriptor& frame, bool force)
{
    bool fastPath = false;
    std::shared_ptr<BufferCollection> collection;
    {
        std::lock_guard lock(stateMutex_);
        if (sameFormat(frame, current_)) {
            fastPath = !pending_.load();
        } else {
            pendingDesc_ = frame;
            pending_.store(true);
        }
        collection = collection_;
    }
    if (frame.format == 0) {
        noImage_.store(true);
        return;
    }
    noImage_.store(false);

    if (!force &&
        !throttle_.allowFrame(static_cast<uint32_t>(frame.stride * frame.height), displayRate_.load(), frameClockNs()))
        return;

    if (!force && fastPath) {
        if (collection &&
            collection->write([&](std::shared_ptr<orvix::IImageBuffer>& b) { updateBufferInternal(b, frame); })) {
            {
                std::lock_guard lock(stateMutex_);
                directPublished_.reset();
                directSpare_.reset();
            }
            framePublished();
        }
        return;
    }
    auto buffer = getDirectBuffer(frame);
    updateBufferInternal(buffer, frame);
    publishDirect(std::move(buffer));
    framePublished();
}

void LiveViewController::updateBufferInternal(std::shared_ptr<orvix::IImageBuffer> buffer,
                                              const kelpix::image_descriptor& frame)
{
    if (!buffer)
        return;
    try {
        uint8_t* dst = buffer->data();
        if (!dst) {
            spdlog::error("LiveViewController::updateBufferInternal -> IImageBuffer::data() is NULL.");
            return;
        }
        const int32_t bytesPerPixel = bitsPerPixel(frame.format) / 8;
        const size_t pitch = static_cast<size_t>(buffer->pitch());
        if (buffer->pixelFormat() == frame.format ||
            pitch == static_cast<size_t>(frame.width) * static_cast<size_t>(bytesPerPixel)) {
            const size_t rows = std::min<size_t>(static_cast<size_t>(buffer->height()), frame.height);
            const size_t bytes = std::min<size_t>(pitch, frame.stride);
            if (!frame.bottom_up && pitch == frame.stride) {
                std::memcpy(dst, frame.data, rows * pitch);
            } else {
                const ptrdiff_t step =
                    frame.bottom_up ? -static_cast<ptrdiff_t>(frame.stride) : static_cast<ptrdiff_t>(frame.stride);
                const uint8_t* src =
                    frame.data +
                    (frame.bottom_up && frame.height > 0 ? static_cast<size_t>(frame.stride) * (frame.height - 1) : 0);
                for (size_t i = 0; i < rows; ++i)
                    std::memcpy(dst + i * pitch, src + static_cast<ptrdiff_t>(i) * step, bytes);
            }
        } else {
            converter_.select_kernel(frame.format, buffer->pixelFormat());
            kelpix::image_descriptor out;
            out.format = buffer->pixelFormat();
            out.width = static_cast<uint32_t>(buffer->width());
            out.height = static_cast<uint32_t>(buffer->height());
            out.stride = static_cast<uint32_t>(pitch);
            out.data = dst;
            converter_.transform(frame, out);
        }
    } catch (const std::exception& e) {
        spdlog::error("LiveViewController::updateBufferInternal: {}.", e.what());
    } catch (...) {
        spdlog::error("LiveViewController::updateBufferInternal: {}.", "unknown error");
    }
}

std::shared_ptr<orvix::IImageBuffer> LiveViewController::getDirectBuffer(const kelpix::image_descriptor& frame)
{
    std::shared_ptr<orvix::IImageBuffer> buffer;
    {
        std::lock_guard lock(stateMutex_);
        buffer = std::move(directSpare_);
        directSpare_.reset();
    }
    if (!buffer || buffer->width() != static_cast<int>(frame.width) ||
        buffer->height() != static_cast<int>(frame.height) || buffer->pixelFormat() != frame.format) {
        buffer = std::make_shared<orvix::Pixmap>(static_cast<int>(frame.width), static_cast<int>(frame.height),
                                                 static_cast<int>(frame.stride),
                                                 static_cast<orvix::PixelFormat>(frame.format));
    }
    return buffer;
}

void LiveViewController::publishDirect(std::shared_ptr<orvix::IImageBuffer> buffer)
{
    std::lock_guard lock(stateMutex_);
    // The previous frame becomes the next one to write into, unless the paint pass is uploading it.
    if (directPublished_ && directPublished_.get() != directHeld_ && !directSpare_)
        directSpare_ = std::move(directPublished_);
    directPublished_ = std::move(buffer);
    ++directGeneration_;
}

void LiveViewController::applyImageFormat(const kelpix::image_descriptor& frame, bool useMemoryBuffers)
{
    if (sameFormat(frame, current_))
        return;
    if (collection_)
        collection_->reset();
    if (frame.format != 0) {
        auto collection =
            gpuFactory_ ? std::make_shared<BufferCollection>(gpuFactory_) : std::make_shared<BufferCollection>();
        collection->initialize(static_cast<int>(frame.width), static_cast<int>(frame.height), frame.stride,
                               static_cast<orvix::PixelFormat>(frame.format), useMemoryBuffers);
        collection_ = std::move(collection);
    }
    current_ = frame;
}

bool LiveViewController::readNewestBuffer(std::shared_ptr<orvix::IImageBuffer>& buffer)
{
    std::shared_ptr<BufferCollection> collection;
    {
        std::lock_guard lock(stateMutex_);
        if (directPublished_) {
            // The direct buffer wins while it exists, but an unchanged one is not uploaded again.
            if (directGeneration_ == uploadedGeneration_)
                return false;
            buffer = directPublished_;
            directHeld_ = buffer.get();
            uploadedGeneration_ = directGeneration_;
            lastReadDirect_ = true;
            return true;
        }
        collection = collection_;
    }
    lastReadDirect_ = false;
    if (collection && collection->read(buffer)) {
        readCollection_ = std::move(collection);
        return true;
    }
    return false;
}

void LiveViewController::releaseBuffer(std::shared_ptr<orvix::IImageBuffer> buffer)
{
    if (lastReadDirect_) {
        std::lock_guard lock(stateMutex_);
        if (directHeld_ == buffer.get())
            directHeld_ = nullptr;
        if (buffer != directPublished_ && !directSpare_ && directPublished_ &&
            buffer->width() == directPublished_->width() && buffer->height() == directPublished_->height() &&
            buffer->pixelFormat() == directPublished_->pixelFormat())
            directSpare_ = std::move(buffer);
        return;
    }
    // Back to the collection it came from; a replaced collection drops it.
    if (readCollection_)
        readCollection_->release(std::move(buffer));
    readCollection_.reset();
}

// ---------------------------------------------------------------------------------------------------------------
// Image frames

bool LiveViewController::needsTiling(orvix::Graphics& g, orvix::Vec2<float> size, int format)
{
    if (format >= 15 && format <= 31 && format != 23 && format != 29)
        return false;
    const int max = g.maxTextureSize();
    return static_cast<int>(size.x) > max || static_cast<int>(size.y) > max;
}

void LiveViewController::uploadBufferToFrame(std::shared_ptr<orvix::IImageBuffer> buffer)
{
    if (!buffer || buffer->pixelFormat() == 0)
        return;
    std::lock_guard lock(frameMutex_);
    const orvix::Vec2<float> size = buffer->size();
    if (!(size == frameSize_) || buffer->pixelFormat() != frameFormat_) {
        frames_[0].reset();
        frames_[1].reset();
        frameIndex_ = 0;
    }
    auto& slot = frames_[frameIndex_];
    if (!slot) {
        orvix::Graphics* g = view_ ? view_->graphics() : nullptr;
        if (!g)
            g = passGraphics_;
        if (!g)
            return;
        const int w = buffer->width();
        const int h = buffer->height();
        if (needsTiling(*g, size, buffer->pixelFormat()))
            slot = std::make_shared<TiledImageFrame>(*g, buffer->pixelFormat(), w, h);
        else
            slot = std::make_shared<FullImageFrame>(*g, buffer->pixelFormat(), w, h);
        const auto s = slot->size();
        frameSize_ = {static_cast<float>(s.x), static_cast<float>(s.y)};
        frameFormat_ = buffer->pixelFormat();
    }
    slot->upload(buffer.get());
    ++uploads_;
    // The frame just filled is the one shown; the other slot takes the next upload.
    shown_ = slot;
    frameIndex_ ^= 1u;
}

void LiveViewController::clearFrames()
{
    {
        std::lock_guard lock(frameMutex_);
        frames_[0].reset();
        frames_[1].reset();
        shown_.reset();
        frameIndex_ = 0;
        pan_ = {0, 0};
    }
    // The direct buffer's picture is uploaded again (a triggered camera may send nothing for a while).
    std::lock_guard lock(stateMutex_);
    uploadedGeneration_ = 0;
}

std::shared_ptr<IImageFrame> LiveViewController::shownFrame()
{
    std::lock_guard lock(frameMutex_);
    return shown_.lock();
}

void LiveViewController::drawCurrentFrame(orvix::Graphics& g, float x, float y, float sx, float sy, float rotation)
{
    std::lock_guard lock(frameMutex_);
    if (auto frame = shown_.lock())
        frame->draw(g, x, y, 0, 0, rotation, sx, sy);
}

// ---------------------------------------------------------------------------------------------------------------
// View geometry

orvix::Vec2<float> LiveViewController::viewSize() const
{
    return view_ ? view_->size() : orvix::Vec2<float>{0, 0};
}

orvix::Vec2<float> LiveViewController::rotatedImageSize() const
{
    if (rotation_ == 90.0f || rotation_ == 270.0f)
        return {frameSize_.y, frameSize_.x};
    return frameSize_;
}

void LiveViewController::setZoom(float zoom)
{
    if (!std::isfinite(zoom) || zoom <= 0.0f)
        return;
    zoom_ = zoom;
    requestRepaint();
    if (zoomIndicator_ && zoomIndicator_->style())
        zoomIndicator_->style()->opacity = 1.5f;
}

void LiveViewController::setZoomFactor(float zoom)
{
    if (!std::isfinite(zoom) || zoom <= 0.0f)
        return;
    setZoom(zoom);
    scale_ = zoom;
    clampPanOffset();
    refreshOverview();
    notifyViewChanged();
}

void LiveViewController::setZoomAndPan(float x, float y, float zoom)
{
    if (!std::isfinite(zoom) || zoom <= 0.0f || !std::isfinite(x) || !std::isfinite(y))
        return;
    setZoom(zoom);
    scale_ = zoom;
    pan_ = {x, y};
    clampPanOffset();
    refreshOverview();
    notifyViewChanged();
}

float LiveViewController::zoomIn()
{
    const auto v = viewSize();
    zoomCentre_ = {v.x / 2, v.y / 2};
    setZoom(nextZoomStep(1));
    clampPanOffset();
    refreshOverview();
    return zoom_;
}

float LiveViewController::zoomOut()
{
    const auto v = viewSize();
    zoomCentre_ = {v.x / 2, v.y / 2};
    setZoom(nextZoomStep(-1));
    clampPanOffset();
    refreshOverview();
    return zoom_;
}

float LiveViewController::nextZoomStep(int direction) const
{
    float base = powf(2.0f, floorf(log2f(zoom_)));
    int n = static_cast<int>(roundf((zoom_ / base - 1.0f) * 4.0f)) + direction;
    while (n >= 4) {
        base *= 2.0f;
        n -= 4;
    }
    while (n < 0) {
        base /= 2.0f;
        n += 4;
    }
    const float result = base * (1.0f + static_cast<float>(n) / 4.0f);
    if (result > 25.0f)
        return 25.0f;
    if (result < 0.05f)
        return 0.05f;
    return result;
}

void LiveViewController::setRotation(float angle)
{
    if (!std::isfinite(angle))
        return;
    rotation_ = std::fmod(angle + 360.0f, 360.0f);
    if (rotation_ < 0)
        rotation_ += 360.0f;
    notifyViewChanged();
}

float LiveViewController::rotateLeft()
{
    rotation_ -= 90.0f;
    if (rotation_ < 0.0f)
        rotation_ = 270.0f;
    notifyViewChanged();
    return rotation_;
}

float LiveViewController::rotateRight()
{
    rotation_ += 90.0f;
    if (rotation_ >= 360.0f)
        rotation_ = 0.0f;
    notifyViewChanged();
    return rotation_;
}

bool LiveViewController::toggleFlipHorizontal()
{
    flipH_ = !flipH_;
    notifyViewChanged();
    return flipH_;
}

bool LiveViewController::toggleFlipVertical()
{
    flipV_ = !flipV_;
    notifyViewChanged();
    return flipV_;
}

orvix::Vec2<float> ViewMapping::viewToImage(orvix::Vec2<float> p) const
{
    const auto r = rotatedSize;
    const auto v = viewSize;
    return {r.x / 2 + (p.x - v.x / 2) / scale - pan.x / scale, r.y / 2 + (p.y - v.y / 2) / scale - pan.y / scale};
}

orvix::Vec2<float> ViewMapping::imageToView(orvix::Vec2<float> q) const
{
    const auto r = rotatedSize;
    const auto v = viewSize;
    return {(q.x - (r.x / 2 - pan.x / scale)) * scale + v.x / 2, (q.y - (r.y / 2 - pan.y / scale)) * scale + v.y / 2};
}

void LiveViewController::clampPanOffset()
{
    const auto r = rotatedImageSize();
    if (!view_ || r.x == 0 || r.y == 0)
        return;
    const auto v = viewSize();
    const float s = scale_;
    float px = pan_.x;
    float py = pan_.y;
    const float left = pan_.x + v.x / 2 - r.x * s / 2;
    if (left > 0)
        px -= left;
    const float top = pan_.y + v.y / 2 - r.y * s / 2;
    if (top > 0)
        py -= top;
    const float right = pan_.x + v.x / 2 + r.x * s / 2;
    if (right < v.x)
        px += v.x - right;
    const float bottom = pan_.y + v.y / 2 + r.y * s / 2;
    if (bottom < v.y)
        py += v.y - bottom;
    if (r.x * s <= v.x)
        px = 0;
    if (r.y * s <= v.y)
        py = 0;
    if (px != 0 || py != 0)
        refreshOverview();
    pan_ = {px, py};
}

void LiveViewController::setScaleAt(orvix::Vec2<float> point, float scale)
{
    const auto q = viewToImage(point);
    scale_ = scale;
    const auto v = imageToView(q);
    pan_ = pan_ + (point - v);
    clampPanOffset();
}

void LiveViewController::notifyViewChanged()
{
    requestRepaint();
    if (viewChangedCallback)
        viewChangedCallback(this, zoom_, rotation_, flipH_, flipV_, pan_.x, pan_.y);
}

void LiveViewController::refreshOverview()
{
    const auto r = rotatedImageSize();
    const auto v = viewSize();
    if (r.x * scale_ > v.x || r.y * scale_ > v.y)
        overviewStamp_ = now();
}

bool LiveViewController::overviewVisible() const
{
    return now() - overviewStamp_ <= overviewDuration_;
}

orvix::Vec2<float> LiveViewController::imagePixelAt(orvix::Vec2<float> viewPoint) const
{
    const auto r = rotatedImageSize();
    const auto q = viewToImage(viewPoint);
    const int wr = static_cast<int>(r.x);
    const int hr = static_cast<int>(r.y);
    const int cx = std::clamp(static_cast<int>(q.x), 0, std::max(0, wr - 1));
    const int cy = std::clamp(static_cast<int>(q.y), 0, std::max(0, hr - 1));
    int x = cx;
    int y = cy;
    if (rotation_ == 90.0f) {
        x = cy;
        y = wr - 1 - cx;
    } else if (rotation_ == 180.0f) {
        x = wr - 1 - cx;
        y = hr - 1 - cy;
    } else if (rotation_ == 270.0f) {
        x = hr - 1 - cy;
        y = cx;
    }
    if (flipV_)
        y = static_cast<int>(frameSize_.y) - 1 - y;
    if (flipH_)
        x = static_cast<int>(frameSize_.x) - 1 - x;
    return {static_cast<float>(x), static_cast<float>(y)};
}

void LiveViewController::mapMouseToImage(orvix::MouseState state)
{
    const auto pixel = imagePixelAt({static_cast<float>(state.x), static_cast<float>(state.y)});
    if (pointerPositionCallback)
        pointerPositionCallback(this, pixel);
    notifyViewChanged();
}

void LiveViewController::drawOverview(orvix::Graphics& g)
{
    const int64_t t = now();
    int64_t age = t - overviewStamp_;
    const auto r = rotatedImageSize();
    const auto v = viewSize();
    const bool larger = r.x * scale_ > v.x || r.y * scale_ > v.y;
    if (view_ && view_->isPanning() && larger && age <= overviewDuration_) {
        overviewStamp_ = t;
        age = 0;
    }
    if (age > overviewDuration_ || r.x <= 0 || r.y <= 0)
        return;
    const float m = 256.0f / std::max(r.x, r.y);
    const float tw = m * r.x;
    const float th = m * r.y;
    g.pushTransform();
    g.translate(v.x - 16 - tw, 8.0f);
    g.setColorRGB(0, 122, 204);
    g.setAlpha(age <= 0 ? 1.0f : 1.0f - static_cast<float>(age) / static_cast<float>(overviewDuration_));
    g.fillRectF(0, 0, tw + 2, 2);
    g.fillRectF(0, 0, 2, th + 2);
    g.fillRectF(0, th + 2, tw + 4, 2);
    g.fillRectF(tw + 2, 0, 2, th + 4);
    g.setColorRGB(255, 255, 255);
    g.setFilterMode(orvix::FILTER_LINEAR);
    // The thumbnail is mirrored like the view, so the red rectangle marks what the view shows.
    drawCurrentFrame(g, tw / 2 + 2, th / 2 + 2, flipH_ ? -m : m, flipV_ ? -m : m, rotation_);
    orvix::Vec2<float> c[4] = {viewToImage({0, 0}), viewToImage({v.x, 0}), viewToImage({v.x, v.y}),
                               viewToImage({0, v.y})};
    c[0] = {std::max(c[0].x, 0.0f), std::max(c[0].y, 0.0f)};
    c[1] = {std::min(c[1].x, r.x), std::max(c[1].y, 0.0f)};
    c[2] = {std::min(c[2].x, r.x), std::min(c[2].y, r.y)};
    c[3] = {std::max(c[3].x, 0.0f), std::min(c[3].y, r.y)};
    g.setColorRGB(255, 0, 0);
    g.pushTransform();
    g.translate(2.0f, 2.0f);
    g.scale(m, m);
    for (int i = 0; i < 4; ++i)
        g.drawLine(c[i].x, c[i].y, c[(i + 1) % 4].x, c[(i + 1) % 4].y);
    g.popTransform();
    g.setColorRGB(255, 255, 255);
    g.setAlpha(1.0f);
    g.popTransform();
}

// ---------------------------------------------------------------------------------------------------------------
// Paint pass

void LiveViewController::paintFrame(IViewBase*, orvix::Graphics& g)
{
    if (!view_)
        return;
    passGraphics_ = &g;
    if (pending_.load()) {
        std::lock_guard lock(stateMutex_);
        const bool memory = needsTiling(
            g, {static_cast<float>(pendingDesc_.width), static_cast<float>(pendingDesc_.height)}, pendingDesc_.format);
        applyImageFormat(pendingDesc_, memory);
        pending_.store(false);
    }
    std::shared_ptr<orvix::IImageBuffer> buffer;
    if (readNewestBuffer(buffer)) {
        if (frameWaitCallback)
            frameWaitCallback(frameClockNs() - publishedNs_.load(std::memory_order_relaxed));
        try {
            buffer->unlock();
            uploadBufferToFrame(buffer);
        } catch (const std::exception& e) {
            spdlog::error("LiveViewController::paintFrame: {}", e.what());
        } catch (const char* text) {
            spdlog::error("LiveViewController::paintFrame: {}", text);
        }
        try {
            buffer->lock();
        } catch (...) {
            spdlog::error("LiveViewController::paintFrame: the display buffer cannot be mapped again");
        }
        releaseBuffer(std::move(buffer));
    }
    if (!noImage_.load()) {
        removeMessage(L"InvalidImageType");
        std::lock_guard lock(frameMutex_);
        if (auto frame = shown_.lock()) {
            const int format = frame->format();
            g.setFilterMode(rawFormat(format) || scale_ >= 2.0f ? orvix::FILTER_NEAREST : orvix::FILTER_LINEAR);
            g.setBlendMode(orvix::BLEND_NONE);
            const auto v = viewSize();
            frame->draw(g, v.x / 2, v.y / 2, pan_.x, pan_.y, rotation_, flipH_ ? -scale_ : scale_,
                        flipV_ ? -scale_ : scale_);
        }
    } else {
        showMessage(L"InvalidImageType", L"Unknown Pixel Format.");
    }
}

void LiveViewController::drawOverlays(IViewBase*, orvix::Graphics& g)
{
    if (!view_)
        return;
    const int64_t t = now();
    // At least one millisecond: two passes within the same millisecond must not divide by zero.
    const int64_t elapsed = lastPaintTick_ == 0 ? 16 : std::max<int64_t>(1, t - lastPaintTick_);
    lastPaintTick_ = t;
    retireLabels();
    if (overlayRenderCallback) {
        g.pushTransform();
        try {
            overlayRenderCallback(this, g);
        } catch (...) {
            g.popTransform();
            throw;
        }
        g.popTransform();
    }
    drawOverview(g);
    if (zoom_ != scale_) {
        const float step = std::max(112.0f / static_cast<float>(elapsed), 1.0f);
        setScaleAt(zoomCentre_, scale_ + (zoom_ - scale_) / step);
        if (std::fabs(zoom_ - scale_) < 0.0001f)
            setScaleAt(zoomCentre_, zoom_);
    }
    // While something moves or fades the next frame is wanted even without a new picture.
    if (zoom_ != scale_ || overviewVisible() || toastCount() > 0 ||
        (zoomIndicator_ && zoomIndicator_->style() && zoomIndicator_->style()->opacity > 0.0f))
        requestRepaint();
    if (!view_->gui())
        return;
    drawIndicator(g, elapsed);
    drawToasts(g);
    drawMessages(g);
}

void LiveViewController::drawIndicator(orvix::Graphics& g, int64_t elapsed)
{
    if (!zoomIndicator_) {
        zoomIndicator_ = orvix::create_control<orvix::Label>(view_->gui(), 0, 0, 128, 50, std::wstring(L"100%"));
        zoomIndicator_->set_visible(false);
        zoomIndicator_->set_autosize(false);
        zoomIndicator_->set_style(zoomIndicator_->style()->clone());
        zoomIndicator_->style()->opacity = 0.0f;
    }
    auto style = zoomIndicator_->style();
    if (!indicatorFont_) {
        indicatorFont_ = loadFont(g, static_cast<int>(20 * view_->pixelRatio()));
        style->font = indicatorFont_;
        style->border = {-2, -2, 2, 2};
        style->borderColor = view_->gui()->get_color("selected");
        zoomIndicator_->set_style(style);
    }
    style->opacity = std::max(0.0f, style->opacity - static_cast<float>(elapsed) / 1000.0f);
    if (style->opacity <= 0.0f)
        return;
    zoomIndicator_->set_text(std::to_wstring(static_cast<int>((zoom_ + 0.0005f) * 100.0f)) + L"%");
    const auto v = viewSize();
    const auto s = zoomIndicator_->size();
    zoomIndicator_->set_position(static_cast<int>(v.x) / 2 - s.x / 2, static_cast<int>(v.y) / 2 - s.y / 2);
    zoomIndicator_->draw(g);
}

void LiveViewController::drawToasts(orvix::Graphics& g)
{
    if (!toastLabel_) {
        toastLabel_ = orvix::create_control<orvix::Label>(view_->gui(), 0, 0, 256, 50, std::wstring(L"100%"));
        toastLabel_->set_visible(false);
        toastLabel_->multiline = true;
        toastLabel_->set_autosize(false);
        auto style = toastLabel_->style()->clone();
        style->padding = {-5, -5, 5, 5};
        toastLabel_->set_style(style);
        toastLabel_->set_text_alignment(8);
    }
    auto style = toastLabel_->style();
    if (!toastFont_) {
        toastFont_ = loadFont(g, static_cast<int>(14 * view_->pixelRatio()));
        style->font = toastFont_;
        style->border = {-2, -2, 2, 2};
        style->borderColor = view_->gui()->get_color("selected");
        toastLabel_->set_style(style);
    }
    std::vector<Toast> list;
    {
        std::lock_guard lock(toastMutex_);
        list = toasts_;
    }
    if (list.empty())
        return;
    const orvix::Insets in = style->insets();
    const int wrap = 256 - (in.x2 - in.x1);
    const auto v = viewSize();
    std::vector<int64_t> expired;
    int k = 0;
    for (const auto& toast : list) {
        std::vector<std::wstring> lines;
        orvix::Vec2<float> block{0, 0};
        if (toastFont_)
            block = toastFont_->layout_lines(g.driver(), toast.text, wrap, lines);
        const int width = static_cast<int>(block.x) + in.x2 - in.x1;
        const int height = static_cast<int>(block.y) + in.y2 - in.y1;
        const int64_t age = now() - toast.stamp;
        if (age > toastLifetime_) {
            toastSlide_ = static_cast<float>(toastSpacing_ + height);
            expired.push_back(toast.stamp);
            continue;
        }
        const float opacity =
            std::clamp(1.0f - static_cast<float>(age) / static_cast<float>(toastLifetime_), 0.0f, 1.0f);
        if (opacity != 0.0f) {
            toastLabel_->set_text(toast.text);
            style->opacity = opacity;
            toastLabel_->set_size({width, height});
            toastLabel_->set_position(static_cast<int>(v.x) - (static_cast<int>(toastSpacing_) + width),
                                      static_cast<int>(static_cast<float>(k * (toastSpacing_ + height)) + toastSlide_ +
                                                       static_cast<float>(toastSpacing_)));
            toastLabel_->draw(g);
        }
        ++k;
    }
    if (toastSlide_ > 0)
        toastSlide_ /= 1.5f;
    if (!expired.empty()) {
        std::lock_guard lock(toastMutex_);
        for (const int64_t stamp : expired) {
            const auto it =
                std::find_if(toasts_.begin(), toasts_.end(), [&](const Toast& t) { return t.stamp == stamp; });
            if (it != toasts_.end())
                toasts_.erase(it);
        }
    }
}

void LiveViewController::drawMessages(orvix::Graphics& g)
{
    std::vector<std::shared_ptr<orvix::Label>> labels;
    {
        std::lock_guard lock(messageMutex_);
        for (const auto& [key, label] : messages_)
            labels.push_back(label);
    }
    if (labels.empty())
        return;
    if (!messageFont_)
        messageFont_ = loadFont(g, static_cast<int>(14 * view_->pixelRatio()));
    const auto v = viewSize();
    int y = 0;
    for (const auto& label : labels) {
        auto style = label->style();
        style->font = messageFont_;
        style->margin = {};
        style->border = {0, 0, 0, 2};
        style->padding = {-4, -4, 4, 4};
        style->backgroundColor = {60, 183, 241, 255};
        style->skinColor = {60, 183, 241, 255};
        style->textcolor = {0, 0, 0, 255};
        label->set_style(style);
        label->set_text_alignment(7);
        label->set_visible(true);
        const orvix::Insets in = style->insets();
        std::vector<std::wstring> lines;
        orvix::Vec2<float> block{0, 0};
        if (messageFont_)
            block =
                messageFont_->layout_lines(g.driver(), label->text(), static_cast<int>(v.x) - (in.x2 - in.x1), lines);
        const int height = static_cast<int>(block.y) + in.y2 - in.y1;
        label->set_position(0, y);
        label->set_size({static_cast<int>(v.x), height});
        label->draw(g);
        y += label->size().y;
    }
}

void LiveViewController::showMessage(const std::wstring& key, std::wstring text)
{
    std::shared_ptr<orvix::Label> label;
    {
        std::lock_guard lock(messageMutex_);
        if (const auto it = messages_.find(key); it != messages_.end())
            label = it->second;
    }
    if (!label) {
        orvix::IGui* gui = view_ ? view_->gui() : nullptr;
        label = orvix::create_control<orvix::Label>(gui, 0, 0, 128, 50, std::wstring());
        label->set_visible(false);
        label->set_style(label->style() ? label->style()->clone() : std::make_shared<orvix::Style>());
        label->multiline = true;
        label->set_autosize(false);
        auto close = orvix::create_control<orvix::Button>(gui, 0, 0, 16, 16, std::wstring(L"X"),
                                                          std::static_pointer_cast<orvix::Control>(label));
        close->set_anchor(orvix::anchor_bits::right);
        std::lock_guard lock(messageMutex_);
        messages_[key] = label;
        anyMessage_.store(true);
    }
    label->set_text(text);
    requestRepaint();
}

void LiveViewController::removeMessage(const std::wstring& key)
{
    if (!anyMessage_.load())
        return;
    std::lock_guard lock(messageMutex_);
    const auto it = messages_.find(key);
    if (it == messages_.end())
        return;
    retired_.push_back(std::move(it->second));
    messages_.erase(it);
    anyMessage_.store(!messages_.empty());
    requestRepaint();
}

void LiveViewController::retireLabels()
{
    std::vector<std::shared_ptr<orvix::Label>> labels;
    {
        std::lock_guard lock(messageMutex_);
        labels.swap(retired_);
    }
    // Out of the gui tree, so that a removed banner takes no pointer input, and parted from its close button,
    // which would otherwise keep it alive.
    for (auto& label : labels)
        label->dispose();
}

std::vector<std::wstring> LiveViewController::messageKeys()
{
    std::lock_guard lock(messageMutex_);
    std::vector<std::wstring> keys;
    for (const auto& [key, label] : messages_)
        keys.push_back(key);
    return keys;
}

std::wstring LiveViewController::messageText(const std::wstring& key)
{
    std::lock_guard lock(messageMutex_);
    const auto it = messages_.find(key);
    return it == messages_.end() ? std::wstring() : it->second->text();
}

void LiveViewController::addToastMessage(const std::wstring& text)
{
    const int64_t t = now();
    std::lock_guard lock(toastMutex_);
    const size_t count = toasts_.size();
    const int64_t stamp = count >= 1 ? t + 500 * static_cast<int64_t>(count) : t + 500;
    if (count > 5)
        toasts_.erase(toasts_.begin());
    toasts_.push_back({text, stamp});
    requestRepaint();
}

size_t LiveViewController::toastCount()
{
    std::lock_guard lock(toastMutex_);
    return toasts_.size();
}

} // namespace app
