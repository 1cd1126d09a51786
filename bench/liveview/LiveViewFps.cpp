// The measured run of the live view: virtual cameras stream into one OpenGL panel for a while; prints the frames
// each view showed per second, the frames the panel drew and the processor time of the process.
//   liveview_fps [cameras=1] [PixelFormat=BGRa8] [seconds=10] [width=1920] [height=1080] [camera fps=60]
// Run it under X (xvfb-run); LV_MEM=1 hands frames over in memory buffers instead of pixel buffer objects.
#include "CameraFeed.h"

#include "liveview/QLiveViewPanel.h"

#include "orvix/Services.h"
#include "orvix/glgraphics/Pixelbuffer.h"
#include "vyn/DeviceEnum.h"
#include "vyn/Library.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSurfaceFormat>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace {

// User and system time of all threads of the process, so the difference over a period can exceed
// the wall time when several cores work.
double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Keeps the GUI thread handling events for the given time, which painting the panel depends on; a
// plain sleep would stop it. The time is checked between passes, so the wait can run a little
// over.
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
    // Arguments count by position, so setting the seconds means giving cameras and format too.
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
    // The sharing attribute has to be set before the QApplication is constructed to take effect.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts, true);
    QApplication app(argc, argv);
    const char* data = std::getenv("VANTREL_DATA_DIR");
    // The environment variable takes precedence over the path compiled in as VANTREL_DATA.
    orvix::set_base_directory((data ? std::filesystem::path(data) : std::filesystem::path(VANTREL_DATA)).wstring());
    if (!vyn::initLibrary(vyn::InitLibraryConfig{}))
        return 1;
    lvtest::configureVirtualCameras(cameras, width, height);
    auto devices = vyn::DeviceEnum::enumerateDevices(vyn::Error::ignoreError());
    // More devices than asked for are fine: the first ones are used, one per view.
    if (int(devices.size()) < cameras) {
        std::fprintf(stderr, "only %zu cameras\n", devices.size());
        return 1;
    }

    app::QLiveViewPanel panel;
    panel.resize(1280, 720);
    panel.show();
    struct View {
        std::shared_ptr<app::QtLiveView> view;
        std::shared_ptr<app::LiveViewController> controller;
        std::unique_ptr<lvtest::CameraFeed> feed;
    };
    std::vector<View> views;
    for (int i = 0; i < cameras; ++i) {
        View v;
        v.view = panel.createLiveView();
        v.view->setDeviceInfo(devices[size_t(i)]);
        v.controller = std::make_shared<app::LiveViewController>(v.view);
        v.controller->hideOverview();
        if (!std::getenv("LV_MEM"))
            v.controller->setGpuBufferFactory([](int w, int h, int pitch, orvix::PixelFormat f) {
                return std::make_shared<orvix::OpenGL::Pixelbuffer>(w, h, pitch, f);
            });
        panel.addLiveView(v.view);
        // The feed starts last, after the buffer factory is set and the view is in the panel, so
        // even its first frame finds both in place.
        v.feed = std::make_unique<lvtest::CameraFeed>(v.controller, cameras);
        if (!v.feed->start(devices[size_t(i)], format, width, height, fps)) {
            std::fprintf(stderr, "camera %d does not start\n", i);
            return 1;
        }
        views.push_back(std::move(v));
    }
    // Fit the pictures into their views, as the main controller does.
    runFor(1500);
    for (auto& v : views) {
        // The smaller ratio shows the whole picture: a 640 x 720 view of a 1920 x 1080 frame gives
        // min(0.333, 0.667), so 0.333.
        const auto s = v.view->size();
        v.controller->setZoomFactor(std::min(s.x / float(width), s.y / float(height)));
    }
    runFor(500);

    // The counters have run since the feeds started. These starting values are subtracted later,
    // so set-up and settling stay out of the rates.
    std::vector<uint64_t> frames0, uploads0;
    for (auto& v : views) {
        frames0.push_back(v.feed->frames);
        uploads0.push_back(v.controller->uploadCount());
    }
    const uint64_t drawn0 = panel.displayWindow()->framesDrawn();
    const double cpu0 = cpuSeconds();
    QElapsedTimer timer;
    timer.start();
    runFor(seconds * 1000);
    // Rates use the time really elapsed, not the seconds asked for, as runFor can overrun.
    const double wall = double(timer.elapsed()) / 1000.0;
    const double cpu = cpuSeconds() - cpu0;
    const uint64_t drawn = panel.displayWindow()->framesDrawn() - drawn0;

    std::printf("%d camera(s) %s %dx%d at %.0f fps, %.1f s\n", cameras, format.c_str(), width, height, fps, wall);
    for (size_t i = 0; i < views.size(); ++i) {
        const double delivered = double(views[i].feed->frames - frames0[i]) / wall;
        const double shown = double(views[i].controller->uploadCount() - uploads0[i]) / wall;
        std::printf("  view %zu: camera delivered %.1f fps, view showed %.1f fps\n", i, delivered, shown);
    }
    std::printf("  panel drew %.1f frames/s\n", double(drawn) / wall);
    // 100% is one core fully used: 25 s of processor time in 10 s print as 250%.
    std::printf("  process CPU %.2f s in %.2f s: %.0f%% of one core\n", cpu, wall, 100.0 * cpu / wall);
    // All feeds are destroyed before the first view leaves the panel, and the views are released
    // while panel and application still exist.
    for (auto& v : views)
        v.feed.reset();
    for (auto& v : views)
        panel.removeLiveView(v.view);
    views.clear();
    return 0;
}
