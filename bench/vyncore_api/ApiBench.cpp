// Costs of the camera library's C functions on a virtual camera: feature reads and writes, the notification
// round trip, and frames through a queue sink.
#include "vyncore.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// Sets up one open virtual camera per benchmark and releases it through the destructor, so a case
// only has to declare it. The virtual device is configured before the device list is updated,
// because the list is then read at index 0. The device info and the enumerator are dropped once
// the grabber is open; grabber and map stay referenced until destruction, the map going first.
struct Camera {
    VYN_GRABBER* grabber = nullptr;
    VYN_PROPERTY_MAP* map = nullptr;
    Camera()
    {
        vyn_init_config cfg{2, 0, 1, nullptr, 0};
        vyn_init_library(&cfg);
        vyn_test_configure_virtual_devices(R"({"devices":[{"serial":"B1","color":false}]})");
        VYN_DEVICE_ENUM* e = nullptr;
        vyn_devenum_create(&e);
        vyn_devenum_update_device_list(e);
        VYN_DEVICE_INFO* info = nullptr;
        vyn_devenum_get_devinfo(e, 0, &info);
        vyn_grabber_create(&grabber);
        vyn_grabber_device_open(grabber, info);
        vyn_grabber_device_get_property_map(grabber, &map);
        vyn_devinfo_unref(info);
        vyn_devenum_unref(e);
    }
    ~Camera()
    {
        vyn_propmap_unref(map);
        vyn_grabber_unref(grabber);
    }
};

void BM_ReadIntegerByName(benchmark::State& state)
{
    Camera cam;
    int64_t v = 0;
    for (auto _ : state) {
        vyn_propmap_get_value_int64(cam.map, "Width", &v);
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(BM_ReadIntegerByName);

void BM_WriteFloatWithWatchers(benchmark::State& state)
{
    Camera cam;
    VYN_PROPERTY_LIST* all = nullptr;
    vyn_propmap_get_all(cam.map, &all);
    // At most range(0) properties get a watcher; the loop also ends when the list does, so a map
    // with fewer properties gives fewer watchers than asked for. A property that refuses the
    // notification is unreferenced at once, while the accepted ones keep their reference for the
    // removal below.
    size_t n = 0;
    vyn_proplist_size(all, &n);
    auto noop = [](VYN_PROPERTY*, void*) {};
    std::vector<VYN_PROPERTY*> watched;
    for (size_t i = 0; i < n && watched.size() < size_t(state.range(0)); ++i) {
        VYN_PROPERTY* p = nullptr;
        vyn_proplist_at(all, i, &p);
        if (vyn_prop_event_add_notification(p, noop, nullptr, nullptr))
            watched.push_back(p);
        else
            vyn_prop_unref(p);
    }
    vyn_proplist_unref(all);
    VYN_PROPERTY* gain = nullptr;
    vyn_propmap_find_float(cam.map, "Gain", &gain);
    double g = 0;
    // The value runs 1, 2, ... 41, 0, 1 and so on, so successive writes always differ.
    for (auto _ : state)
        vyn_prop_float_set_value(gain, g = g > 40 ? 0 : g + 1);
    for (auto* p : watched) {
        vyn_prop_event_remove_notification(p, noop, nullptr);
        vyn_prop_unref(p);
    }
    vyn_prop_unref(gain);
}
// The case without watchers is the baseline; the difference to the one with 100 is what the
// registrations cost a write.
BENCHMARK(BM_WriteFloatWithWatchers)->Arg(0)->Arg(100);

// From a write to its notification on the event thread.
void BM_NotificationRoundTrip(benchmark::State& state)
{
    Camera cam;
    // The counter is shared between the callback and the benchmark loop, and m guards it on both
    // sides.
    struct Wait {
        std::mutex m;
        std::condition_variable cv;
        int calls = 0;
    } wait;
    auto cb = [](VYN_PROPERTY*, void* ctx) {
        auto* w = static_cast<Wait*>(ctx);
        std::lock_guard lock(w->m);
        ++w->calls;
        w->cv.notify_all();
    };
    VYN_PROPERTY* gain = nullptr;
    vyn_propmap_find_float(cam.map, "Gain", &gain);
    vyn_prop_event_add_notification(gain, cb, &wait, nullptr);
    double g = 0;
    for (auto _ : state) {
        // The count is taken before the write, so a notification that arrives before the wait
        // begins still satisfies the predicate: with 5 calls before, the wait ends at 6. The lock
        // is released before the write because the callback needs it too.
        int before;
        {
            std::lock_guard lock(wait.m);
            before = wait.calls;
        }
        vyn_prop_float_set_value(gain, g = g > 40 ? 0 : g + 1);
        std::unique_lock lock(wait.m);
        wait.cv.wait(lock, [&] { return wait.calls > before; });
    }
    // Removed while wait still exists, since the callback holds a pointer to it.
    vyn_prop_event_remove_notification(gain, cb, &wait);
    vyn_prop_unref(gain);
}
BENCHMARK(BM_NotificationRoundTrip);

// Frames per second a queue sink receives from the virtual camera at its highest frame rate.
void BM_StreamFrames(benchmark::State& state)
{
    Camera cam;
    vyn_propmap_set_value_string(cam.map, "PixelFormat", state.range(0) ? "Mono16" : "Mono8");
    VYN_PROPERTY* exposure = nullptr;
    vyn_propmap_find_float(cam.map, "ExposureTime", &exposure);
    vyn_prop_float_set_value(exposure, 100);
    VYN_PROPERTY* fps = nullptr;
    vyn_propmap_find_float(cam.map, "AcquisitionFrameRate", &fps);
    vyn_prop_float_set_value(fps, 120);
    std::atomic<int> frames{0};
    vyn_queuesink_config cfg{};
    // Takes one buffer per call, counts it only when the pop succeeds, and drops the reference
    // straight away.
    cfg.frames_queued = [](VYN_SINK* sink, void* ctx) {
        VYN_IMAGE_BUFFER* b = nullptr;
        if (vyn_queuesink_pop_output_buffer(sink, &b)) {
            ++*static_cast<std::atomic<int>*>(ctx);
            vyn_imagebuffer_unref(b);
        }
    };
    cfg.context = &frames;
    VYN_SINK* sink = nullptr;
    vyn_queuesink_create(&sink, &cfg);
    vyn_grabber_stream_setup(cam.grabber, sink, nullptr, true);
    for (auto _ : state) {
        // An iteration lasts until ten more frames have been counted, so its time is that of ten
        // frames: about 83 ms at 120 frames/s. The count is polled every 200 microseconds or
        // slightly more.
        int target = frames + 10;
        while (frames < target)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    state.counters["frames"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    // The stream stops before the sink is released and before frames goes out of scope, as the
    // callback writes through that pointer.
    vyn_grabber_stream_stop(cam.grabber);
    vyn_sink_unref(sink);
    vyn_prop_unref(fps);
    vyn_prop_unref(exposure);
}
// Argument 0 streams Mono8 and 1 streams Mono16. Real time is measured because the loop mostly
// sleeps, which CPU time would not show.
BENCHMARK(BM_StreamFrames)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
