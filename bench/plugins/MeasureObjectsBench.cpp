// 100000 measurement objects through the program's own path: loading an objects file into the workspace as
// Measure > Load Objects does, the first frame after it (every label's text built and measured), a frame again,
// and closing the plug-in that holds them, as closing the camera or the program does. Frames are drawn as the
// plug-in draws them, for a 1920 x 1080 picture at fit in a 1920 x 1080 view: on the live view's OpenGL driver,
// and with QPainter into a saved or recorded 1920 x 1080 frame (the scene the live view published). The files are
// hand-made (records with their points only): a grid of lines, circles of huge radius, 100 polygons of 10000
// points; and, for the load, the lines as the program writes them itself (indented, with relative points and
// each object's appearance); loadSteps times the load's steps one by one (reading and checking the file, parsing its
// records, building the objects on the load's threads). A live-view frame of many objects draws the last picture of the object layer, whose
// thread draws the objects (layerPicture, with the objects in view and those showing); sceneBuild is what the GUI
// thread spends when the objects or the view changed. A file of a million objects is timed until the load refuses
// it.
//   xvfb-run -a -s "-screen 0 1920x1080x24 +extension GLX" build/bench/measure_objects_bench
#include "plugins/measure/HandMadeObjects.h"
#include "plugins/measure/PluginHost.h"

#include "support/GlLiveViewSurface.h"

#include "helper/FileUtil.h"
#include "helper/TextUtil.h"
#include "plugins/measure/ObjectLayer.h"
#include "plugins/measure/ObjectsFileLimits.h"
#include "liveview_qt/QtGraphicsContext.h"
#include "liveview_qt/QtGraphicsDriver.h"
#include "orvix/Graphics.h"

#include <QApplication>
#include <QSurfaceFormat>
#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <condition_variable>
#include <mutex>

namespace fs = std::filesystem;
using measuretest::HandMade;

namespace {

constexpr int kObjects = 100000;
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

fs::path folder()
{
    static const fs::path path = [] {
        const fs::path p = fs::temp_directory_path() / ("measure_objects_bench-" + std::to_string(::getpid()));
        fs::create_directories(p);
        return p;
    }();
    return path;
}

// The kinds of hand-made file, and 4 for the lines as the program writes them.
constexpr int kWritten = 4;

std::unique_ptr<measuretest::Host> loadedHost(int kind);

const fs::path& objectsFile(int kind)
{
    static std::map<int, fs::path> files;
    auto it = files.find(kind);
    if (it != files.end()) {
        return it->second;
    }
    fs::path file;
    if (kind == kWritten) {
        file = folder() / "written.tvko";
        auto host = loadedHost(int(HandMade::Lines));
        host->workspace->writeObjectsFile(file.wstring());
    } else {
        file = folder() / (std::string(measuretest::name(HandMade(kind))) + ".tvko");
        measuretest::writeHandMade(file, HandMade(kind), kObjects, kWidth, kHeight);
    }
    return files.emplace(kind, file).first->second;
}

std::unique_ptr<measuretest::Host> emptyHost()
{
    return std::make_unique<measuretest::Host>(kWidth, kHeight, float(kWidth), float(kHeight));
}

std::unique_ptr<measuretest::Host> loadedHost(int kind)
{
    auto host = emptyHost();
    const std::string error = host->workspace->readObjectsFile(helper::toUtf8(objectsFile(kind).wstring()));
    if (!error.empty()) {
        throw std::runtime_error("the file did not load: " + error);
    }
    return host;
}

// One live-view frame of the host's device on the OpenGL driver.
void liveFrame(measuretest::Host& host)
{
    benchsupport::GlLiveViewSurface::shared(kWidth, kHeight).render(
        [&](orvix::Graphics& g) { host.plugin->render(host.view.get(), host.context.device->deviceInfo(), g); });
}

// A thread of frames of its own, as the recording's is: run runs a task there and returns when it is done.
class FrameThread {
public:
    FrameThread()
        : thread_([this] {
              std::unique_lock lock(mutex_);
              for (;;) {
                  changed_.wait(lock, [this] { return task_ || quit_; });
                  if (quit_) {
                      return;
                  }
                  task_();
                  task_ = nullptr;
                  changed_.notify_all();
              }
          })
    {
    }
    ~FrameThread()
    {
        {
            std::lock_guard lock(mutex_);
            quit_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    void run(std::function<void()> task)
    {
        std::unique_lock lock(mutex_);
        task_ = std::move(task);
        changed_.notify_all();
        changed_.wait(lock, [this] { return !task_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::function<void()> task_;
    bool quit_ = false;
    std::thread thread_;
};

// One saved or recorded frame: QPainter over a 1920 x 1080 RGB frame, as the program draws overlays into frames, on
// the frame thread (a new one, which has drawn no frame before, when first).
void savedFrame(measuretest::Host& host, bool first)
{
    static std::unique_ptr<FrameThread> frames;
    if (first || !frames) {
        frames.reset();
        frames = std::make_unique<FrameThread>();
    }
    frames->run([&host] {
        thread_local std::vector<std::uint8_t> pixels(std::size_t(kWidth) * kHeight * 3, 0x80);
        auto context = app::QtView::QtGraphicsContext::createForPixmap(nullptr, pixels.data(), kWidth, kHeight,
                                                                       kWidth * 3, orvix::RGB24, true);
        auto driver =
            std::make_shared<app::QtView::QtGraphicsDriver>(context->painter(), QRect(0, 0, kWidth, kHeight), true);
        driver->holdPainterOwner(context);
        orvix::Graphics g(driver, context);
        host.plugin->render(nullptr, host.context.device->deviceInfo(), g);
    });
}

// Loads the file into a new workspace at every step, timing the load alone; refused: whether the load must refuse it.
void timeLoads(benchmark::State& state, const std::string& path, bool refused)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto host = emptyHost();
        state.ResumeTiming();
        if (host->workspace->readObjectsFile(path).empty() == refused) {
            state.SkipWithError(refused ? "the file loaded" : "the file did not load");
        }
        state.PauseTiming();
        host.reset();
        state.ResumeTiming();
    }
}

void loadObjects(benchmark::State& state)
{
    const int kind = int(state.range(0));
    const std::string path = helper::toUtf8(objectsFile(kind).wstring());
    state.SetLabel((kind == kWritten ? std::string("written") : measuretest::name(HandMade(kind))) + ", " +
                   std::to_string(fs::file_size(path) >> 20) + " MiB");
    timeLoads(state, path, false);
}
BENCHMARK(loadObjects)->ArgName("kind")->DenseRange(0, 4)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// The load's steps one by one, as the load takes them away from the GUI thread (loadObjects is the whole load, with
// the hand-over to the workspace): reading and checking the file, parsing it into records, and building the
// objects on the load's threads; each step's mean in ms as a counter, the three together as the time.
void loadSteps(benchmark::State& state)
{
    const int kind = int(state.range(0));
    const fs::path& path = objectsFile(kind);
    using Clock = std::chrono::steady_clock;
    const auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    double readMs = 0, parseMs = 0, buildMs = 0;
    for (auto _ : state) {
        auto host = emptyHost();
        const auto t0 = Clock::now();
        const std::string text =
            helper::readStoredFile(path, helper::maxObjectsFileBytes, helper::maxObjectsFileValues);
        const auto t1 = Clock::now();
        Measure::ObjectsDocument document = Measure::readObjectsDocument(text);
        const auto t2 = Clock::now();
        if (document.tree) {
            state.SkipWithError("the file was not read as records");
            break;
        }
        Measure::BuiltObjects built = Measure::buildObjects(host->workspace.get(), document.records,
                                                            {float(kWidth), float(kHeight)},
                                                            Measure::Appearance::fromSettings());
        const auto t3 = Clock::now();
        state.SetIterationTime(std::chrono::duration<double>(t3 - t0).count());
        readMs += ms(t1 - t0);
        parseMs += ms(t2 - t1);
        buildMs += ms(t3 - t2);
    }
    const double n = double(state.iterations());
    state.counters["read_check_ms"] = readMs / n;
    state.counters["parse_ms"] = parseMs / n;
    state.counters["build_ms"] = buildMs / n;
    state.SetLabel(kind == kWritten ? std::string("written") : measuretest::name(HandMade(kind)));
}
BENCHMARK(loadSteps)->ArgName("kind")->DenseRange(0, 4)->Iterations(2)->Unit(benchmark::kMillisecond)->UseManualTime();

// A hand-made file of a million lines, ten times what a file may hold: the time until the load refuses it.
void refuseObjects(benchmark::State& state)
{
    const fs::path file = folder() / "million.tvko";
    measuretest::writeHandMade(file, HandMade::Lines, 10 * kObjects, kWidth, kHeight);
    const std::string path = helper::toUtf8(file.wstring());
    state.SetLabel("lines, " + std::to_string(fs::file_size(file) >> 20) + " MiB");
    timeLoads(state, path, true);
    fs::remove(file);
}
BENCHMARK(refuseObjects)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// The frame after the load, then a frame again; range(1): 0 the live view, 1 a saved frame.
void frame(benchmark::State& state, bool first)
{
    const int kind = int(state.range(0));
    const bool saved = state.range(1) != 0;
    // The view's window and context are made before the first frame timed, as the program's are.
    benchsupport::GlLiveViewSurface::shared(kWidth, kHeight).render([](orvix::Graphics&) {});
    std::unique_ptr<measuretest::Host> host = first ? nullptr : loadedHost(kind);
    if (host) {
        liveFrame(*host);
    }
    for (auto _ : state) {
        if (first) {
            state.PauseTiming();
            host.reset();
            host = loadedHost(kind);
            if (saved) {
                liveFrame(*host); // the live view has drawn and published the scene when a frame is saved
            }
            state.ResumeTiming();
        }
        saved ? savedFrame(*host, first) : liveFrame(*host);
    }
    state.SetLabel(std::string(measuretest::name(HandMade(kind))) + (saved ? ", saved frame" : ", live view"));
}
void firstPaint(benchmark::State& state)
{
    frame(state, true);
}
void repaint(benchmark::State& state)
{
    frame(state, false);
}
BENCHMARK(firstPaint)
    ->ArgNames({"kind", "saved"})
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1}})
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(repaint)
    ->ArgNames({"kind", "saved"})
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1}})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Closing the camera or the program with the objects loaded and drawn once.
void closeWithObjects(benchmark::State& state)
{
    const int kind = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto host = loadedHost(kind);
        liveFrame(*host);
        state.ResumeTiming();
        host.reset();
    }
    state.SetLabel(measuretest::name(HandMade(kind)));
}
BENCHMARK(closeWithObjects)
    ->ArgName("kind")
    ->DenseRange(0, 3)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();


// What a frame of the object layer spends on the GUI thread when the objects or the view changed: every label laid
// out for the view and the scene of all objects built and published for the layer's thread.
void sceneBuild(benchmark::State& state)
{
    const int kind = int(state.range(0));
    auto host = loadedHost(kind);
    liveFrame(*host);
    auto& ws = *host->workspace;
    benchsupport::GlLiveViewSurface::shared(kWidth, kHeight).render([&](orvix::Graphics& g) {
        const auto measure = [&](const std::wstring& t) { return Measure::OverlayRenderer::labelSize(g, t, 13); };
        ws.layoutLabels(measure, 13, 0);
        ws.buildScene(false, 0);
        ws.publishScene();
        for (auto _ : state) {
            // Another label place for every object, as after a zoom step.
            ws.layoutLabels(measure, 13, 0);
            const auto& sc = ws.buildScene(false, 0);
            benchmark::DoNotOptimize(sc.objects.size());
            ws.publishScene();
        }
    });
}
BENCHMARK(sceneBuild)->ArgName("kind")->DenseRange(0, 3)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

// The layer's own thread: the picture of all objects of the published scene for the 1920 x 1080 view at fit, and
// zoomed in eight times on the picture's middle. Reports the objects in the view and those that show.
void layerPicture(benchmark::State& state)
{
    const int kind = int(state.range(0));
    const float zoom = float(state.range(1));
    auto host = loadedHost(kind);
    host->context.controller->setZoomAndPan(0, 0, zoom);
    liveFrame(*host);
    const auto scene = host->workspace->sharedScene();
    Measure::LayerView view;
    const Measure::Point o = host->workspace->imageToView({0, 0}), e = host->workspace->imageToView({1, 1});
    view = {o.x, o.y, double(e.x) - o.x, double(e.y) - o.y, {float(kWidth), float(kHeight)}, 1.0f};
    Measure::LayerPicture picture;
    for (auto _ : state) {
        picture = Measure::ObjectLayer::draw(*scene, scene->serial, view);
    }
    state.counters["in_view"] = double(picture.counts.inView);
    state.counters["showing"] = double(picture.counts.drawn);
    state.counters["left_out"] = double(picture.counts.leftOut);
    state.SetLabel(measuretest::name(HandMade(kind)));
}
BENCHMARK(layerPicture)
    ->ArgNames({"kind", "zoom"})
    ->ArgsProduct({{0, 1, 2, 3}, {1, 8}})
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QSurfaceFormat format;
    format.setVersion(3, 3);
    format.setProfile(QSurfaceFormat::CoreProfile);
    QSurfaceFormat::setDefaultFormat(format);
    QApplication application(argc, argv); // the live view's OpenGL widget, and QPainter on saved frames
    spdlog::set_level(spdlog::level::off);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fs::remove_all(folder());
    return 0;
}
