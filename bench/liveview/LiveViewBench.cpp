// Cost of the live view's frame path: the camera thread's work per accepted frame and the paint pass per view.
#include "liveview/LiveViewController.h"

#include "orvix/Graphics.h"
#include "orvix/Pixmap.h"
#include "support/NullDriver.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <numeric>

namespace {

std::atomic<uint64_t> g_allocations{0};

} // namespace

// Every allocation of the process is counted, so the benchmark can show the frame path makes none.
void* operator new(std::size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace {

class BenchView : public app::ILiveView {
public:
    BenchView()
        : graphicsObject(std::make_shared<benchsupport::NullDriver>(),
                         std::make_shared<benchsupport::FixedSurface>(1280, 720))
    {
    }
    orvix::Vec2<float> size() override { return {1280, 720}; }
    void setFocus(bool) override {}
    orvix::IGui* gui() override { return nullptr; }
    void setSelected(bool) override {}
    orvix::Graphics* graphics() override { return &graphicsObject; }
    void keyUp(int) override {}
    void keyDown(int) override {}
    bool isPanning() override { return false; }
    orvix::Graphics graphicsObject;
};

struct Rig {
    explicit Rig(int format, int bytesPerPixel)
        : view(std::make_shared<BenchView>()), controller(view), pixels(size_t(1920) * 1080 * size_t(bytesPerPixel))
    {
        std::iota(pixels.begin(), pixels.end(), uint8_t(0));
        frame.format = format;
        frame.width = 1920;
        frame.height = 1080;
        frame.stride = uint32_t(1920 * bytesPerPixel);
        frame.data = pixels.data();
        controller.frameClockNs = [this] { return now += 20'000'000; };
        controller.setGpuBufferFactory([](int w, int h, int pitch, orvix::PixelFormat f) {
            return std::make_shared<orvix::Pixmap>(w, h, pitch, f);
        });
        // The first frame sets the format up; from then on frames go through the buffer collection.
        controller.updateImage(frame, false);
        paint();
    }
    void paint()
    {
        app::fireEvent(view->onPaintPrepare, view.get(), view->graphicsObject);
        app::fireEvent(view->onPaint, view.get(), view->graphicsObject);
    }

    std::shared_ptr<BenchView> view;
    app::LiveViewController controller;
    std::vector<uint8_t> pixels;
    kelpix::image_descriptor frame;
    int64_t now = 0;
};

// The camera thread's cost per accepted 1920 x 1080 frame: throttle, hand-over and one copy of the frame.
void BM_FrameIntake(benchmark::State& state, int format, int bytesPerPixel)
{
    Rig rig(format, bytesPerPixel);
    const uint64_t before = g_allocations.load();
    for (auto _ : state)
        rig.controller.updateImage(rig.frame, false);
    state.counters["allocs/frame"] =
        benchmark::Counter(double(g_allocations.load() - before) / double(state.iterations()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(rig.pixels.size()));
}
BENCHMARK_CAPTURE(BM_FrameIntake, BGRa8, int(orvix::RGB32), 4)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FrameIntake, BayerRG8, int(orvix::RGGB8), 1)->Unit(benchmark::kMicrosecond);

// A frame the throttle turns away (inside the display interval) costs nearly nothing.
void BM_FrameDropped(benchmark::State& state)
{
    Rig rig(orvix::RGB32, 4);
    rig.controller.frameClockNs = [] { return int64_t(0); };
    for (auto _ : state)
        rig.controller.updateImage(rig.frame, false);
}
BENCHMARK(BM_FrameDropped);

// The paint pass of one view without a GPU: hand-over of the newest buffer, frame bookkeeping, geometry and
// overlays. With a new frame each pass, and with nothing new.
void BM_PaintPass(benchmark::State& state)
{
    Rig rig(orvix::RGB32, 4);
    const bool newFrames = state.range(0) != 0;
    for (auto _ : state) {
        if (newFrames) {
            state.PauseTiming();
            rig.controller.updateImage(rig.frame, false);
            state.ResumeTiming();
        }
        rig.paint();
    }
}
BENCHMARK(BM_PaintPass)->Arg(1)->Arg(0)->ArgNames({"new_frame"});

} // namespace

BENCHMARK_MAIN();
