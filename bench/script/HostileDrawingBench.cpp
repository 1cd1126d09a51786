// One frame of each hostile drawing script, on the two kinds of target the overlays draw on: a saved or recorded
// 1080p frame (QPainter over the frame's pixels, drawImage drawing that frame) and the live view (OpenGL, drawImage
// drawing the 1080p live picture). Each run is one onRender; the counters give the frame's wall time, the script
// thread's processor time, the processor time of the whole process (with the GL driver's own threads) up to the
// end of the GPU's work, and whether the script was stopped by its time limit.
//   xvfb-run -a -s "-screen 0 1920x1080x24 +extension GLX" build/bench/hostile_drawing_bench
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

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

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

std::unique_ptr<app::LuaScript> loadScript(const overlaytest::HostileDrawing& hostile)
{
    const std::string file = std::string(hostile.name) + ".lua";
    std::ofstream(scriptsFolder() / file, std::ios::binary | std::ios::trunc) << "function onRender()\n"
                                                                              << hostile.onRender << "\nend\n";
    return std::make_unique<app::LuaScript>(file);
}

void report(benchmark::State& bench, const app::LuaScript& script, const orvix::Graphics& graphics,
            const orvix::DrawWork& before, double threadMs, double processMs)
{
    bench.counters["primitives"] = double(graphics.work().primitives - before.primitives);
    bench.counters["Mpixels"] = double(graphics.work().pixels - before.pixels) * 1e-6;
    bench.counters["thread_cpu_ms"] = threadMs;
    bench.counters["process_cpu_ms"] = processMs;
    bench.counters["stopped"] = script.lastError().find("lua script timeout.") != std::string::npos ? 1 : 0;
    if (!script.lastError().empty() && script.lastError().find("lua script timeout.") == std::string::npos)
        bench.SetLabel(script.lastError().substr(0, 80));
}

// A saved or recorded frame: the script's drawImage draws the frame itself, as the overlay plug-in has it do.
void BM_SavedFrame(benchmark::State& bench, const overlaytest::HostileDrawing& hostile)
{
    auto script = loadScript(hostile);
    std::vector<std::uint8_t> frame(std::size_t(kWidth) * kHeight * 3, 0x80);
    ScriptImpl::ScriptAppInterface application;
    app::ScriptState state;
    state.appInterface = &application;
    for (auto _ : bench) {
        auto context = app::QtView::QtGraphicsContext::createForPixmap(nullptr, frame.data(), kWidth, kHeight,
                                                                       kWidth * 3, orvix::RGB24, true);
        auto driver =
            std::make_shared<app::QtView::QtGraphicsDriver>(context->painter(), QRect(0, 0, kWidth, kHeight), true);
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
        int width() override { return kWidth; }
        int height() override { return kHeight; }
    };

    LiveViewSurface() { resize(kWidth, kHeight); }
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

void BM_LiveView(benchmark::State& bench, const overlaytest::HostileDrawing& hostile)
{
    auto script = loadScript(hostile);
    LiveViewSurface& view = liveView();
    overlaytest::LivePictureApplication application;
    app::ScriptState state;
    state.appInterface = &application;
    for (auto _ : bench) {
        double threadMs = 0, processMs = 0;
        orvix::Graphics* graphics = nullptr;
        orvix::DrawWork before;
        view.render([&](orvix::Graphics& g) {
            if (!application.picture) {
                application.picture = std::make_shared<app::FullImageFrame>(g, orvix::RGB32, kWidth, kHeight);
                orvix::Pixmap pixels(kWidth, kHeight, kWidth * 4, orvix::RGB32);
                application.picture->upload(&pixels);
            }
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

} // namespace

int main(int argc, char** argv)
{
    QSurfaceFormat format;
    format.setVersion(3, 3);
    format.setProfile(QSurfaceFormat::CoreProfile);
    QSurfaceFormat::setDefaultFormat(format);
    QApplication application(argc, argv);  // QPainter on the frames, and the live view's OpenGL widget
    spdlog::set_level(spdlog::level::off); // every stopped frame is logged
    for (const overlaytest::HostileDrawing& hostile : overlaytest::kHostileDrawings) {
        benchmark::RegisterBenchmark((std::string("SavedFrame/") + hostile.name).c_str(), BM_SavedFrame, hostile)
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark((std::string("LiveView/") + hostile.name).c_str(), BM_LiveView, hostile)
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
