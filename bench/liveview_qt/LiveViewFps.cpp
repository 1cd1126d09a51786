// The measured run of the live view: virtual cameras stream into one OpenGL panel for a while; prints the frames
// each view showed per second, how long the shown pictures waited between their hand-over and the paint pass that
// drew them (median, 95th percentile, maximum and how many waited longer than a 60 Hz display's frame), how far
// apart the frames reached the display throttle (the camera's period with its jitter), the frames the panel drew
// and the processor time of the process.
//   liveview_fps [cameras=1] [PixelFormat=BGRa8] [seconds=10] [width=1920] [height=1080] [camera fps=60]
// Run it under X (xvfb-run); LV_MEM=1 hands frames over in memory buffers instead of pixel buffer objects, and
// LV_SYNTHETIC=1 replaces the cameras by threads that hand over one prepared frame at the camera frame rate (to
// measure the live view alone, when the virtual cameras cannot render that many frames). A camera that delivers
// less than 95 % of the rate asked for fails the run (exit code 2): its figures say nothing of such a camera.
#include "CameraFeed.h"

#include "liveview_qt/QLiveViewPanel.h"

#include "orvix/Services.h"
#include "orvix/glgraphics/Pixelbuffer.h"
#include "vyn/DeviceEnum.h"
#include "vyn/ImageBuffer.h"
#include "vyn/Library.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSurfaceFormat>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace {

// Hands one prepared frame to a controller at a steady rate from its own thread, as a camera thread would.
class SyntheticFeed {
public:
    SyntheticFeed(std::shared_ptr<app::LiveViewController> controller, int devices, bool bayer, int w, int h,
                  double fps, std::vector<int64_t>* arrivals)
        : controller_(std::move(controller))
    {
        const int bpp = bayer ? 1 : 4;
        pixels_.resize(size_t(w) * size_t(h) * size_t(bpp));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w * bpp; ++x)
                pixels_[size_t(y) * size_t(w * bpp) + size_t(x)] = uint8_t((x / bpp) * 255 / w ^ (y * 255 / h));
        frame_.format = bayer ? orvix::RGGB8 : orvix::RGB32;
        frame_.width = uint32_t(w);
        frame_.height = uint32_t(h);
        frame_.stride = uint32_t(w * bpp);
        frame_.data = pixels_.data();
        thread_ = std::thread([this, devices, fps, arrivals] {
            auto next = std::chrono::steady_clock::now();
            const auto period = std::chrono::nanoseconds(int64_t(1e9 / fps));
            while (!stop_) {
                arrivals->push_back(vyn::steadyTimeNs());
                controller_->setDisplayRateSetting(devices);
                controller_->updateImage(frame_, false);
                ++frames;
                next += period;
                std::this_thread::sleep_until(next);
            }
        });
    }
    ~SyntheticFeed()
    {
        stop_ = true;
        thread_.join();
    }
    std::atomic<uint64_t> frames{0};

private:
    std::shared_ptr<app::LiveViewController> controller_;
    std::vector<uint8_t> pixels_;
    kelpix::image_descriptor frame_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void runFor(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

} // namespace

int main(int argc, char** argv)
{
    const int cameras = argc > 1 ? std::atoi(argv[1]) : 1;
    const std::string format = argc > 2 ? argv[2] : "BGRa8";
    const int seconds = argc > 3 ? std::atoi(argv[3]) : 10;
    const int width = argc > 4 ? std::atoi(argv[4]) : 1920;
    const int height = argc > 5 ? std::atoi(argv[5]) : 1080;
    const double fps = argc > 6 ? std::atof(argv[6]) : 60.0;

    QSurfaceFormat surface;
    surface.setVersion(3, 3);
    surface.setSwapInterval(1);
    QSurfaceFormat::setDefaultFormat(surface);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts, true);
    QApplication app(argc, argv);
    const char* data = std::getenv("VANTREL_DATA_DIR");
    orvix::set_base_directory((data ? std::filesystem::path(data) : std::filesystem::path(VANTREL_DATA)).wstring());
    if (!vyn::initLibrary(vyn::InitLibraryConfig{}))
        return 1;
    lvtest::configureVirtualCameras(cameras, width, height);
    auto devices = vyn::DeviceEnum::enumerateDevices(vyn::Error::ignoreError());
    if (int(devices.size()) < cameras) {
        std::fprintf(stderr, "only %zu cameras\n", devices.size());
        return 1;
    }

    app::QLiveViewPanel panel;
    panel.resize(1280, 720);
    panel.show();
    struct View {
        std::shared_ptr<app::LiveView> view;
        std::shared_ptr<app::LiveViewController> controller;
        std::unique_ptr<lvtest::CameraFeed> feed;
        std::unique_ptr<SyntheticFeed> synthetic;
        std::shared_ptr<std::vector<int64_t>> waits = std::make_shared<std::vector<int64_t>>(); // GUI thread
        // When each frame reached the throttle; the frame thread's until its feed has stopped.
        std::shared_ptr<std::vector<int64_t>> arrivals = std::make_shared<std::vector<int64_t>>();
        size_t waitsFrom = 0;
        uint64_t delivered() const { return feed ? uint64_t(feed->frames) : uint64_t(synthetic->frames); }
    };
    const bool synthetic = std::getenv("LV_SYNTHETIC") != nullptr;
    std::vector<View> views;
    for (int i = 0; i < cameras; ++i) {
        View v;
        v.view = panel.createLiveView();
        v.view->setDeviceInfo(devices[size_t(i)]);
        v.controller = std::make_shared<app::LiveViewController>(v.view);
        v.controller->hideOverview();
        v.controller->frameWaitCallback = [waits = v.waits](int64_t ns) { waits->push_back(ns); };
        v.arrivals->reserve(size_t(fps * (seconds + 10)) + 1000);
        if (!std::getenv("LV_MEM"))
            v.controller->setGpuBufferFactory([](int w, int h, int pitch, orvix::PixelFormat f) {
                return std::make_shared<orvix::OpenGL::Pixelbuffer>(w, h, pitch, f);
            });
        panel.addLiveView(v.view);
        if (synthetic) {
            v.synthetic = std::make_unique<SyntheticFeed>(v.controller, cameras, format.rfind("Bayer", 0) == 0, width,
                                                          height, fps, v.arrivals.get());
            views.push_back(std::move(v));
            continue;
        }
        v.feed = std::make_unique<lvtest::CameraFeed>(v.controller, cameras);
        v.feed->arrivals = v.arrivals.get();
        if (!v.feed->start(devices[size_t(i)], format, width, height, fps)) {
            std::fprintf(stderr, "camera %d does not start\n", i);
            return 1;
        }
        views.push_back(std::move(v));
    }
    // Fit the pictures into their views, as the main controller does.
    runFor(1500);
    for (auto& v : views) {
        const auto s = v.view->size();
        v.controller->setZoomFactor(std::min(s.x / float(width), s.y / float(height)));
    }
    runFor(500);

    std::vector<uint64_t> frames0, uploads0, passed0;
    for (auto& v : views) {
        passed0.push_back(uint64_t(v.controller->throttle().shownCount));
        frames0.push_back(v.delivered());
        uploads0.push_back(v.controller->uploadCount());
        v.waitsFrom = v.waits->size();
    }
    const uint64_t drawn0 = panel.displayWindow()->framesDrawn();
    const double cpu0 = cpuSeconds();
    QElapsedTimer timer;
    timer.start();
    const int64_t from = vyn::steadyTimeNs();
    runFor(seconds * 1000);
    const int64_t until = vyn::steadyTimeNs();
    const double wall = double(timer.elapsed()) / 1000.0;
    const double cpu = cpuSeconds() - cpu0;
    const uint64_t drawn = panel.displayWindow()->framesDrawn() - drawn0;

    std::printf("%d %s %s %dx%d at %.0f fps, %.1f s\n", cameras, synthetic ? "synthetic feed(s)" : "camera(s)",
                format.c_str(), width, height, fps, wall);
    for (size_t i = 0; i < views.size(); ++i) {
        const double delivered = double(views[i].delivered() - frames0[i]) / wall;
        const double shown = double(views[i].controller->uploadCount() - uploads0[i]) / wall;
        const double passed = double(uint64_t(views[i].controller->throttle().shownCount) - passed0[i]) / wall;
        std::printf(
            "  view %zu: camera delivered %.1f fps, display throttle let %.1f fps through, view showed %.1f fps\n", i,
            delivered, passed, shown);
        std::vector<int64_t> waits(views[i].waits->begin() + std::ptrdiff_t(views[i].waitsFrom), views[i].waits->end());
        if (!waits.empty()) {
            std::sort(waits.begin(), waits.end());
            const auto ms = [](int64_t ns) { return double(ns) / 1e6; };
            const size_t late =
                size_t(std::count_if(waits.begin(), waits.end(), [](int64_t ns) { return ns > 16'700'000; }));
            std::printf(
                "    wait for the paint pass: median %.2f ms, p95 %.2f ms, max %.2f ms; %zu of %zu over 16.7 ms\n",
                ms(waits[waits.size() / 2]), ms(waits[waits.size() * 95 / 100]), ms(waits.back()), late, waits.size());
        }
    }
    // A camera short of the rate asked for says nothing of a camera of that rate: the run fails.
    int status = 0;
    for (size_t i = 0; i < views.size() && !synthetic; ++i) {
        const double delivered = double(views[i].delivered() - frames0[i]) / wall;
        if (delivered < 0.95 * fps) {
            std::printf("  FAILED: camera %zu delivered %.1f frames/s, not the %.0f asked for\n", i, delivered, fps);
            status = 2;
        }
    }
    std::printf("  panel drew %.1f frames/s\n", double(drawn) / wall);
    std::printf("  process CPU %.2f s in %.2f s: %.0f%% of one core\n", cpu, wall, 100.0 * cpu / wall);
    for (auto& v : views) {
        v.feed.reset();
        v.synthetic.reset();
    }
    for (size_t i = 0; i < views.size(); ++i) {
        std::vector<int64_t> gaps;
        const auto& at = *views[i].arrivals;
        for (size_t k = 1; k < at.size(); ++k)
            if (at[k - 1] >= from && at[k] <= until)
                gaps.push_back(at[k] - at[k - 1]);
        if (gaps.empty())
            continue;
        std::sort(gaps.begin(), gaps.end());
        const auto ms = [&](size_t permille) { return double(gaps[(gaps.size() - 1) * permille / 1000]) / 1e6; };
        std::printf("  view %zu: frames reached the throttle %.2f ms apart (median), 1%% within %.2f ms, 5%% within "
                    "%.2f ms, 95%% within %.2f ms, 99%% within %.2f ms\n",
                    i, ms(500), ms(10), ms(50), ms(950), ms(990));
    }
    for (auto& v : views)
        panel.removeLiveView(v.view);
    views.clear();
    return status;
}
