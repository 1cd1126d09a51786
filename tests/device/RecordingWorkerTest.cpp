// The recording's frame queue: a slow encoder makes the queue fill, the sink thread's wait for room is bounded, the
// oldest frames give way when the encoder falls behind, and every frame taken is either encoded or counted as
// dropped, also when the queue is finished or the encoder fails while frames are being pushed.
#include "device/detail/RecordingWorker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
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
    std::vector<int64_t> captured;
    int failOn = -1; // the first byte of a frame it refuses

    bool encode(QueuedFrame& f, std::string& error)
    {
        std::unique_lock lock(m);
        ++started;
        cv.notify_all();
        cv.wait(lock, [&] { return released; });
        encoded.push_back(f.bytes.at(0));
        times.push_back(f.timeNs);
        captured.push_back(f.capturedNs);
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

const vyn::ImageType type{VYN_PIXELFORMAT_MONO8, 8, 2};

// A full queue: once the sink thread's wait for room is over, the oldest waiting frame gives way to the new one,
// counted, so that the recording does not fall behind; the frame the encoder works on stays.
TEST(RecordingWorker, AFullQueueDropsItsOldestWaitingFrameForTheNewOneAndShowsItsBacklog)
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
        ASSERT_EQ(worker.push(frames[i].descriptor(), type, 10 + i, 1ms), RecordingWorker::Push::Queued)
            << i;
    EXPECT_TRUE(worker.backlogged());
    // Full: the wait for room ends, frame 2 gives way to frame 5, counted, and the recording goes on.
    EXPECT_EQ(worker.push(frames[4].descriptor(), type, 14, 2ms), RecordingWorker::Push::Queued);
    EXPECT_EQ(worker.dropped(), 1);

    encoder.release();
    // With a long enough wait the next frame finds room as soon as the encoder took one.
    EXPECT_EQ(worker.push(frames[5].descriptor(), type, 15, 30s), RecordingWorker::Push::Queued);
    worker.finish();
    EXPECT_EQ(encoder.encoded, (std::vector<uint8_t>{1, 3, 4, 5, 6})) << "the queued frames that stayed, in order";
    EXPECT_EQ(encoder.times, (std::vector<int64_t>{10, 12, 13, 14, 15})) << "each with its own time";
    EXPECT_EQ(worker.dropped(), 1);
    EXPECT_FALSE(worker.backlogged());
    EXPECT_EQ(worker.push(frames[0].descriptor(), type, 16, 1ms), RecordingWorker::Push::Closed);
}

// What is drawn into recorded frames alone is drawn on the queue's copy, never on the camera's frame. A drawing that
// throws leaves its frame untaken and counted nowhere, also where it took the place of the oldest waiting frame
// (which stays dropped): the place is free again, and the queue still ends.
TEST(RecordingWorker, ADrawingMarksOnlyTheQueuedCopyAndOneThatThrowsTakesNothing)
{
    HeldEncoder encoder;
    RecordingWorker worker(2, [&](QueuedFrame& f, std::string& e) { return encoder.encode(f, e); });
    Frame first(1), second(2), third(3), fourth(4), fifth(5);
    const auto mark = [&](const kelpix::image_descriptor& copy) {
        EXPECT_NE(copy.data, first.pixels.data());
        EXPECT_EQ(copy.width, 8u);
        EXPECT_EQ(copy.height, 2u);
        EXPECT_EQ(copy.stride, 8u);
        copy.data[0] = 9;
    };
    const auto fail = [](const kelpix::image_descriptor&) { throw std::runtime_error("the overlay threw"); };

    ASSERT_EQ(worker.push(first.descriptor(), type, 10, 1ms, 0, mark), RecordingWorker::Push::Queued);
    ASSERT_TRUE(encoder.waitFor([&] { return encoder.started == 1; }));
    EXPECT_THROW(worker.push(second.descriptor(), type, 11, 1ms, 0, fail), std::runtime_error);
    EXPECT_EQ(worker.dropped(), 0);
    ASSERT_EQ(worker.push(third.descriptor(), type, 12, 1ms), RecordingWorker::Push::Queued); // full now
    EXPECT_THROW(worker.push(fourth.descriptor(), type, 13, 1ms, 0, fail), std::runtime_error);
    EXPECT_EQ(worker.dropped(), 1) << "the third frame gave way";
    EXPECT_EQ(worker.push(fifth.descriptor(), type, 14, 1ms), RecordingWorker::Push::Queued);
    EXPECT_EQ(worker.dropped(), 1) << "the place the drawing left was free";

    encoder.release();
    worker.finish();
    EXPECT_EQ(encoder.encoded, (std::vector<uint8_t>{9, 5}));
    EXPECT_EQ(first.pixels[0], 1) << "the camera's frame is the live view's too";
}

// The wait for room counts from a frame's capture: one captured long ago (a sink thread behind the camera, its next
// frames queued in the library) finds the queue full and makes room at once, the oldest waiting frame giving way;
// one captured now, allowed the same wait, waits for the encoder to take a frame.
TEST(RecordingWorker, TheWaitForRoomCountsFromTheFramesCapture)
{
    HeldEncoder encoder;
    RecordingWorker worker(3, [&](QueuedFrame& f, std::string& e) { return encoder.encode(f, e); });
    std::vector<Frame> frames;
    for (uint8_t i = 1; i <= 5; ++i)
        frames.emplace_back(i);
    ASSERT_EQ(worker.push(frames[0].descriptor(), type, 1, 1ms), RecordingWorker::Push::Queued);
    ASSERT_TRUE(encoder.waitFor([&] { return encoder.started == 1; }));
    for (int i = 1; i < 3; ++i)
        ASSERT_EQ(worker.push(frames[i].descriptor(), type, 1 + i, 1ms), RecordingWorker::Push::Queued) << i;

    const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
    const int64_t longAgo = now - std::chrono::nanoseconds(60s).count();
    auto late = std::async(std::launch::async,
                           [&] { return worker.push(frames[3].descriptor(), type, 4, 30s, longAgo); });
    const bool waitedNot = late.wait_for(20s) == std::future_status::ready;
    if (!waitedNot)
        encoder.release(); // lets the push end, so that the test ends
    ASSERT_TRUE(waitedNot) << "the late frame waited for the held encoder";
    EXPECT_EQ(late.get(), RecordingWorker::Push::Queued);
    EXPECT_EQ(worker.dropped(), 1);

    auto fresh = std::async(std::launch::async, [&] { return worker.push(frames[4].descriptor(), type, 5, 30s, now); });
    encoder.release();
    EXPECT_EQ(fresh.get(), RecordingWorker::Push::Queued);
    worker.finish();
    EXPECT_EQ(encoder.encoded, (std::vector<uint8_t>{1, 3, 4, 5})) << "the fresh frame waited for room";
    EXPECT_EQ(worker.dropped(), 1);
}

// An encoder that fell behind: frames the queue took too long ago to reach the file within the bound give way to a
// newer one waiting behind them, counted, so that what reaches the file is recent; the newest waiting frame is
// always encoded, however old.
TEST(RecordingWorker, FramesTheEncoderComesToTooLateGiveWayToNewerOnes)
{
    HeldEncoder encoder;
    RecordingWorker worker(8, [&](QueuedFrame& f, std::string& e) { return encoder.encode(f, e); });
    worker.setBound(1ns); // every frame that waits at all is too old
    Frame first(1), stale(2), staler(3), fresh(4), lone(5);
    ASSERT_EQ(worker.push(first.descriptor(), type, 1), RecordingWorker::Push::Queued);
    ASSERT_TRUE(encoder.waitFor([&] { return encoder.started == 1; }));
    ASSERT_EQ(worker.push(stale.descriptor(), type, 2), RecordingWorker::Push::Queued);
    ASSERT_EQ(worker.push(staler.descriptor(), type, 3), RecordingWorker::Push::Queued);
    ASSERT_EQ(worker.push(fresh.descriptor(), type, 4), RecordingWorker::Push::Queued);
    encoder.release();
    ASSERT_TRUE(encoder.waitFor([&] { return encoder.encoded.size() == 2; }));
    ASSERT_EQ(worker.push(lone.descriptor(), type, 5), RecordingWorker::Push::Queued);
    worker.finish();
    EXPECT_EQ(encoder.encoded, (std::vector<uint8_t>{1, 4, 5}));
    EXPECT_EQ(worker.dropped(), 2);
}

// A frame's age counts from its capture, not from the moment the queue took it: one that waited in the camera
// library's queue longer than its bound gives way though it was taken a moment ago, a fresh one behind it is
// encoded, and the encoder gets each frame's capture time (the writer's due counts from it), never one later than
// the frame was taken.
TEST(RecordingWorker, AFramesAgeCountsFromItsCaptureNotFromItsTake)
{
    HeldEncoder encoder;
    RecordingWorker worker(8, [&](QueuedFrame& f, std::string& e) { return encoder.encode(f, e); });
    worker.setBound(10s);
    const auto steadyNs = [] {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    };
    Frame first(1), waitedInTheLibrary(2), fresh(3);
    const int64_t start = steadyNs();
    ASSERT_EQ(worker.push(first.descriptor(), type, 1, 1ms, start), RecordingWorker::Push::Queued);
    ASSERT_TRUE(encoder.waitFor([&] { return encoder.started == 1; }));
    const int64_t longAgo = start - std::chrono::nanoseconds(20s).count();
    ASSERT_EQ(worker.push(waitedInTheLibrary.descriptor(), type, 2, 1ms, longAgo), RecordingWorker::Push::Queued);
    const int64_t future = steadyNs() + std::chrono::nanoseconds(60s).count(); // a camera clock ahead of the host's
    ASSERT_EQ(worker.push(fresh.descriptor(), type, 3, 1ms, future), RecordingWorker::Push::Queued);
    const int64_t pushedBy = steadyNs();
    encoder.release();
    worker.finish();
    EXPECT_EQ(encoder.encoded, (std::vector<uint8_t>{1, 3}));
    EXPECT_EQ(worker.dropped(), 1);
    ASSERT_EQ(encoder.captured.size(), 2u);
    EXPECT_EQ(encoder.captured[0], start);
    EXPECT_GE(encoder.captured[1], start);
    EXPECT_LE(encoder.captured[1], pushedBy) << "no frame counts as captured after it was taken";
}

TEST(RecordingWorker, AFailedFrameDropsItselfAndTheQueueBehindItAndIsToldOnce)
{
    HeldEncoder encoder;
    encoder.failOn = 2;
    std::mutex m;
    std::vector<std::string> failures;
    RecordingWorker worker(
        4, [&](QueuedFrame& f, std::string& e) { return encoder.encode(f, e); },
        [&](const std::string& e) {
            std::lock_guard lock(m);
            failures.push_back(e);
        });
    const auto told = [&] {
        std::lock_guard lock(m);
        return failures;
    };
    Frame first(1), failing(2), behind(3), late(4);
    ASSERT_EQ(worker.push(first.descriptor(), type, 0), RecordingWorker::Push::Queued);
    ASSERT_EQ(worker.push(failing.descriptor(), type, 0), RecordingWorker::Push::Queued);
    ASSERT_EQ(worker.push(behind.descriptor(), type, 0), RecordingWorker::Push::Queued);
    encoder.release();
    for (int wait = 0; wait < 3000 && told().empty(); ++wait) // told on the worker's thread, after its encoder
        std::this_thread::sleep_for(10ms);
    ASSERT_EQ(told().size(), 1u);
    // The failure is told and the recording has yet to close the worker: a frame offered meanwhile is in no file,
    // so it is dropped and counted. Once the worker is finished, a frame hears that it is closed.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(worker.push(late.descriptor(), type, 0, 30s), RecordingWorker::Push::Dropped);
    worker.finish();
    EXPECT_EQ(worker.push(late.descriptor(), type, 0, 30s), RecordingWorker::Push::Closed);
    EXPECT_EQ(encoder.encoded, (std::vector<uint8_t>{1, 2}));
    EXPECT_EQ(worker.dropped(), 2 + 3) << "the failed frame, the one queued behind it and the late ones";
    EXPECT_EQ(told(), std::vector<std::string>{"refused"});
}

// An encoder or a preparation that throws, on the worker's own thread: the frame fails as a refused one does, told
// with the exception's text, instead of ending the program.
TEST(RecordingWorker, AnEncoderThatThrowsFailsItsFrameAndIsToldOnce)
{
    std::mutex m;
    std::vector<std::string> failures;
    RecordingWorker worker(
        4, [](QueuedFrame&, std::string&) -> bool { throw std::runtime_error("the encoder threw"); },
        [&](const std::string& e) {
            std::lock_guard lock(m);
            failures.push_back(e);
        },
        [](const vyn::ImageType&) { throw std::runtime_error("the preparation threw"); });
    const auto told = [&] {
        std::lock_guard lock(m);
        return failures;
    };
    Frame first(1);
    ASSERT_EQ(worker.push(first.descriptor(), type, 0), RecordingWorker::Push::Queued);
    for (int wait = 0; wait < 3000 && told().empty(); ++wait) // told on the worker's thread
        std::this_thread::sleep_for(10ms);
    worker.finish();
    EXPECT_EQ(told(), std::vector<std::string>{"the encoder threw"});
    EXPECT_EQ(worker.dropped(), 1);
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
            std::atomic<bool> failed{false};
            RecordingWorker worker(
                3,
                [&](QueuedFrame&, std::string& error) {
                    if (end == End::Failure && encoded == 5 + round % 4) {
                        error = "refused";
                        return false;
                    }
                    ++encoded;
                    return true;
                },
                [&](const std::string&) { failed = true; });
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
            // A failure is told to the recording, which then finishes the worker, as a stop does.
            while (end == End::Failure && !failed)
                std::this_thread::yield();
            worker.finish();
            producer.join();
            EXPECT_EQ(taken.load(), encoded + worker.dropped());
        }
    }
}

} // namespace
