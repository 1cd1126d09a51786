#include "VyncoreTest.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <thread>

namespace {

// A listener like the device controller's: queues buffers on connect, pops one per frames-queued call.
struct Listener {
    std::mutex mutex;
    std::atomic<int> connected{0}, disconnected{0}, queued{0}, released{0};
    std::atomic<bool> stopped{false}, callbackAfterStop{false};
    std::thread::id callbackThread;
    uint64_t queueOnConnect = 3;
    size_t hold = 2; // frames kept, like a latest frame plus one in processing
    std::deque<VYN_IMAGE_BUFFER*> held;
    vyn_image_type type{};

    static bool onConnected(VYN_SINK* sink, void* ctx, const vyn_image_type* t, uint64_t minBuffers)
    {
        auto* l = static_cast<Listener*>(ctx);
        l->type = *t;
        ++l->connected;
        l->callbackThread = std::this_thread::get_id();
        return vyn_queuesink_alloc_and_queue_buffers(sink, std::max(minBuffers, l->queueOnConnect));
    }
    static void onDisconnected(VYN_SINK*, void* ctx) { ++static_cast<Listener*>(ctx)->disconnected; }
    static void onQueued(VYN_SINK* sink, void* ctx)
    {
        auto* l = static_cast<Listener*>(ctx);
        if (l->stopped)
            l->callbackAfterStop = true;
        VYN_IMAGE_BUFFER* b = nullptr;
        if (!vyn_queuesink_pop_output_buffer(sink, &b))
            return;
        ++l->queued;
        std::lock_guard lock(l->mutex);
        l->held.push_back(b);
        while (l->held.size() > l->hold) {
            vyn_imagebuffer_unref(l->held.front());
            l->held.pop_front();
        }
    }
    static void onRelease(void* ctx) { ++static_cast<Listener*>(ctx)->released; }

    VYN_SINK* makeSink()
    {
        vyn_queuesink_config cfg{};
        cfg.release = onRelease;
        cfg.sink_connected = onConnected;
        cfg.sink_disconnected = onDisconnected;
        cfg.frames_queued = onQueued;
        cfg.context = this;
        VYN_SINK* sink = nullptr;
        EXPECT_TRUE(vyn_queuesink_create(&sink, &cfg));
        return sink;
    }
    void dropHeld()
    {
        std::lock_guard lock(mutex);
        for (auto* b : held)
            vyn_imagebuffer_unref(b);
        held.clear();
    }
};

bool waitFor(const std::function<bool()>& cond, int ms = 3000)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace

class StreamTest : public DeviceTest {};

TEST_F(StreamTest, QueueSinkCallbacksFollowTheStreamAndBuffersComeBack)
{
    OpenDevice dev;
    Listener l;
    VYN_SINK* sink = l.makeSink();
    ASSERT_TRUE(vyn_propmap_set_value_string(dev.map, "PixelFormat", "Mono8"));
    ASSERT_TRUE(vyn_grabber_stream_setup(dev.grabber, sink, nullptr, false)) << lastMessage();
    EXPECT_EQ(l.connected, 1);
    EXPECT_NE(l.callbackThread, std::this_thread::get_id());
    EXPECT_EQ(l.type.pixel_format, VYN_PIXELFORMAT_MONO8);
    EXPECT_TRUE(vyn_grabber_is_streaming(dev.grabber));
    EXPECT_FALSE(vyn_grabber_is_acquisition_active(dev.grabber));
    // Size is locked while streaming.
    EXPECT_FALSE(vyn_propmap_set_value_int64(dev.map, "Width", 320));
    EXPECT_EQ(lastCode(), VYN_ERROR_PROPERTY_NOT_WRITABLE);

    ASSERT_TRUE(vyn_grabber_acquisition_start(dev.grabber));
    // A listener holding two frames keeps receiving: popped buffers return when dropped.
    ASSERT_TRUE(waitFor([&] { return l.queued >= 20; }, 5000)) << l.queued;
    vyn_stream_statistics st{};
    ASSERT_TRUE(vyn_grabber_get_stream_stats_v2(dev.grabber, &st));
    EXPECT_GE(st.sink_delivered, 20u);

    {
        std::lock_guard lock(l.mutex);
        VYN_IMAGE_BUFFER* b = l.held.back();
        vyn_image_type t{};
        ASSERT_TRUE(vyn_imagebuffer_get_image_type(b, &t));
        EXPECT_EQ(t.width, 640);
        EXPECT_EQ(t.height, 480);
        EXPECT_GE(vyn_imagebuffer_get_pitch(b), 640u);
        EXPECT_NE(vyn_imagebuffer_get_ptr(b), nullptr);
    }
    ASSERT_TRUE(vyn_grabber_stream_stop(dev.grabber));
    l.stopped = true;
    EXPECT_EQ(l.disconnected, 1);
    EXPECT_FALSE(vyn_grabber_is_streaming(dev.grabber));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(l.callbackAfterStop);
    l.dropHeld(); // buffers popped before the stop stay valid until dropped
    vyn_sink_unref(sink);
    EXPECT_EQ(l.released, 1);
}
