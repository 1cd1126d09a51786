// The recording plug-in's frame path at 1080p30 for 10 s, with overlays drawn into every recorded frame as the
// program draws them (QPainter on the frame's pixels): two stand-in overlays, or the measurement plug-in's scale
// bar and a Lua script (the shipped clock) drawn by the plug-ins themselves. It tells the frames delivered by the
// camera, recorded, and dropped on the way, and how long the clip plays against the time recorded. Run it on two
// cores with a busy loop beside:
//   QT_QPA_PLATFORM=offscreen taskset -c 0,1 build/bench/plugins_bench &
//   taskset -c 1 sh -c 'while :; do :; done'
// "lost" is the one figure of loss: the frames the library dropped ("lib_dropped": no free buffer, the frame thread
// having fallen behind) and those handed to the recording that are not in the clip (its "rec_dropped"). Frames the
// library still held when the camera stopped came after the recording's end: "backlog" tells them.
// "late_ms" is the longest time from a frame's capture to the frame thread taking it: what the library's queue took
// of the frame's time to the disk, max(0.5 s, one period).
// "lightened" is 1 where the writer's encoder, needing most of each frame period, went over to its lighter analysis.
#include "app/FakeDevice.h"
#include "liveview/FakeLiveView.h"
#include "support/NullPluginContext.h"
#include "support/VideoProbe.h"

#include "device/VideoDeviceController.h"
#include "helper/KnownFolders.h"
#include "liveview/LiveViewController.h"
#include "liveview_qt/QtGraphicsContext.h"
#include "liveview_qt/QtGraphicsDriver.h"
#include "orvix/Graphics.h"
#include "orvix/Services.h"
#include "plugins/avi/PluginAvi.h"
#include "plugins/measure/PluginMeasure.h"
#include "plugins/overlay/PluginOverlay.h"
#include "script/LuaScript.h"
#include "script/ScriptManager.h"
#include "vyn/Library.h"
#include "vyn/PropertyMap.h"

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>
#include <vyncore.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>
#include <unistd.h>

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
    std::shared_ptr<app::IVideoRecorder> recorder() override { return controller; }
    std::shared_ptr<app::VideoDeviceController> controller;
};

// The host of the plug-ins: one open camera, and the overlay pass of recorded frames on a QPainter over the frame.
class BenchContext : public NullContext {
public:
    std::vector<std::shared_ptr<app::IPluginDevice>> openDevices() override { return {camera}; }
    std::shared_ptr<app::IPluginDevice> selectedDevice() override { return camera; }
    bool liveViewTransform(const vyn::DeviceInfo&, app::FlipState&) override { return true; }
    std::shared_ptr<app::ILiveViewMapping> viewMapping(const vyn::DeviceInfo&) override { return liveView; }
    void renderOverlays(const vyn::DeviceInfo& device, const kelpix::image_descriptor& frame) override
    {
        auto context = app::QtView::QtGraphicsContext::createForPixmap(
            nullptr, frame.data, int(frame.width), int(frame.height), int(frame.stride), frame.format, false);
        auto driver = std::make_shared<app::QtView::QtGraphicsDriver>(
            context->painter(), QRect(0, 0, int(frame.width), int(frame.height)), false);
        driver->holdPainterOwner(context);
        orvix::Graphics g(driver, context);
        if (!plugins.empty()) {
            for (const auto& plugin : plugins)
                plugin->render(nullptr, device, g);
            ++overlays;
            return;
        }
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
    // Plug-ins that draw recorded frames; the stand-in overlays when there are none.
    std::vector<std::shared_ptr<app::Plugin::PluginBase>> plugins;
    std::shared_ptr<app::LiveViewController> liveView;
    std::atomic<int> overlays{0};
};

// A user folder of the run's own, so that nothing reaches the real one; the script folder watcher fills its
// scripts folder from the shipped scripts of the data folder, the clock among them.
bool prepareUserFolder()
{
    const auto home = std::filesystem::temp_directory_path() / ("vantrel-plugins-bench-" + std::to_string(::getpid()));
    std::error_code ec;
    std::filesystem::create_directories(home / ".config", ec);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    orvix::set_base_directory(std::filesystem::path(VANTREL_DATA_DIR).wstring());
    helper::setResourceDirectory(std::filesystem::path(VANTREL_DATA_DIR).wstring());
    return !ec;
}

// The measurement plug-in with its scale bar on (its default) and the overlay plug-in running the clock script.
void addPlugins(BenchContext& context)
{
    const vyn::DeviceInfo device = context.camera->deviceInfo();
    context.liveView = std::make_shared<app::LiveViewController>(std::make_shared<lvtest::FakeLiveView>(1920, 1080));
    auto measure = std::make_shared<app::PluginMeasure>(&context);
    const auto scene = measure->workspaceFor(device);
    scene->buildScene(false); // as the live view's paint pass publishes it
    scene->publishScene();
    auto overlay = std::make_shared<app::PluginOverlay>(&context);
    app::ScriptManager* scripts = overlay->deviceScriptManager(device);
    scripts->setEnabled("clock", true);
    scripts->initializeScript("clock");
    context.plugins = {measure, overlay};
}

void recordingWithOverlays(benchmark::State& state, bool plugins)
{
    static bool ready = [] {
        spdlog::set_level(spdlog::level::warn);
        vyn::initLibrary(vyn::InitLibraryConfig{});
        return prepareUserFolder() &&
               vyn_test_configure_virtual_devices(
                   R"({"devices":[{"model":"Bench","serial":"B1","sensor_width":1920,"sensor_height":1080}]})");
    }();
    if (!ready) {
        state.SkipWithError("no virtual camera or user folder");
        return;
    }
    BenchContext context;
    context.camera = std::make_shared<BenchCamera>();
    auto& c = *context.camera->controller;
    c.grabber()->devicePropertyMap().findFloat("AcquisitionFrameRate").setValue(30.0);
    if (plugins)
        addPlugins(context);
    auto plugin = std::make_shared<app::PluginAvi>(&context);
    plugin->deviceOpened(context.camera->deviceInfo());
    const auto workspace = plugin->activeWorkspace();
    const auto file = std::filesystem::temp_directory_path() / "plugins_bench_recording.mp4";
    std::atomic<int> delivered{0};
    std::mutex m;
    int64_t firstRecordedNs = -1, lastRecordedNs = -1; // capture times
    int64_t lateNs = 0;
    c.imageReadyCallback = [&](app::VideoDeviceController&, const kelpix::image_descriptor& d) {
        // The capture time the controller gives the frame it is handing out: a frame that waited in the
        // library's queue (a slow frame before it) still counts from when the camera made it.
        const int64_t capturedNs = d.capture_ns;
        const int64_t takenNs = vyn::steadyTimeNs();
        ++delivered;
        const int64_t before = workspace->framesRecorded();
        plugin->frameReceived(context.camera->deviceInfo(), d);
        std::lock_guard lock(m);
        lateNs = std::max(lateNs, takenNs - capturedNs);
        if (workspace->framesRecorded() > before) {
            if (firstRecordedNs < 0)
                firstRecordedNs = capturedNs;
            lastRecordedNs = capturedNs;
        }
    };
    for (auto _ : state) {
        workspace->setFilename(file.wstring());
        plugin->startCapture();
        c.start();
        std::this_thread::sleep_for(std::chrono::seconds(10));
        const vyn::StreamStatistics stats = c.grabber()->streamStatistics();
        c.stop();
        plugin->stopCapture();
        // A user's Stop finishes the file on the workspace's own thread: the clip is read once it is whole.
        workspace->waitForEnding();
        const testsupport::DecodedVideo clip = testsupport::decodeVideo(file);
        // The recorded time runs from the first recorded frame to the end of the last, one period after it.
        const double recordedSeconds = double(lastRecordedNs - firstRecordedNs) * 1e-9 + 1.0 / c.framerate();
        state.counters["camera"] = double(stats.counters[vyn::SinkDelivered]);
        state.counters["delivered"] = delivered.load();
        state.counters["backlog"] =
            double(std::max<int64_t>(0, int64_t(stats.counters[vyn::SinkDelivered]) - delivered.load()));
        state.counters["lost"] = double(stats.dropped() + std::max<int64_t>(0, delivered.load() - clip.frames));
        state.counters["late_ms"] = double(lateNs) * 1e-6;
        state.counters["recorded"] = c.aviFramesAdded();
        state.counters["rec_dropped"] = double(c.aviFramesDropped());
        state.counters["lib_dropped"] = double(stats.dropped());
        state.counters["overlaid"] = context.overlays.load();
        state.counters["clip_frames"] = clip.frames;
        state.counters["clip_s"] = clip.durationSeconds;
        state.counters["recorded_s"] = recordedSeconds;
        state.counters["clip_off_ms"] = (clip.durationSeconds - recordedSeconds) * 1000.0;
        const std::vector<std::string> encoders = testsupport::x264Settings(file);
        state.counters["lightened"] =
            !encoders.empty() && testsupport::hasX264Option(encoders.back(), "subme=0") ? 1.0 : 0.0;
    }
    plugin->onUnload();
    for (const auto& drawing : context.plugins)
        drawing->onUnload();
    std::filesystem::remove(file);
}

} // namespace

BENCHMARK_CAPTURE(recordingWithOverlays, Recording_1080p30_TwoOverlays_10s, false)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(recordingWithOverlays, Recording_1080p30_ScaleBarAndScript_10s, true)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

