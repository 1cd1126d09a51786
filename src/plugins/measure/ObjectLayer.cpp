#include "plugins/measure/ObjectLayer.h"

#include "liveview_qt/QtGraphicsContext.h"
#include "liveview_qt/QtGraphicsDriver.h"
#include "orvix/Graphics.h"

#include <spdlog/spdlog.h>

#include <pthread.h>

#include <chrono>
#include <cmath>

namespace Measure {

OverlayRenderer::Target LayerView::target() const
{
    OverlayRenderer::Target t;
    t.map = [v = *this](Point p) { return v.map(p); };
    t.size = size;
    t.zoom = static_cast<float>(sx);
    t.pixelRatio = pixelRatio;
    t.mostCost = OverlayRenderer::noBound;
    return t;
}

LayerView LayerView::ofImage(int width, int height)
{
    LayerView v;
    v.size = {static_cast<float>(width), static_cast<float>(height)};
    return v;
}

ObjectLayer::ObjectLayer(std::function<void()> ready) : ready_(std::move(ready)) {}

ObjectLayer::~ObjectLayer()
{
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
        cancel_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void ObjectLayer::request(std::shared_ptr<const Scene> scene, std::uint64_t serial, const LayerView& view)
{
    {
        std::lock_guard lock(mutex_);
        if (askedView_ && *askedView_ == view && askedSerial_ == serial) {
            return;
        }
        askedSerial_ = serial;
        askedView_ = view;
        next_ = Job{std::move(scene), serial, view};
        cancel_ = true;
        if (!thread_.joinable()) {
            thread_ = std::thread([this] { run(); });
        }
    }
    wake_.notify_all();
}

void ObjectLayer::cancel()
{
    std::lock_guard lock(mutex_);
    next_.reset();
    askedView_.reset();
    cancel_ = true;
}

std::shared_ptr<const LayerPicture> ObjectLayer::latest() const
{
    std::lock_guard lock(mutex_);
    return latest_;
}

bool ObjectLayer::complete() const
{
    std::lock_guard lock(mutex_);
    return latest_ && askedView_ && latest_->scene == askedSerial_ && latest_->view == *askedView_;
}

void ObjectLayer::run()
{
    pthread_setname_np(pthread_self(), "measure-layer");
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return quit_ || next_.has_value(); });
            if (quit_) {
                return;
            }
            job = std::move(*next_);
            next_.reset();
            cancel_ = false;
        }
        try {
            auto picture = std::make_shared<LayerPicture>(draw(*job.scene, job.serial, job.view, &cancel_));
            job.scene.reset();
            if (picture->counts.cancelled) {
                continue;
            }
            {
                std::lock_guard lock(mutex_);
                latest_ = std::move(picture);
            }
            if (ready_) {
                ready_();
            }
        } catch (const std::exception& e) {
            spdlog::error("ObjectLayer::run() failed: {}", e.what());
        }
    }
}

LayerPicture ObjectLayer::draw(const Scene& scene, std::uint64_t serial, const LayerView& view,
                               const std::atomic<bool>* cancel)
{
    const auto start = std::chrono::steady_clock::now();
    LayerPicture picture;
    picture.scene = serial;
    picture.view = view;
    const int width = std::max(1, static_cast<int>(std::ceil(view.size.x)));
    const int height = std::max(1, static_cast<int>(std::ceil(view.size.y)));
    auto context = app::QtView::QtGraphicsContext::createTransparent(width, height);
    {
        auto driver = std::make_shared<app::QtView::QtGraphicsDriver>(context->painter(), QRect(0, 0, width, height),
                                                                      false);
        orvix::Graphics g(driver, context);
        g.reset();
        g.setBlendMode(orvix::BLEND_ALPHA);
        OverlayRenderer::Target target = view.target();
        target.cancel = cancel;
        // Only the objects: what is drawn over them (scale bar, hint) belongs to each frame.
        if (scene.calibrationOnly || scene.settings.showOverlay) {
            OverlayRenderer::drawObjects(g, scene, target);
        }
        picture.counts = OverlayRenderer::lastCounts();
        g.flush();
    }
    picture.pixels = context->takeImage().convertToFormat(QImage::Format_ARGB32);
    picture.drawMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return picture;
}

std::shared_ptr<const LayerPicture> FramePictures::of(const std::shared_ptr<const Scene>& scene, int width, int height)
{
    const LayerView view = LayerView::ofImage(width, height);
    std::lock_guard lock(mutex_);
    if (!last_ || last_->scene != scene->serial || !(last_->view == view)) {
        last_.reset();
        last_ = std::make_shared<LayerPicture>(ObjectLayer::draw(*scene, scene->serial, view));
    }
    return last_;
}

} // namespace Measure
