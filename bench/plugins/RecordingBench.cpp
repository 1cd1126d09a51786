// The recording plug-in's frame path at 1080p30 for 10 s, with two plug-in overlays drawn into every recorded
// frame as the program draws them (QPainter on the frame's pixels): frames delivered by the camera, recorded,
// and dropped on the way. Run it on two cores:
//   QT_QPA_PLATFORM=offscreen taskset -c 0,1 build/bench/plugins_bench
#include "app/FakeDevice.h"

#include "device/VideoDeviceController.h"
#include "liveview/QtGraphicsContext.h"
#include "liveview/QtGraphicsDriver.h"
#include "orvix/Graphics.h"
#include "plugin_framework/PluginContext.h"
#include "plugins/avi/PluginAvi.h"
#include "vyn/Library.h"
#include "vyn/PropertyMap.h"

#include <QGuiApplication>
#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>
#include <vyncore.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

namespace {

// The virtual camera behind a device controller, as the model's device.
class BenchCamera : public FakeDevice {
public:
    BenchCamera() : controller(std::make_shared<app::VideoDeviceController>())
    {
        if (!controller->openDevice(std::wstring(L"Bench")))
            throw std::runtime_error("cannot open the virtual camera");
        info = controller->grabber()->device();
    }
    std::shared_ptr<app::VideoDeviceController> videoDevice() override { return controller; }
    std::shared_ptr<app::VideoDeviceController> controller;
};

// Two overlays of the kind the measurement and script plug-ins draw: lines, a translucent box and a label box.
class BenchContext : public app::Plugin::PluginContext {
public:
    std::vector<std::shared_ptr<app::IDeviceController>> openDevices() override { return {camera}; }
    app::IPropertyView* addDockView(const std::wstring&) override { return nullptr; }
    void removeMenuButton(const std::wstring&, const std::wstring&, const std::wstring&) override {}
    app::IMenuButton* addMenuButton(const std::wstring&, const std::wstring&, const std::wstring&) override
    {
        return nullptr;
    }
    app::IMenuButton* addTitleBarButton(const std::wstring&, const std::wstring&) override { return nullptr; }
    app::IMenuListButton* addMenuListButton(const std::wstring&, const std::wstring&, const std::wstring&) override
    {
        return nullptr;
    }
    std::shared_ptr<app::IDeviceController> selectedDevice() override { return camera; }
    bool liveViewTransform(const vyn::DeviceInfo&, app::FlipState&) override { return true; }
    void renderOverlays(const vyn::DeviceInfo&, const kelpix::image_descriptor& frame) override
    {
        auto context = app::QtView::QtGraphicsContext::createForPixmap(
            nullptr, frame.data, int(frame.width), int(frame.height), int(frame.stride), frame.format, false);
        auto driver = std::make_shared<app::QtView::QtGraphicsDriver>(
            context->painter(), QRect(0, 0, int(frame.width), int(frame.height)), false);
        driver->holdPainterOwner(context);
        orvix::Graphics g(driver, context);
        for (int overlay = 0; overlay < 2; ++overlay) {
            const float x = 100.0f + 700.0f * overlay;
            g.setColorARGB(0xFFFF0000u);
            for (int i = 0; i < 20; ++i)
                g.drawLine(x, 100.0f + 20.0f * i, x + 500.0f, 140.0f + 20.0f * i);
            g.setColorARGB(0x8000FF00u);
            g.fillRect(int(x), 600, 400, 200);
            g.setColorARGB(0xFFFFFFFFu);
            g.fillRect(int(x), 850, 120, 24); // where a label's box goes
        }
        ++overlays;
    }
    std::shared_ptr<BenchCamera> camera;
    std::atomic<int> overlays{0};
};

void recordingWithOverlays(benchmark::State& state)
{
    static bool ready = [] {
        spdlog::set_level(spdlog::level::warn);
        vyn::initLibrary(vyn::InitLibraryConfig{});
        return vyn_test_configure_virtual_devices(
            R"({"devices":[{"model":"Bench","serial":"B1","sensor_width":1920,"sensor_height":1080}]})");
    }();
    if (!ready) {
        state.SkipWithError("no virtual camera");
        return;
    }
    BenchContext context;
    context.camera = std::make_shared<BenchCamera>();
    auto& c = *context.camera->controller;
    c.grabber()->devicePropertyMap().findFloat("AcquisitionFrameRate").setValue(30.0);
    auto plugin = std::make_shared<app::PluginAvi>(&context);
    plugin->deviceOpened(context.camera->deviceInfo());
    const auto file = std::filesystem::temp_directory_path() / "plugins_bench_recording.mp4";
    std::atomic<int> delivered{0};
    c.imageReadyCallback = [&](app::VideoDeviceController&, const kelpix::image_descriptor& d) {
        ++delivered;
        plugin->frameReceived(context.camera->deviceInfo(), d);
    };
    for (auto _ : state) {
        plugin->activeWorkspace()->setFilename(file.wstring());
        plugin->startCapture();
        c.start();
        std::this_thread::sleep_for(std::chrono::seconds(10));
        const vyn::StreamStatistics stats = c.grabber()->streamStatistics();
        c.stop();
        plugin->stopCapture();
        state.counters["camera"] = double(stats.counters[6]);
        state.counters["delivered"] = delivered.load();
        state.counters["recorded"] = c.aviFramesAdded();
        state.counters["overlaid"] = context.overlays.load();
        state.counters["dropped"] = double(stats.counters[1] + stats.counters[2] + stats.counters[3]);
    }
    plugin->onUnload();
    std::filesystem::remove(file);
}

} // namespace

BENCHMARK(recordingWithOverlays)
    ->Name("Recording_1080p30_TwoOverlays_10s")
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

int main(int argc, char** argv)
{
    QGuiApplication application(argc, argv); // QPainter on the frames
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
