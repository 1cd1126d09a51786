// The recording's frame queue: a slow encoder makes the queue fill, the sink thread's wait for room is bounded,
// and every frame taken is either encoded or counted as dropped, also when the queue is finished or the encoder
// fails while frames are being pushed.
#include "device/detail/RecordingWorker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using app::detail::QueuedFrame;
using app::detail::RecordingWorker;
using namespace std::chrono_literals;

// An encoder held on purpose until released; it remembers the first byte and the time of every frame it encoded.
struct HeldEncoder {
    std::mutex m;
    std::condition_variable cv;
    bool released = false;
    int started = 0;
    std::vector<uint8_t> encoded;
    std::vector<int64_t> times;
    int failOn = -1; // the first byte of a frame it refuses

    bool encode(QueuedFrame& f, std::string& error)
    {
        std::unique_lock lock(m);
        ++started;
        cv.notify_all();
        cv.wait(lock, [&] { return released; });
        encoded.push_back(f.bytes.at(0));
        times.push_back(f.timeNs);
        cv.notify_all();
        if (f.bytes[0] == failOn)
            error = "refused";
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
    explicit Frame(uint8_t tag, size_t rows = 2) : pixels(8 * rows, tag), rows(rows) {}
    kelpix::image_descriptor descriptor() { return {1, 8, uint32_t(rows), 8, false, pixels.data(), false}; }
    std::vector<uint8_t> pixels;
    size_t rows;
};

const vyn::ImageType type{0x01080001u, 8, 2};

TEST(RecordingWorker, AFullQueueDropsAndCountsAFrameOnceItsWaitIsOverAndShowsItsBacklog)
{
    HeldEncoder encoder;
    RecordingWorker worker(4, [&](QueuedFrame& f, std::string& e) { return encoder.encode(f, e); });
    EXPECT_FALSE(worker.backlogged());
    std::vector<Frame> frames;
    for (uint8_t i = 1; i <= 6; ++i)
        frames.emplace_back(i);

    ASSERT_EQ(worker.push(frames[0].descriptor(), type, 10, 1ms), RecordingWorker::Push::Queued);
    ASSERT_TRUE(encoder.waitFor([&] { return encoder.started == 1; })); // held inside the encoder
    EXPECT_FALSE(worker.backlogged()) << "one of four in use";
    for (int i = 1; i < 4; ++i)
        ASSERT_EQ(worker.push(frames[i].descriptor(), type, 10 + i, 1ms), RecordingWorker::Push::Queued) << i;
    EXPECT_TRUE(worker.backlogged());
    // Full: the wait for room ends, the frame is dropped and counted, the recording goes on.
    EXPECT_EQ(worker.push(frames[4].descriptor(), type, 14, 2ms), RecordingWorker::Push::Dropped);
    EXPECT_EQ(worker.dropped(), 1);

    encoder.release();
    // With a long enough wait the next frame finds room as soon as the encoder took one.
    EXPECT_EQ(worker.push(frames[5].descriptor(), type, 15, 30s), RecordingWorker::Push::Queued);
    worker.finish();
    EXPECT_EQ(encoder.encoded, (std::vector<uint8_t>{1, 2, 3, 4, 6})) << "every queued frame, in order";
    EXPECT_EQ(encoder.times, (std::vector<int64_t>{10, 11, 12, 13, 15})) << "each with its own time";
    EXPECT_EQ(worker.dropped(), 1);
    EXPECT_FALSE(worker.backlogged());
    EXPECT_EQ(worker.push(frames[0].descriptor(), type, 16, 1ms), RecordingWorker::Push::Closed);
}

TEST(RecordingWorker, AFailedFrameDropsItselfAndTheQueueBehindItAndIsToldOnce)
{
    HeldEncoder encoder;
    encoder.failOn = 2;
    std::vector<std::string> failures;
    RecordingWorker worker(
        4, [&](QueuedFrame& f, std::string& e) { return encoder.encode(f, e); },
        [&](const std::string& e) { failures.push_back(e); });
    Frame first(1), failing(2), behind(3), late(4);
    ASSERT_EQ(worker.push(first.descriptor(), type, 0), RecordingWorker::Push::Queued);
    ASSERT_EQ(worker.push(failing.descriptor(), type, 0), RecordingWorker::Push::Queued);
    ASSERT_EQ(worker.push(behind.descriptor(), type, 0), RecordingWorker::Push::Queued);
    encoder.release();
    ASSERT_TRUE(encoder.waitFor([&] { return encoder.encoded.size() == 2; }));
    // The worker ends after the failure; a push taken before it noticed is dropped with the queue, a later one
    // hears that it is closed and counts nowhere.
    RecordingWorker::Push pushed = RecordingWorker::Push::Queued;
    int lateTaken = -1;
    for (int i = 0; i < 1000 && pushed != RecordingWorker::Push::Closed; ++i, ++lateTaken)
        pushed = worker.push(late.descriptor(), type, 0, 30s);
    EXPECT_EQ(pushed, RecordingWorker::Push::Closed);
    worker.finish();
    EXPECT_EQ(encoder.encoded, (std::vector<uint8_t>{1, 2}));
    EXPECT_EQ(worker.dropped(), 2 + lateTaken) << "the failed frame, the one queued behind it and late ones taken";
    EXPECT_EQ(failures, std::vector<std::string>{"refused"});
}

// A producer pushing large frames (so that its copy takes a while) as fast as it can while the queue is finished
// or its encoder fails: the frames answered Queued or Dropped are exactly those encoded plus those counted.
TEST(RecordingWorker, EveryFrameTakenIsEncodedOrCountedWhileTheQueueEnds)
{
    enum class End { Finish, Failure };
    for (const End end : {End::Finish, End::Failure}) {
        for (int round = 0; round < 20; ++round) {
            SCOPED_TRACE(testing::Message() << (end == End::Finish ? "finish" : "failure") << " round " << round);
            std::atomic<int> encoded{0};
            RecordingWorker worker(3, [&](QueuedFrame&, std::string& error) {
                if (end == End::Failure && encoded == 5 + round % 4) {
                    error = "refused";
                    return false;
                }
                ++encoded;
                return true;
            });
            Frame big(7, 64 * 1024);
            std::atomic<int> taken{0};
            std::atomic<bool> closed{false};
            std::thread producer([&] {
                while (worker.push(big.descriptor(), type, 0, 1ms) != RecordingWorker::Push::Closed)
                    ++taken;
                closed = true;
            });
            while (taken < 4 && !closed)
                std::this_thread::yield();
            if (end == End::Finish)
                worker.finish();
            producer.join();
            worker.finish();
            EXPECT_EQ(taken.load(), encoded + worker.dropped());
        }
    }
}

} // namespace
