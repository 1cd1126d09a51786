// The cost the application model and the main controller add to every frame on its way to a live view: frames of
// two 1080p cameras (RGB32, as a colour camera delivers them after conversion) handed to the live view
// controllers directly, and the same frames through the model's frame event, the plug-in host (six plug-ins) and
// the controller's hand-off. The difference, per frame, is the frame path's own cost; the live view's throttle
// clock is advanced by a second per frame so that every frame is taken and copied. Run with
// --benchmark_min_time=0.2 on a shared machine.
#include <benchmark/benchmark.h>

#include "../../tests/app/FakeDevice.h"
#include "../../tests/support/FakeMainView.h"
#include "../../tests/support/WindowlessLiveView.h"

#include "app/MainModel.h"
#include "app/MainViewController.h"
#include "liveview/LiveViewController.h"
#include "vyn/Library.h"

#include <spdlog/spdlog.h>

#include <cstdlib>
#include <vector>

namespace {

class BenchView : public testsupport::FakeMainView {
public:
    std::shared_ptr<app::ILiveView> createLiveView(const std::wstring&) override
    {
        return std::make_shared<testsupport::WindowlessLiveView>(orvix::Vec2<float>{1920, 1080});
    }
};

struct Frame {
    std::vector<uint8_t> pixels = std::vector<uint8_t>(1920 * 1080 * 4, 0x5a);
    kelpix::image_descriptor descriptor{2, 1920, 1080, 1920 * 4, false, pixels.data(), false};
};

// Two open cameras with their live views, as the program holds them.
struct Program {
    Program()
    {
        static const bool library = [] {
            spdlog::set_level(spdlog::level::off); // the menus' untranslated keys would flood the output
            setenv("VYNCORE_TEST_VIRTUAL_DEVICES",
                   R"({"devices":[{"model":"VC-1","serial":"1","unique_name":"VC-1 1"},
                                  {"model":"VC-2","serial":"2","unique_name":"VC-2 2"}]})",
                   1);
            return vyn::initLibrary(vyn::InitLibraryConfig{});
        }();
        (void)library;
        model = std::make_shared<app::MainModel>(factory);
        controller = std::make_unique<app::MainViewController>(view, model);
        for (const wchar_t* name : {L"VC-1 1", L"VC-2 2"}) {
            model->openDeviceByName(name, true);
        }
        app::fireEvent(view->onTick, view.get()); // the queued live views are made at the next pass
        for (const auto& d : factory->made) {
            d->currentRate = 30;
            if (auto lv = controller->getLiveViewController(d->info)) {
                lv->frameClockNs = [clock = int64_t(0)]() mutable { return clock += 1'000'000'000; };
                liveViews.push_back(lv);
            }
        }
    }
    ~Program()
    {
        controller.reset();
        app::MainModel::dispatchOnUnload();
    }
    std::shared_ptr<FakeFactory> factory = std::make_shared<FakeFactory>();
    std::shared_ptr<BenchView> view = std::make_shared<BenchView>();
    std::shared_ptr<app::MainModel> model;
    std::unique_ptr<app::MainViewController> controller;
    std::vector<std::shared_ptr<app::LiveViewController>> liveViews;
};

void BM_LiveViewsOnly(benchmark::State& state)
{
    Program program;
    Frame frame;
    if (program.liveViews.size() != 2) {
        state.SkipWithError("no live views");
        return;
    }
    size_t i = 0;
    for (auto _ : state) {
        program.liveViews[i++ & 1]->updateImage(frame.descriptor, false);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LiveViewsOnly)->Unit(benchmark::kMicrosecond);

void BM_ThroughModelAndController(benchmark::State& state)
{
    Program program;
    Frame frame;
    if (program.liveViews.size() != 2) {
        state.SkipWithError("no live views");
        return;
    }
    size_t i = 0;
    for (auto _ : state) {
        auto& device = *program.factory->made[i++ & 1];
        device.imageReady(device, frame.descriptor);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ThroughModelAndController)->Unit(benchmark::kMicrosecond);

// The frame path alone: the same events with the live views taken away, so that only the model's and the
// controller's own work is timed.
void BM_PathAlone(benchmark::State& state)
{
    Program program;
    Frame frame;
    for (const auto& d : program.factory->made) {
        program.controller->removeLiveView(d->info);
    }
    size_t i = 0;
    for (auto _ : state) {
        auto& device = *program.factory->made[i++ & 1];
        device.imageReady(device, frame.descriptor);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PathAlone)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
