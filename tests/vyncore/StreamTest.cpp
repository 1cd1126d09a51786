/*
 * Exercises streaming from virtual cameras through the C interface: a grabber is given a queue
 * sink, the sink calls back on a library thread, and the test inspects what arrived. Listener is
 * the shared callback target; its callbacks pop buffers, keep the newest few and count events,
 * while the test thread waits on those counters. Tests generally follow one order: set features,
 * set up the stream, wait for frames, stop the stream, then drop the held buffers and the sink.
 * Stopping before looking at held frames matters, because until then a callback may release them.
 * The later tests use the same machinery to check pixel content, format conversion, buffer limits
 * and capture times.
 */
#include "VyncoreTest.h"

#include "support/Polling.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// A listener like the device controller's: queues buffers on connect, pops one per frames-queued call.
struct Listener {
    // Guards held and captureTimesNs, which the callback thread changes while a stream runs. The
    // counters are atomic instead, so that a waiting test can poll them without the lock.
    std::mutex mutex;
    std::atomic<int> connected{0}, disconnected{0}, queued{0}, released{0};
    std::atomic<bool> stopped{false}, callbackAfterStop{false};
    // Plain, not atomic: written during the connect callback and read only after stream setup has
    // returned.
    std::thread::id callbackThread;
    // Lower bound on the buffers queued at connect; the stream's own minimum wins when it is
    // larger.
    uint64_t queueOnConnect = 3;
    // With 0, a popped frame goes back at once and held stays empty, which suits tests that only
    // count.
    size_t hold = 2; // frames kept, like a latest frame plus one in processing
    std::deque<VYN_IMAGE_BUFFER*> held;
    std::vector<int64_t> captureTimesNs; // of every popped frame that carried one
    vyn_image_type type{};

    static bool onConnected(VYN_SINK* sink, void* ctx, const vyn_image_type* t, uint64_t minBuffers)
    {
        auto* l = static_cast<Listener*>(ctx);
        l->type = *t;
        ++l->connected;
        l->callbackThread = std::this_thread::get_id();
        // With the default of 3, a stream asking for 2 buffers gets 3 and one asking for 5 gets 5.
        // The result is passed back as the callback's own, so a failed allocation is reported to
        // the library.
        return vyn_queuesink_alloc_and_queue_buffers(sink, std::max(minBuffers, l->queueOnConnect));
    }
    static void onDisconnected(VYN_SINK*, void* ctx) { ++static_cast<Listener*>(ctx)->disconnected; }
    static void onQueued(VYN_SINK* sink, void* ctx)
    {
        auto* l = static_cast<Listener*>(ctx);
        // The test raises this flag only after the stop call has returned, so a callback that sees
        // it set has come too late.
        if (l->stopped)
            l->callbackAfterStop = true;
        VYN_IMAGE_BUFFER* b = nullptr;
        // A call that finds no buffer to pop is not counted, so queued is the number of frames
        // received rather than of callbacks.
        if (!vyn_queuesink_pop_output_buffer(sink, &b))
            return;
        std::lock_guard lock(l->mutex);
        // A buffer without a capture time adds nothing here but still counts in queued, so
        // comparing the two totals shows whether any frame lacked one.
        if (int64_t t = 0; vyn_imagebuffer_get_capture_time(b, &t))
            l->captureTimesNs.push_back(t);
        // Raised under the lock but before the push. A test that sees the new count and then takes
        // the mutex waits until the frame is really in held.
        ++l->queued;
        l->held.push_back(b);
        // Oldest frames go first. With hold at 2, a third frame makes the size 3, the front one is
        // released and the newest two remain.
        while (l->held.size() > l->hold) {
            vyn_imagebuffer_unref(l->held.front());
            l->held.pop_front();
        }
    }
    static void onRelease(void* ctx) { ++static_cast<Listener*>(ctx)->released; }

    // The sink carries a raw pointer to this listener as its context, so the listener must stay
    // alive for as long as callbacks, including the release one, can run. The caller owns the
    // returned reference and has to unref it.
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
    // Gives back the references taken by popping. It takes the lock because one test calls it
    // while the stream is still running and callbacks are still adding frames.
    void dropHeld()
    {
        std::lock_guard lock(mutex);
        for (auto* b : held)
            vyn_imagebuffer_unref(b);
        held.clear();
    }
};

// Tests wrap this in an assertion, so a condition that never comes true within ms fails the test
// instead of hanging it.
bool waitFor(const std::function<bool()>& cond, int ms = 3000)
{
    return testsupport::waitUntil(cond, std::chrono::milliseconds(ms), std::chrono::milliseconds(5));
}

} // namespace

class StreamTest : public DeviceTest {};

TEST_F(StreamTest, QueueSinkCallbacksFollowTheStreamAndBuffersComeBack)
{
    // The listener outlives the device: a failed assertion leaves the stream running until the device closes.
    Listener l;
    OpenDevice dev;
    VYN_SINK* sink = l.makeSink();
    ASSERT_TRUE(vyn_propmap_set_value_string(dev.map, "PixelFormat", "Mono8"));
    // The final false sets up the stream without starting acquisition, which is why the checks
    // below expect streaming to be true and acquisition inactive until the explicit start.
    ASSERT_TRUE(vyn_grabber_stream_setup(dev.grabber, sink, nullptr, false)) << lastMessage();
    // Checked without waiting: setup is expected to return only after the connect callback has
    // run, though on another thread.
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
    ASSERT_TRUE(waitFor([&] { return l.queued >= 20; }, 20000)) << l.queued;
    vyn_stream_statistics st{};
    ASSERT_TRUE(vyn_grabber_get_stream_stats_v2(dev.grabber, &st));
    EXPECT_GE(st.sink_delivered, 20u);

    {
        // The stream is still running, so without the lock the callback could release this buffer
        // while it is being examined.
        std::lock_guard lock(l.mutex);
        VYN_IMAGE_BUFFER* b = l.held.back();
        vyn_image_type t{};
        ASSERT_TRUE(vyn_imagebuffer_get_image_type(b, &t));
        EXPECT_EQ(t.width, 640);
        EXPECT_EQ(t.height, 480);
        // A Mono8 row of 640 pixels needs 640 bytes; a larger pitch is allowed, since rows may be
        // padded.
        EXPECT_GE(vyn_imagebuffer_get_pitch(b), 640u);
        EXPECT_NE(vyn_imagebuffer_get_ptr(b), nullptr);
    }
    ASSERT_TRUE(vyn_grabber_stream_stop(dev.grabber));
    // Set after the stop returns, so that a callback still finishing during the stop is not taken
    // for a late one. The sleep below gives a late one time to show itself.
    l.stopped = true;
    EXPECT_EQ(l.disconnected, 1);
    EXPECT_FALSE(vyn_grabber_is_streaming(dev.grabber));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(l.callbackAfterStop);
    l.dropHeld(); // buffers popped before the stop stay valid until dropped
    vyn_sink_unref(sink);
    EXPECT_EQ(l.released, 1);
}

namespace {
// Globals, as the handler is registered with a null context and has no other place to count.
std::atomic<int> g_lostCalls{0};
std::atomic<int> g_lostReleases{0};
void onLost(VYN_GRABBER*, void*)
{
    ++g_lostCalls;
}
void onLostRelease(void*)
{
    ++g_lostReleases;
}
} // namespace

TEST_F(StreamTest, DeviceLostMidStreamIsReportedOnceAndTheGrabberStaysUsable)
{
    // Configured before the device is opened, so that the opened device is the one that vanishes
    // after five frames.
    useVirtualDevices(R"([{"serial":"L1","lose_after_frames":5}])");
    OpenDevice dev;
    // The counters outlive a single test run, so a repeated run in the same process must start
    // them from zero.
    g_lostCalls = 0;
    g_lostReleases = 0;
    ASSERT_TRUE(vyn_grabber_event_add_device_lost(dev.grabber, onLost, nullptr, onLostRelease));
    Listener l;
    VYN_SINK* sink = l.makeSink();
    ASSERT_TRUE(vyn_grabber_stream_setup(dev.grabber, sink, nullptr, true));
    ASSERT_TRUE(waitFor([] { return g_lostCalls > 0; }));
    // Losing the device makes it invalid but does not close it; the close further down is still a
    // separate, successful step.
    EXPECT_FALSE(vyn_grabber_is_device_valid(dev.grabber));
    EXPECT_TRUE(vyn_grabber_is_device_open(dev.grabber));
    // Every call on the lost device's features fails at once as lost, not as a feature that is missing.
    EXPECT_FALSE(vyn_propmap_set_value_int64(dev.map, "Gain", 1));
    EXPECT_EQ(lastCode(), VYN_ERROR_DEVICE_INVALID);
    int64_t width = 0;
    EXPECT_FALSE(vyn_propmap_get_value_int64(dev.map, "Width", &width));
    EXPECT_EQ(lastCode(), VYN_ERROR_DEVICE_INVALID);
    VYN_PROPERTY* w = nullptr;
    // Looking up a feature still works on a lost device. The availability query then returns
    // false, and only the error code tells a lost device from a feature that is merely
    // unavailable.
    ASSERT_TRUE(vyn_propmap_find_integer(dev.map, "Width", &w));
    EXPECT_FALSE(vyn_prop_is_available(w));
    EXPECT_EQ(lastCode(), VYN_ERROR_DEVICE_INVALID);
    vyn_prop_unref(w);
    EXPECT_FALSE(vyn_grabber_acquisition_start(dev.grabber));
    // Stopping must still succeed after the loss, and it must deliver the disconnect callback, so
    // that a listener sees a balanced connect and disconnect.
    EXPECT_TRUE(vyn_grabber_stream_stop(dev.grabber));
    EXPECT_EQ(l.disconnected, 1);
    EXPECT_TRUE(vyn_grabber_device_close(dev.grabber));
    l.dropHeld();
    vyn_sink_unref(sink);
    // Dropped by hand so that the handler's release can be counted before the test ends; the
    // handle is then nulled so that dev no longer refers to it.
    vyn_grabber_unref(dev.grabber);
    dev.grabber = nullptr;
    // Counted only now, so that a second report caused by the stop, the close or the unref would
    // be caught too.
    EXPECT_EQ(g_lostCalls, 1);
    EXPECT_EQ(g_lostReleases, 1);
}

TEST_F(StreamTest, SoftwareTriggerDeliversOneFramePerTrigger)
{
    Listener l;
    OpenDevice dev;
    l.hold = 0;
    VYN_SINK* sink = l.makeSink();
    ASSERT_TRUE(vyn_propmap_set_value_string(dev.map, "TriggerMode", "On"));
    ASSERT_TRUE(vyn_grabber_stream_setup(dev.grabber, sink, nullptr, true));
    // The stream is running with the trigger on, so any frame arriving in this pause was not asked
    // for.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(l.queued, 0);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(vyn_propmap_execute_command(dev.map, "TriggerSoftware"));
    ASSERT_TRUE(waitFor([&] { return l.queued >= 3; }));
    // The wait above ends as soon as three frames are in; this pause lets a surplus fourth arrive
    // before the exact count is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(l.queued, 3);
    ASSERT_TRUE(vyn_grabber_stream_stop(dev.grabber));
    vyn_sink_unref(sink);
}

TEST_F(StreamTest, FailingDeviceCallsReportTheirErrors)
{
    // F1 opens but fails stream setup and writes to Gain, while F2 fails to open. The first half
    // of the test uses F1, the second F2.
    useVirtualDevices(R"([{"serial":"F1","fail":["stream_setup","write:Gain"]},{"serial":"F2","fail":"open"}])");
    OpenDevice dev;
    EXPECT_FALSE(vyn_propmap_set_value_int64(dev.map, "Gain", 1));
    EXPECT_EQ(lastCode(), VYN_ERROR_DEVICE_ERROR);
    // Another feature on the same device still accepts a write, so the failure is confined to
    // Gain.
    EXPECT_TRUE(vyn_propmap_set_value_string(dev.map, "ExposureAuto", "Off"));
    Listener l;
    VYN_SINK* sink = l.makeSink();
    EXPECT_FALSE(vyn_grabber_stream_setup(dev.grabber, sink, nullptr, true));
    EXPECT_EQ(lastCode(), VYN_ERROR_DEVICE_ERROR) << lastMessage();
    EXPECT_FALSE(vyn_grabber_is_streaming(dev.grabber));
    // Holds both when setup failed before connecting, 0 and 0, and when it failed afterwards, 1
    // and 1.
    EXPECT_EQ(l.connected, l.disconnected); // a connection that was made is undone
    vyn_sink_unref(sink);

    VYN_DEVICE_ENUM* e = nullptr;
    ASSERT_TRUE(vyn_devenum_create(&e));
    ASSERT_TRUE(vyn_devenum_update_device_list(e));
    VYN_DEVICE_INFO* info = nullptr;
    // Index 1 is the second configured device, F2.
    ASSERT_TRUE(vyn_devenum_get_devinfo(e, 1, &info));
    VYN_GRABBER* g = nullptr;
    ASSERT_TRUE(vyn_grabber_create(&g));
    EXPECT_FALSE(vyn_grabber_device_open(g, info));
    EXPECT_EQ(lastCode(), VYN_ERROR_DEVICE_ERROR);
    EXPECT_FALSE(vyn_grabber_is_device_open(g));
    vyn_grabber_unref(g);
    vyn_devinfo_unref(info);
    vyn_devenum_unref(e);
}

namespace {
// A callback target that pops no buffer and ends the stream from inside its own callback. It
// borrows the grabber and holds no reference to it.
struct Stopper {
    VYN_GRABBER* grabber;
    std::atomic<int> calls{0};
    std::atomic<bool> stopped{false};
    static void queued(VYN_SINK* sink, void* ctx)
    {
        auto* s = static_cast<Stopper*>(ctx);
        ++s->calls;
        // The exchange returns the old value, so only the first callback calls stop; further ones
        // just add to the count.
        if (!s->stopped.exchange(true))
            vyn_grabber_stream_stop(s->grabber);
    }
};
} // namespace

TEST_F(StreamTest, ListenerWithoutBuffersStillReceivesAndMayStopFromItsCallback)
{
    OpenDevice dev;
    Stopper stopper{dev.grabber};
    vyn_queuesink_config cfg{};
    cfg.frames_queued = Stopper::queued;
    cfg.context = &stopper;
    VYN_SINK* sink = nullptr;
    ASSERT_TRUE(vyn_queuesink_create(&sink, &cfg));
    ASSERT_TRUE(vyn_grabber_stream_setup(dev.grabber, sink, nullptr, true));
    ASSERT_TRUE(waitFor([&] { return stopper.stopped.load(); }));
    // The flag flips before the stop call is made, so seeing it set does not yet mean the stream
    // has ended. This second wait covers the gap.
    ASSERT_TRUE(waitFor([&] { return !vyn_grabber_is_streaming(dev.grabber); }));
    int calls = stopper.calls;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(stopper.calls, calls);
    VYN_SINK* current = nullptr;
    // The stop detaches the sink from the grabber, so the getter fails and there is no reference
    // in current to drop.
    EXPECT_FALSE(vyn_grabber_get_sink(dev.grabber, &current));
    vyn_sink_unref(sink);
}

TEST_F(StreamTest, BayerFramesAreMosaicsThatConvertToColour)
{
    OpenDevice dev;
    ASSERT_TRUE(vyn_propmap_set_value_string(dev.map, "PixelFormat", "BayerRG8"));
    Listener l;
    l.hold = 1;
    VYN_SINK* sink = l.makeSink();
    ASSERT_TRUE(vyn_grabber_stream_setup(dev.grabber, sink, nullptr, true));
    ASSERT_TRUE(waitFor([&] { return l.queued >= 1; }));
    ASSERT_TRUE(vyn_grabber_stream_stop(dev.grabber));
    VYN_IMAGE_BUFFER* frame = nullptr;
    {
        std::lock_guard lock(l.mutex);
        // Taking the buffer out of held moves its reference to the test, which unrefs it at the
        // end.
        frame = l.held.back();
        l.held.pop_back();
    }
    // Red rises along x and green along y: at the right edge the red sites outshine their green neighbours.
    auto* px = static_cast<const uint8_t*>(vyn_imagebuffer_get_ptr(frame));
    size_t pitch = vyn_imagebuffer_get_pitch(frame);
    // This is the image's third row, index 2. Being even, it has the red and green sites in the
    // same order as the first row.
    const uint8_t* row0 = px + 2 * pitch;
    EXPECT_GT(row0[600], row0[601] + 50); // R at even/even, G beside it

    VYN_BUFFER_POOL* pool = nullptr;
    ASSERT_TRUE(vyn_bufferpool_create(&pool, nullptr));
    vyn_image_type bgra{VYN_PIXELFORMAT_BGRA8, 640, 480};
    VYN_IMAGE_BUFFER* colour = nullptr;
    ASSERT_TRUE(vyn_bufferpool_get_buffer(pool, &bgra, nullptr, &colour));
    ASSERT_TRUE(vyn_imagebuffer_copy(frame, colour, 0)) << lastMessage();
    auto* c = static_cast<const uint8_t*>(vyn_imagebuffer_get_ptr(colour)) + 2 * vyn_imagebuffer_get_pitch(colour);
    // BGRA takes 4 bytes a pixel in the order blue, green, red, alpha: pixel 600 starts at byte
    // 2400, so green is at 2401 and red at 2402.
    EXPECT_GT(c[600 * 4 + 2], c[600 * 4 + 1]); // red above green at the right edge
    vyn_imagebuffer_unref(colour);
    vyn_imagebuffer_unref(frame);
    vyn_bufferpool_unref(pool);
    vyn_sink_unref(sink);
}

TEST_F(StreamTest, SinkThatAcceptsOnlyColourGetsConvertedFrames)
{
    OpenDevice dev; // delivers BayerRG8
    Listener l;
    l.hold = 1;
    const uint32_t accepted[] = {VYN_PIXELFORMAT_BGRA8};
    // Filled in by hand because makeSink offers no way to pass a list of accepted formats.
    vyn_queuesink_config cfg{};
    cfg.sink_connected = Listener::onConnected;
    cfg.frames_queued = Listener::onQueued;
    cfg.context = &l;
    cfg.accepted_pixel_formats = accepted;
    cfg.num_accepted_pixel_formats = 1;
    VYN_SINK* sink = nullptr;
    ASSERT_TRUE(vyn_queuesink_create(&sink, &cfg));
    ASSERT_TRUE(vyn_grabber_stream_setup(dev.grabber, sink, nullptr, true));
    // The connect callback is already told the converted format, not the one the camera delivers.
    EXPECT_EQ(l.type.pixel_format, VYN_PIXELFORMAT_BGRA8);
    ASSERT_TRUE(waitFor([&] { return l.queued >= 2; }));
    ASSERT_TRUE(vyn_grabber_stream_stop(dev.grabber));
    vyn_image_type t{};
    ASSERT_TRUE(vyn_imagebuffer_get_image_type(l.held.back(), &t));
    EXPECT_EQ(t.pixel_format, VYN_PIXELFORMAT_BGRA8);
    l.dropHeld();
    vyn_sink_unref(sink);
}

namespace {
// Mean of one Mono8 frame grabbed with the device's present settings.
double grabMean(OpenDevice& dev)
{
    Listener l;
    l.hold = 1;
    VYN_SINK* sink = l.makeSink();
    // Expectations rather than assertions, since a fatal assertion returns without a value and
    // this function returns a double.
    EXPECT_TRUE(vyn_grabber_stream_setup(dev.grabber, sink, nullptr, true));
    EXPECT_TRUE(waitFor([&] { return l.queued >= 1; }));
    EXPECT_TRUE(vyn_grabber_stream_stop(dev.grabber));
    double sum = 0;
    vyn_image_type t{};
    vyn_imagebuffer_get_image_type(l.held.back(), &t);
    auto* px = static_cast<const uint8_t*>(vyn_imagebuffer_get_ptr(l.held.back()));
    // Rows are stepped by pitch and summed only up to the width, so padding bytes do not enter the
    // mean.
    size_t pitch = vyn_imagebuffer_get_pitch(l.held.back());
    for (int y = 0; y < t.height; ++y)
        for (int x = 0; x < t.width; ++x)
            sum += px[y * pitch + x];
    l.dropHeld();
    vyn_sink_unref(sink);
    return sum / (double(t.width) * t.height);
}
} // namespace

TEST_F(StreamTest, FramesShowGainAndTheLookUpTable)
{
    OpenDevice dev(1); // the mono camera
    ASSERT_TRUE(vyn_propmap_set_value_string(dev.map, "PixelFormat", "Mono8"));
    double plain = grabMean(dev);
    VYN_PROPERTY* gain = dev.find("Gain");
    ASSERT_TRUE(vyn_prop_float_set_value(gain, 6.0));
    double brighter = grabMean(dev);
    // With a plain mean of 100, the brighter one must exceed 130.
    EXPECT_GT(brighter, plain * 1.3);
    // Gain goes back to 0 so that the inverted image can be compared with the plain one.
    ASSERT_TRUE(vyn_prop_float_set_value(gain, 0.0));
    vyn_prop_unref(gain);

    // An inverting table written in one block turns the image over.
    VYN_PROPERTY* all = nullptr;
    ASSERT_TRUE(vyn_propmap_find_register(dev.map, "LUTValueAll", &all));
    uint64_t size = 0;
    ASSERT_TRUE(vyn_prop_register_get_size(all, &size));
    VYN_PROPERTY* index = dev.find("LUTIndex");
    int64_t count = 0;
    ASSERT_TRUE(vyn_prop_integer_get_max(index, &count));
    // The maximum is the last index, so the number of entries is one more. A maximum of 255 gives
    // 256 entries, and a 512-byte block then has 2 bytes per entry.
    ++count;
    size_t width = size / count;
    std::vector<uint8_t> table(size);
    for (int64_t i = 0; i < count; ++i) {
        // With 256 entries, entry 0 gets 255 and entry 255 gets 0.
        int64_t v = count - 1 - i;
        // Low byte first: a two-byte value of 0x0102 is stored as 02, 01.
        for (size_t b = 0; b < width; ++b)
            table[i * width + b] = uint8_t(v >> (8 * b));
    }
    ASSERT_TRUE(vyn_prop_register_set_value(all, table.data(), table.size()));
    // The register takes only a whole block; one byte short is refused.
    EXPECT_FALSE(vyn_prop_register_set_value(all, table.data(), table.size() - 1));
    ASSERT_TRUE(vyn_propmap_set_value_bool(dev.map, "LUTEnable", true));
    double inverted = grabMean(dev);
    // Inverting each pixel inverts the mean: a plain mean of 100 should give about 155, within 12.
    EXPECT_NEAR(inverted, 255.0 - plain, 12.0);
    vyn_prop_unref(index);
    vyn_prop_unref(all);
}

TEST_F(StreamTest, AListenerThatKeepsEveryFrameCostsFramesNotTheStream)
{
    OpenDevice dev;
    ASSERT_TRUE(vyn_propmap_set_value_string(dev.map, "PixelFormat", "Mono8"));
    // Small frames at a high rate use up the buffers quickly.
    ASSERT_TRUE(vyn_propmap_set_value_int64(dev.map, "Width", 64));
    ASSERT_TRUE(vyn_propmap_set_value_int64(dev.map, "Height", 64));
    VYN_PROPERTY* fps = dev.find("AcquisitionFrameRate");
    ASSERT_TRUE(vyn_prop_float_set_value(fps, 100.0));
    Listener l;
    l.hold = 1000; // never gives a buffer back
    vyn_queuesink_config cfg{};
    cfg.sink_connected = Listener::onConnected;
    cfg.frames_queued = Listener::onQueued;
    cfg.context = &l;
    cfg.buffer_limit = 6;
    VYN_SINK* sink = nullptr;
    ASSERT_TRUE(vyn_queuesink_create(&sink, &cfg));
    ASSERT_TRUE(vyn_grabber_stream_setup(dev.grabber, sink, nullptr, true));
    // Declared outside the wait so that the snapshot from the last poll can be checked afterwards.
    vyn_stream_statistics st{};
    ASSERT_TRUE(waitFor(
        [&] { return vyn_grabber_get_stream_stats_v2(dev.grabber, &st) && st.driver_underrun >= 3 && l.queued >= 6; }));
    EXPECT_EQ(l.queued, 6); // every buffer delivered once, then frames are dropped and counted
    EXPECT_EQ(st.sink_delivered, 6u);
    l.dropHeld(); // buffers come back: the stream fills them again
    ASSERT_TRUE(waitFor([&] { return l.queued > 6; }));
    ASSERT_TRUE(vyn_grabber_stream_stop(dev.grabber));
    l.dropHeld();
    vyn_prop_unref(fps);
    vyn_sink_unref(sink);
}

// Every pixel format a virtual camera offers streams frames of that format, which the library can also show.
TEST_F(StreamTest, EveryOfferedPixelFormatStreamsAndConverts)
{
    VYN_BUFFER_POOL* pool = nullptr;
    ASSERT_TRUE(vyn_bufferpool_create(&pool, nullptr));
    for (int camera : {0, 1}) {
        OpenDevice dev(camera);
        ASSERT_TRUE(vyn_propmap_set_value_int64(dev.map, "Width", 160));
        ASSERT_TRUE(vyn_propmap_set_value_int64(dev.map, "Height", 120));
        VYN_PROPERTY* formats = nullptr;
        ASSERT_TRUE(vyn_propmap_find_enumeration(dev.map, "PixelFormat", &formats));
        VYN_PROPERTY_LIST* entries = nullptr;
        ASSERT_TRUE(vyn_prop_enum_get_entries(formats, &entries));
        size_t n = 0;
        ASSERT_TRUE(vyn_proplist_size(entries, &n));
        int streamed = 0;
        for (size_t i = 0; i < n; ++i) {
            VYN_PROPERTY* entry = nullptr;
            ASSERT_TRUE(vyn_proplist_at(entries, i, &entry));
            // Copied into a string because the entry is released before the name is last used.
            const std::string name = vyn_prop_get_name(entry);
            int64_t code = 0;
            ASSERT_TRUE(vyn_prop_enumentry_get_int_value(entry, &code));
            const bool available = vyn_prop_is_available(entry);
            vyn_prop_unref(entry);
            if (!available)
                continue;
            ASSERT_TRUE(vyn_prop_enum_set_value(formats, name.c_str())) << name << ": " << lastMessage();
            Listener l;
            l.hold = 1;
            VYN_SINK* sink = l.makeSink();
            ASSERT_TRUE(vyn_grabber_stream_setup(dev.grabber, sink, nullptr, true)) << name << ": " << lastMessage();
            ASSERT_TRUE(waitFor([&] { return l.queued >= 1; })) << name;
            ASSERT_TRUE(vyn_grabber_stream_stop(dev.grabber));
            VYN_IMAGE_BUFFER* frame = nullptr;
            {
                std::lock_guard lock(l.mutex);
                frame = l.held.back();
                l.held.pop_back();
            }
            vyn_image_type t{};
            ASSERT_TRUE(vyn_imagebuffer_get_image_type(frame, &t));
            // The enumeration entry's integer value is expected to be the same code that the frame
            // reports as its pixel format.
            EXPECT_EQ(t.pixel_format, uint32_t(code)) << name;
            EXPECT_EQ(t.width, 160) << name;
            EXPECT_EQ(t.height, 120) << name;
            EXPECT_NE(vyn_pixelformat_tostring(t.pixel_format), nullptr) << name;
            // Compared in bits, as packed formats need not use whole bytes per pixel: at 12 bits,
            // 160 pixels are 1920 bits, so the pitch must be at least 240 bytes.
            EXPECT_GE(vyn_imagebuffer_get_pitch(frame) * 8, size_t(vyn_pixelformat_bpp(t.pixel_format)) * 160) << name;
            vyn_image_type bgra{VYN_PIXELFORMAT_BGRA8, 160, 120};
            VYN_IMAGE_BUFFER* shown = nullptr;
            ASSERT_TRUE(vyn_bufferpool_get_buffer(pool, &bgra, nullptr, &shown));
            EXPECT_TRUE(vyn_imagebuffer_copy(frame, shown, 0)) << name << ": " << lastMessage();
            if (camera == 1) {
                // The monochrome sensor's picture is grey in every format that carries it.
                const auto* p = static_cast<const uint8_t*>(vyn_imagebuffer_get_ptr(shown));
                int coloured = 0;
                for (int y = 0; p && y < 120; ++y)
                    for (int x = 0; x < 160; ++x) {
                        const uint8_t* px = p + size_t(y) * vyn_imagebuffer_get_pitch(shown) + 4 * x;
                        // Compares blue with green and green with red, allowing a difference of 2
                        // for rounding. Values 100, 101, 104 count as coloured because the second
                        // gap is 3.
                        coloured += std::abs(px[0] - px[1]) > 2 || std::abs(px[1] - px[2]) > 2;
                    }
                EXPECT_EQ(coloured, 0) << name;
            }
            vyn_imagebuffer_unref(shown);
            vyn_imagebuffer_unref(frame);
            vyn_sink_unref(sink);
            ++streamed;
        }
        // Unavailable entries are skipped, so without this minimum the test could pass having
        // streamed nothing.
        EXPECT_GE(streamed, camera == 0 ? 6 : 3); // Mono, Bayer, packed and colour layouts
        vyn_proplist_unref(entries);
        vyn_prop_unref(formats);
    }
    vyn_bufferpool_unref(pool);
}

// A camera that delivers fewer frames than its target (exposure, link or host bound): frames carry the time they
// were made on the host's steady clock, so their spacing shows the delivered rate, not the target.
TEST_F(StreamTest, FramesCarryCaptureTimesThatShowTheDeliveredRate)
{
    // The device delivers 10 frames a second although the test asks for 30.
    useVirtualDevices(R"([{"model":"Slow","serial":"S1","delivered_rate":10}])");
    Listener l;
    OpenDevice dev;
    VYN_SINK* sink = l.makeSink();
    VYN_PROPERTY* fps = dev.find("AcquisitionFrameRate");
    ASSERT_TRUE(vyn_prop_float_set_value(fps, 30.0)) << lastMessage();
    ASSERT_TRUE(vyn_grabber_stream_setup(dev.grabber, sink, nullptr, true)) << lastMessage();
    const int64_t startNs = vyn_get_steady_time_ns();
    ASSERT_TRUE(waitFor([&] { return l.queued >= 6; }, 20000)) << l.queued;
    ASSERT_TRUE(vyn_grabber_stream_stop(dev.grabber));
    const int64_t endNs = vyn_get_steady_time_ns();
    double target = 0;
    EXPECT_TRUE(vyn_prop_float_get_value(fps, &target));
    // The feature still reads back the requested 30, so only the capture times can reveal the real
    // rate.
    EXPECT_EQ(target, 30.0);
    vyn_prop_unref(fps);
    std::vector<int64_t> t;
    {
        std::lock_guard lock(l.mutex);
        t = l.captureTimesNs;
    }
    ASSERT_EQ(static_cast<int>(t.size()), l.queued.load()) << "every delivered frame carries a capture time";
    EXPECT_LE(startNs - 200'000'000, t.front()); // the first frame may have been made as the stream set up
    EXPECT_LE(t.back(), endNs);
    // Strictly increasing: two frames with the same time fail as well.
    for (size_t i = 1; i < t.size(); ++i)
        EXPECT_LT(t[i - 1], t[i]);
    // The camera's own scheduling may catch up one late frame, never a run of them.
    const double meanPeriodS = double(t.back() - t.front()) / double(t.size() - 1) / 1e9;
    // At 10 frames a second the mean spacing is 0.1 s, so 0.09 leaves a tenth of slack, while the
    // target of 30 would give about 0.033 and fail. The wait and the size check above ensure at
    // least six times, so the divisor is not zero.
    EXPECT_GE(meanPeriodS, 0.09);
    l.dropHeld();
    vyn_sink_unref(sink);

    // A negative delivered rate must be refused as an invalid parameter.
    EXPECT_FALSE(vyn_test_configure_virtual_devices(R"({"devices":[{"serial":"X1","delivered_rate":-1}]})"));
    EXPECT_EQ(lastCode(), VYN_ERROR_INVALID_PARAMETER);
}
