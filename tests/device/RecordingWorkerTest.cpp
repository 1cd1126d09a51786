// The recording's frame queue: a slow encoder makes the queue fill, the sink thread's wait for room is bounded,
// and every frame it could not queue is counted.
#include "device/detail/RecordingWorker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace {

using app::detail::QueuedFrame;
using app::detail::RecordingWorker;
using namespace std::chrono_literals;

// An encoder held on purpose until released; it remembers the first byte of every frame it encoded.
struct HeldEncoder {
    std::mutex m;
    std::condition_variable cv;
    bool released = false;
    int started = 0;
    std::vector<uint8_t> encoded;
    int failOn = -1; // the first byte of a frame it refuses

    bool encode(QueuedFrame& f)
    {
        std::unique_lock lock(m);
        ++started;
        cv.notify_all();
        cv.wait(lock, [&] { return released; });
        encoded.push_back(f.bytes.at(0));
        cv.notify_all();
        return f.bytes[0] != failOn;
    }
    template <typename Pred> bool waitFor(Pred pred)
    {
        std::unique_lock lock(m);
        return cv.wait_for(lock, 30s, pred);
    }
    void release()
    {
        std::lock_guard lock(m);
        released = true;
        cv.notify_all();
    }
};

struct Frame {
    explicit Frame(uint8_t tag) : pixels(8 * 2, tag) {}
    kelpix::image_descriptor descriptor() { return {1, 8, 2, 8, false, pixels.data(), false}; }
    std::vector<uint8_t> pixels;
};

const vyn::ImageType type{0x01080001u, 8, 2};

TEST(RecordingWorker, AFullQueueDropsAndCountsAFrameOnceItsWaitIsOverAndShowsItsBacklog)
{
    HeldEncoder encoder;
    RecordingWorker worker(4, [&](QueuedFrame& f) { return encoder.encode(f); });
    EXPECT_FALSE(worker.backlogged());
    std::vector<Frame> frames;
    for (uint8_t i = 1; i <= 6; ++i)
        frames.emplace_back(i);

    ASSERT_EQ(worker.push(frames[0].descriptor(), type, 1ms), RecordingWorker::Push::Queued);
    ASSERT_TRUE(encoder.waitFor([&] { return encoder.started == 1; })); // held inside the encoder
    EXPECT_FALSE(worker.backlogged()) << "one of four in use";
    for (int i = 1; i < 4; ++i)
        ASSERT_EQ(worker.push(frames[i].descriptor(), type, 1ms), RecordingWorker::Push::Queued) << i;
    EXPECT_TRUE(worker.backlogged());
    // Full: the wait for room ends, the frame is dropped and counted, the recording goes on.
    EXPECT_EQ(worker.push(frames[4].descriptor(), type, 2ms), RecordingWorker::Push::Dropped);
    EXPECT_EQ(worker.dropped(), 1);

    encoder.release();
    // With a long enough wait the next frame finds room as soon as the encoder took one.
    EXPECT_EQ(worker.push(frames[5].descriptor(), type, 30s), RecordingWorker::Push::Queued);
    worker.finish();
    EXPECT_EQ(encoder.encoded, (std::vector<uint8_t>{1, 2, 3, 4, 6})) << "every queued frame, in order";
    EXPECT_EQ(worker.dropped(), 1);
    EXPECT_FALSE(worker.backlogged());
    EXPECT_EQ(worker.push(frames[0].descriptor(), type, 1ms), RecordingWorker::Push::Closed);
}

TEST(RecordingWorker, AFailedFrameClosesTheQueueWithoutCountingDrops)
{
    HeldEncoder encoder;
    encoder.failOn = 2;
    encoder.release();
    RecordingWorker worker(2, [&](QueuedFrame& f) { return encoder.encode(f); });
    Frame first(1), failing(2), late(3);
    ASSERT_EQ(worker.push(first.descriptor(), type), RecordingWorker::Push::Queued);
    ASSERT_EQ(worker.push(failing.descriptor(), type), RecordingWorker::Push::Queued);
    ASSERT_TRUE(encoder.waitFor([&] { return encoder.encoded.size() == 2; }));
    // The worker ends after the failure; a waiting or later push hears that it is closed, not that it dropped.
    RecordingWorker::Push pushed = RecordingWorker::Push::Queued;
    for (int i = 0; i < 1000 && pushed == RecordingWorker::Push::Queued; ++i)
        pushed = worker.push(late.descriptor(), type, 30s);
    EXPECT_EQ(pushed, RecordingWorker::Push::Closed);
    EXPECT_EQ(worker.dropped(), 0);
}

} // namespace
