#include "plugins/measure/ObjectLayer.h"

#include "liveview_qt/QtGraphicsContext.h"
#include "liveview_qt/QtGraphicsDriver.h"
#include "orvix/Graphics.h"
#include "orvix/GraphicsDriver.h"

#include <spdlog/spdlog.h>

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <stdexcept>
#include <vector>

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

namespace {

// A band of a picture's rows drawn by one thread; a picture gives its threads twice as many bands as there are
// threads, pulled in turn, so that a band where few objects lie does not leave a thread idle.
constexpr int kMinBandRows = 64;
constexpr int kMostDrawingThreads = 4;

// The threads a picture is drawn by: the cores this process may run on but one, which the GUI thread keeps for the
// frames, up to four.
int drawingThreads()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) != 0) {
        return 1;
    }
    return std::clamp(CPU_COUNT(&set) - 1, 1, kMostDrawingThreads);
}

// Draws the objects of a band of rows of the picture (ARGB32 premultiplied): the view's map moved up by the band's
// top, the band as the target. Unpremultiplies the band's pixels once drawn.
void drawBand(uchar* bits, int width, qsizetype stride, int top, int rows, const Scene& scene, const LayerView& view,
              const std::atomic<bool>* cancel, OverlayRenderer::Counts& counts, std::vector<std::uint8_t>& reach)
{
    uchar* const first = bits + top * stride;
    {
        // The only picture over the band's rows: one more would have the painter paint into a copy.
        auto context = app::QtView::QtGraphicsContext::createOver(
            QImage(first, width, rows, stride, QImage::Format_ARGB32_Premultiplied));
        auto driver =
            std::make_shared<app::QtView::QtGraphicsDriver>(context->painter(), QRect(0, 0, width, rows), false);
        orvix::Graphics g(driver, context);
        g.reset();
        g.setBlendMode(orvix::BLEND_ALPHA);
        OverlayRenderer::Target target = view.target();
        target.map = [v = view, top](Point p) {
            return Point{float(v.ox + p.x * v.sx), float(v.oy - top + p.y * v.sy)};
        };
        target.size = {view.size.x, static_cast<float>(rows)};
        target.cancel = cancel;
        OverlayRenderer::drawObjects(g, scene, target);
        counts = OverlayRenderer::lastCounts();
        reach = OverlayRenderer::lastReach();
        g.flush();
    }
    // The picture is shown and composed not premultiplied.
    for (int y = 0; y < rows; ++y) {
        auto* row = reinterpret_cast<QRgb*>(first + y * stride);
        for (int x = 0; x < width; ++x) {
            const QRgb p = row[x];
            const int a = qAlpha(p);
            if (a != 0 && a != 255) {
                row[x] = qUnpremultiply(p);
            }
        }
    }
}

} // namespace

LayerPicture ObjectLayer::draw(const Scene& scene, std::uint64_t serial, const LayerView& view,
                               const std::atomic<bool>* cancel)
{
    const auto start = std::chrono::steady_clock::now();
    LayerPicture picture;
    picture.scene = serial;
    picture.view = view;
    const int width = std::max(1, static_cast<int>(std::ceil(view.size.x)));
    const int height = std::max(1, static_cast<int>(std::ceil(view.size.y)));
    QImage whole(width, height, QImage::Format_ARGB32_Premultiplied);
    if (whole.isNull()) {
        throw std::runtime_error("ObjectLayer: no memory for a picture of that size.");
    }
    whole.fill(Qt::transparent);
    // Only the objects: what is drawn over them (scale bar, hint) belongs to each frame.
    picture.counts.objects = scene.objects.size();
    if (scene.calibrationOnly || scene.settings.showOverlay) {
        const int threads = std::min(drawingThreads(), std::max(1, height / kMinBandRows));
        const int bands = threads == 1 ? 1 : std::min(2 * threads, std::max(1, height / kMinBandRows));
        struct Band {
            OverlayRenderer::Counts counts;
            std::vector<std::uint8_t> reach;
            std::exception_ptr failure;
        };
        std::vector<Band> done(static_cast<std::size_t>(bands));
        std::atomic<int> next{0};
        uchar* const bits = whole.bits();
        const auto work = [&] {
            for (int b; (b = next.fetch_add(1)) < bands;) {
                const int top = height * b / bands, bottom = height * (b + 1) / bands;
                try {
                    drawBand(bits, width, whole.bytesPerLine(), top, bottom - top, scene, view, cancel, done[b].counts,
                             done[b].reach);
                } catch (...) {
                    done[b].failure = std::current_exception();
                }
            }
        };
        std::vector<std::thread> helpers;
        for (int t = 1; t < threads; ++t) {
            helpers.emplace_back([&] {
                pthread_setname_np(pthread_self(), "measure-band");
                work();
            });
        }
        work();
        for (auto& helper : helpers) {
            helper.join();
        }
        // An object that several bands meet counts once.
        std::vector<std::uint8_t> reach(scene.objects.size(), 0);
        for (const Band& band : done) {
            if (band.failure) {
                std::rethrow_exception(band.failure);
            }
            picture.counts.leftOut = std::max(picture.counts.leftOut, band.counts.leftOut);
            picture.counts.cancelled = picture.counts.cancelled || band.counts.cancelled;
            for (std::size_t i = 0; i < std::min(reach.size(), band.reach.size()); ++i) {
                reach[i] |= band.reach[i];
            }
        }
        for (const std::uint8_t r : reach) {
            picture.counts.inView += (r & OverlayRenderer::reachesTarget) ? 1 : 0;
            picture.counts.drawn += (r & OverlayRenderer::reachShows) ? 1 : 0;
        }
    }
    // A cancel seen while the objects were drawn, after their plan, leaves the picture short of them as well.
    if (cancel && cancel->load()) {
        picture.counts.cancelled = true;
    }
    whole.reinterpretAsFormat(QImage::Format_ARGB32);
    picture.pixels = std::move(whole);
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

std::shared_ptr<orvix::Image> FramePictures::imageOf(const std::shared_ptr<const LayerPicture>& picture,
                                                     orvix::Graphics& g)
{
    const void* kind = g.driver() ? g.driver()->sharedImageKind() : nullptr;
    std::lock_guard lock(imageMutex_);
    Uploaded& u = uploaded_;
    if (u.image && u.picture == picture && u.kind == kind && (kind != nullptr || u.graphics == g.serial())) {
        return u.image;
    }
    const QImage& pixels = picture->pixels;
    u = {};
    u.image = g.createImage(pixels.width(), pixels.height(), orvix::RGB32, orvix::TX_TEXTURE);
    if (u.image) {
        u.image->upload(pixels.constBits(), pixels.width(), pixels.height(), static_cast<int>(pixels.bytesPerLine()),
                        orvix::RGB32, 0);
        u.image->setOffset(0, 0);
        u.picture = picture;
        u.kind = kind;
        u.graphics = g.serial();
    }
    return u.image;
}

} // namespace Measure
