// One frame of each hostile drawing script, and of the ordinary scripts that draw much, on the two kinds of target
// the overlays draw on, at three frame sizes (1080p, 12 MP, 20 MP): a saved or recorded frame of that size
// (QPainter over the frame's RGB24 pixels, drawImage drawing that frame) and the 1080p live view showing a camera's
// Bayer picture of that size (OpenGL, drawImage drawing the live picture). Each run is one onRender; the counters
// give the frame's wall time, the script thread's processor time, the processor time of the whole process (with the
// GL driver's and Qt's helper threads) up to the end of the GPU's work, what the drawing was charged, and whether
// the script was stopped by its time limit.
// OrdinaryOverlay draws the ordinary dimming overlay (a translucent fill, four dimming rectangles, two lines of
// text; as one script or two) on 12 and 20 MP saved or recorded frames of each layout: what its scripts are
// charged against the frame's limit, beside the process's processor time.
// TenCopies runs ten copies of a script that keeps just under its own limit through one script manager, frame
// after frame on the live view, while another thread asks the GUI thread every 10 ms to answer: the longest wait
// for an answer, and the frame's processor time.
//   xvfb-run -a -s "-screen 0 1920x1080x24 +extension GLX" build/bench/hostile_drawing_bench
//   ... build/bench/hostile_drawing_bench --benchmark_filter=OrdinaryOverlay
#include "plugins/overlay/HostileDrawing.h"

#include "liveview/ImageFrame.h"
#include "liveview_qt/QtGraphicsContext.h"
#include "liveview_qt/QtGraphicsDriver.h"
#include "orvix/Graphics.h"
#include "orvix/Pixmap.h"
#include "orvix/Services.h"
#include "orvix/glgraphics/glGraphics.h"
#include "plugins/overlay/ScriptAppInterface.h"
#include "script/LuaScript.h"
#include "script/ScriptFolderWatcher.h"
#include "script/ScriptManager.h"
#include "script/ScriptState.h"

#include <QApplication>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLWidget>
#include <QSurfaceFormat>
#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kViewWidth = 1920;
constexpr int kViewHeight = 1080;

struct FrameSize {
    const char* name;
    int width, height;
};
const FrameSize kSizes[] = {{"1080p", 1920, 1080}, {"12MP", 4000, 3000}, {"20MP", 5472, 3648}};

double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

double processCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

// A user folder of the run's own for the scripts.
fs::path scriptsFolder()
{
    static const fs::path folder = [] {
        const fs::path home = fs::temp_directory_path() / ("vantrel-hostile-bench-" + std::to_string(::getpid()));
        fs::create_directories(home / ".config");
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
        orvix::set_base_directory(fs::path(VANTREL_DATA_DIR).wstring());
        const fs::path scripts = app::LuaScript::scriptsFolder();
        fs::create_directories(scripts);
        return scripts;
    }();
    return folder;
}

std::string writeScript(const overlaytest::HostileDrawing& script)
{
    const std::string file = std::string(script.name) + ".lua";
    std::ofstream(scriptsFolder() / file, std::ios::binary | std::ios::trunc) << overlaytest::scriptText(script);
    return file;
}

std::unique_ptr<app::LuaScript> loadScript(const overlaytest::HostileDrawing& script)
{
    return std::make_unique<app::LuaScript>(writeScript(script));
}

void report(benchmark::State& bench, const app::LuaScript& script, const orvix::Graphics& graphics,
            const orvix::DrawWork& before, double threadMs, double processMs)
{
    bench.counters["primitives"] = double(graphics.work().primitives - before.primitives);
    bench.counters["Mpixels"] = double(graphics.work().pixels - before.pixels) * 1e-6;
    bench.counters["drawing_ms"] = (graphics.work().costNs - before.costNs) * 1e-6;
    bench.counters["thread_cpu_ms"] = threadMs;
    bench.counters["process_cpu_ms"] = processMs;
    bench.counters["stopped"] = script.lastError().find("lua script timeout.") != std::string::npos ? 1 : 0;
    if (!script.lastError().empty() && script.lastError().find("lua script timeout.") == std::string::npos)
        bench.SetLabel(script.lastError().substr(0, 80));
}

// A saved or recorded frame: the script's drawImage draws the frame itself, as the overlay plug-in has it do.
void BM_SavedFrame(benchmark::State& bench, const overlaytest::HostileDrawing& drawing, FrameSize size)
{
    auto script = loadScript(drawing);
    std::vector<std::uint8_t> frame(std::size_t(size.width) * std::size_t(size.height) * 3, 0x80);
    ScriptImpl::ScriptAppInterface application;
    app::ScriptState state;
    state.appInterface = &application;
    for (auto _ : bench) {
        auto context = app::QtView::QtGraphicsContext::createForPixmap(nullptr, frame.data(), size.width, size.height,
                                                                       size.width * 3, orvix::RGB24, true);
        auto driver = std::make_shared<app::QtView::QtGraphicsDriver>(context->painter(),
                                                                      QRect(0, 0, size.width, size.height), true);
        driver->holdPainterOwner(context);
        orvix::Graphics graphics(driver, context);
        state.liveViewTarget = false;
        const orvix::DrawWork before = graphics.work();
        const double thread0 = threadCpuMs(), process0 = processCpuMs();
        script->onRender(state, graphics);
        report(bench, *script, graphics, before, threadCpuMs() - thread0, processCpuMs() - process0);
    }
}

// An OpenGL widget hosting the OpenGL driver as the live view does; paint runs the frame of the benchmark.
class LiveViewSurface : public QOpenGLWidget {
public:
    struct Size : orvix::graphics_context {
        int width() override { return kViewWidth; }
        int height() override { return kViewHeight; }
    };

    LiveViewSurface() { resize(kViewWidth, kViewHeight); }
    void render(std::function<void(orvix::Graphics&)> frame)
    {
        frame_ = std::move(frame);
        grabFramebuffer();
        frame_ = nullptr;
    }

protected:
    void initializeGL() override
    {
        graphics_ =
            std::make_shared<orvix::Graphics>(std::make_shared<orvix::OpenGL::glGraphics>(), std::make_shared<Size>());
    }
    void paintGL() override
    {
        graphics_->reset();
        graphics_->clear(0, 0, 0);
        if (frame_)
            frame_(*graphics_);
        graphics_->flush();
    }

private:
    std::shared_ptr<orvix::Graphics> graphics_;
    std::function<void(orvix::Graphics&)> frame_;
};

LiveViewSurface& liveView()
{
    static LiveViewSurface* view = [] {
        auto* v = new LiveViewSurface();
        v->show();
        QApplication::processEvents();
        return v;
    }();
    return *view;
}

// The live picture a camera of that size gives in its own Bayer layout, as the live view keeps it.
void showLivePicture(overlaytest::LivePictureApplication& application, orvix::Graphics& g, FrameSize size)
{
    if (application.picture && application.picture->size() == orvix::Vec2<int>{size.width, size.height})
        return;
    application.picture = std::make_shared<app::FullImageFrame>(g, orvix::RGGB8, size.width, size.height);
    orvix::Pixmap pixels(size.width, size.height, size.width, orvix::RGGB8);
    application.picture->upload(&pixels);
}

void BM_LiveView(benchmark::State& bench, const overlaytest::HostileDrawing& drawing, FrameSize size)
{
    auto script = loadScript(drawing);
    LiveViewSurface& view = liveView();
    overlaytest::LivePictureApplication application;
    app::ScriptState state;
    state.appInterface = &application;
    for (auto _ : bench) {
        double threadMs = 0, processMs = 0;
        orvix::Graphics* graphics = nullptr;
        orvix::DrawWork before;
        view.render([&](orvix::Graphics& g) {
            showLivePicture(application, g, size);
            QOpenGLContext::currentContext()->functions()->glFinish();
            graphics = &g;
            before = g.work();
            const double thread0 = threadCpuMs(), process0 = processCpuMs();
            script->onRender(state, g);
            QOpenGLContext::currentContext()->functions()->glFinish();
            threadMs = threadCpuMs() - thread0;
            processMs = processCpuMs() - process0;
        });
        report(bench, *script, *graphics, before, threadMs, processMs);
    }
}

// Ten copies of a script that spins just under its own limit, drawn by one manager on the live view for 3 s.
void BM_TenCopies(benchmark::State& bench)
{
    for (int i = 0; i < 10; ++i)
        writeScript({("near_limit_" + std::to_string(i)).c_str(), overlaytest::kNearTheLimit});
    app::ScriptFolderWatcher watcher(scriptsFolder(), scriptsFolder() / "none");
    app::ScriptManager manager(watcher);
    for (int i = 0; i < 10; ++i)
        manager.setEnabled("near_limit_" + std::to_string(i), true);
    overlaytest::LivePictureApplication application;
    manager.appInterface = &application;
    LiveViewSurface& view = liveView();
    for (auto _ : bench) {
        overlaytest::GuiThreadAnswers answers;
        int frames = 0;
        double processMs = 0;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (std::chrono::steady_clock::now() < until) {
            view.render([&](orvix::Graphics& g) {
                showLivePicture(application, g, kSizes[0]);
                const double process0 = processCpuMs();
                manager.onRender(&g, true);
                QOpenGLContext::currentContext()->functions()->glFinish();
                processMs += processCpuMs() - process0;
            });
            ++frames;
            QApplication::processEvents();
        }
        answers.finish();
        bench.counters["frames"] = frames;
        bench.counters["frame_process_cpu_ms"] = processMs / std::max(1, frames);
        bench.counters["longest_gui_wait_ms"] = double(answers.longestWait().count()) * 1e-6;
        bench.counters["answers"] = double(answers.answers());
    }
}

struct FrameLayout {
    const char* name;
    orvix::PixelFormat format;
    int bytesPerPixel;
};
const FrameLayout kLayouts[] = {{"RGB24", orvix::RGB24, 3},
                                {"RGB32", orvix::RGB32, 4},
                                {"MONO8", orvix::MONO8, 1},
                                {"MONO16", orvix::MONO16, 2},
                                {"RGB64", orvix::RGB64, 8}};

// The ordinary overlay (as one script or two) on a saved or recorded frame of that size and layout, through the
// script manager as the device controller has it drawn: what its scripts were charged against the frame's limit
// (their processor time and their drawing's measured cost), the processor time of the whole process, and how
// many of the scripts were stopped.
void BM_OrdinaryOverlay(benchmark::State& bench, const overlaytest::OrdinaryOverlay& overlay, FrameSize size,
                        FrameLayout layout)
{
    std::vector<std::string> names;
    for (std::size_t i = 0; i < overlay.scripts.size(); ++i) {
        names.push_back(std::string("ordinary_") + overlay.name + "_" + std::to_string(i));
        std::ofstream(scriptsFolder() / (names.back() + ".lua"), std::ios::binary | std::ios::trunc)
            << overlay.scripts[i];
    }
    app::ScriptFolderWatcher watcher(scriptsFolder(), scriptsFolder() / "none");
    app::ScriptManager manager(watcher);
    ScriptImpl::ScriptAppInterface application;
    manager.appInterface = &application;
    for (const std::string& name : names)
        manager.setEnabled(name, true);
    const int stride = size.width * layout.bytesPerPixel;
    std::vector<std::uint8_t> frame(std::size_t(stride) * std::size_t(size.height), 0x80);
    // A 16-bit camera's colour frames come opaque.
    for (std::size_t i = 7; layout.format == orvix::RGB64 && i < frame.size(); i += 8)
        frame[i - 1] = frame[i] = 0xFF;
    const bool swap = layout.format == orvix::RGB24 || layout.format == orvix::RGB64;
    for (auto _ : bench) {
        auto context = app::QtView::QtGraphicsContext::createForPixmap(nullptr, frame.data(), size.width, size.height,
                                                                       stride, layout.format, swap);
        auto driver = std::make_shared<app::QtView::QtGraphicsDriver>(context->painter(),
                                                                      QRect(0, 0, size.width, size.height), swap);
        driver->holdPainterOwner(context);
        orvix::Graphics graphics(driver, context);
        const double thread0 = threadCpuMs(), process0 = processCpuMs();
        manager.onRender(&graphics, false);
        bench.counters["thread_cpu_ms"] = threadCpuMs() - thread0;
        bench.counters["process_cpu_ms"] = processCpuMs() - process0;
        bench.counters["drawing_ms"] = graphics.work().costNs * 1e-6;
        double chargedMs = 0;
        int stopped = 0;
        for (const app::ScriptItem& item : manager.items()) {
            if (item.enabled && item.script) {
                chargedMs += double(item.script->lastCost().count()) * 1e-6;
                stopped += item.script->lastError().find("lua script timeout.") != std::string::npos ? 1 : 0;
            }
        }
        bench.counters["charged_ms"] = chargedMs;
        bench.counters["stopped"] = stopped;
    }
}

} // namespace

int main(int argc, char** argv)
{
    QSurfaceFormat format;
    format.setVersion(3, 3);
    format.setProfile(QSurfaceFormat::CoreProfile);
    QSurfaceFormat::setDefaultFormat(format);
    QApplication application(argc, argv);  // QPainter on the frames, and the live view's OpenGL widget
    spdlog::set_level(spdlog::level::off); // every stopped frame is logged
    const auto add = [](const std::string& kind, const FrameSize& size, const overlaytest::HostileDrawing& drawing,
                        auto function) {
        benchmark::RegisterBenchmark((kind + "/" + size.name + "/" + drawing.name).c_str(), function, drawing, size)
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    };
    for (const FrameSize& size : kSizes) {
        const auto addAll = [&](const auto& drawings) {
            for (const overlaytest::HostileDrawing& drawing : drawings) {
                add("SavedFrame", size, drawing, BM_SavedFrame);
                add("LiveView", size, drawing, BM_LiveView);
            }
        };
        addAll(overlaytest::kOrdinaryDrawings);
        addAll(overlaytest::kHostileDrawings);
    }
    for (const FrameSize& size : {kSizes[1], kSizes[2]})
        for (const FrameLayout& layout : kLayouts)
            for (const overlaytest::OrdinaryOverlay& overlay : overlaytest::kOrdinaryOverlays)
                benchmark::RegisterBenchmark(
                    (std::string("OrdinaryOverlay/") + size.name + "/" + layout.name + "/" + overlay.name).c_str(),
                    BM_OrdinaryOverlay, overlay, size, layout)
                    ->Iterations(3)
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime();
    benchmark::RegisterBenchmark("TenCopies", BM_TenCopies)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
