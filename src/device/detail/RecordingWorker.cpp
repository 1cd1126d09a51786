#include "device/detail/RecordingWorker.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>

#include <spdlog/spdlog.h>

namespace app::detail {

RecordingWorker::RecordingWorker(size_t capacity, Encode encode, Failed failed, Prepare prepare)
    : capacity_(capacity), encode_(std::move(encode)), failed_(std::move(failed)), prepare_(std::move(prepare))
{
    thread_ = std::thread([this] { run(); });
}

RecordingWorker::~RecordingWorker()
{
    finish();
    if (thread_.joinable()) {
        if (onWorkerThread())
            thread_.detach(); // released from its own error path: the thread ends right after
        else
            thread_.join();
    }
}

namespace {
// Kept in hand beside the encoder's time: the writer's own margin and its syncs.
constexpr int64_t kDiskMarginNs = 50'000'000;
// How fast new storage gets its pages, at the least: 1 MB a millisecond (0.7-1.8 ms per MB measured at 20 MP, copying
// into it).
constexpr int64_t kBytesPagedInPerMicrosecond = 1000;

// Has the system give new storage its pages at once, before the frame is copied in: at the recording's start the
// camera's thread copies its first frame into new storage, and the copy of a 20 MP frame took 73-89 ms where it
// faulted the pages in one by one, 54-59 ms with them given at once (what every frame behind it waits for). A
// system without this (before Linux 5.14) faults them in as before.
void populate(uint8_t* data, size_t size)
{
#ifdef MADV_POPULATE_WRITE
    const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    const uintptr_t from = (reinterpret_cast<uintptr_t>(data) + page - 1) / page * page;
    const uintptr_t to = (reinterpret_cast<uintptr_t>(data) + size) / page * page;
    if (to > from)
        ::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
#else
    (void)data;
    (void)size;
#endif
}

int64_t steadyNowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A frame is not captured after it is pushed; one that tells no capture time counts from its push.
int64_t capturedOrNow(int64_t capturedNs)
{
    const int64_t now = steadyNowNs();
    return capturedNs != 0 ? std::min(capturedNs, now) : now;
}
} // namespace

std::unique_ptr<QueuedFrame> RecordingWorker::dropOldest()
{
    std::unique_ptr<QueuedFrame> oldest = std::move(queue_.front());
    queue_.pop_front();
    dropped_.fetch_add(1, std::memory_order_relaxed);
    return oldest;
}

RecordingWorker::Push RecordingWorker::push(const kelpix::image_descriptor& frame, const vyn::ImageType& type,
                                            int64_t timeNs, std::chrono::microseconds maxWait, int64_t capturedNs,
                                            const Draw& draw)
{
    std::unique_ptr<QueuedFrame> slot;
    bool prepare = false;
    {
        std::unique_lock lock(mutex_);
        const auto ready = [&] { return closing_ || stopped_ || inUse_ < capacity_; };
        bool room = true;
        if (maxWait == std::chrono::microseconds::max()) {
            changed_.wait(lock, ready);
        } else {
            const int64_t fromNs = capturedOrNow(capturedNs);
            const std::chrono::steady_clock::time_point until{std::chrono::nanoseconds(fromNs) + maxWait};
            room = changed_.wait_until(lock, until, ready);
        }
        if (closing_)
            return Push::Closed;
        if (room && spare_.empty() && pushedAny_ && !firstHandedOver_) {
            // The first frame is still on its way to the writer, which begins the file with it: this frame could not
            // be handed over before that one is anyway, and it waits for that frame's storage at most as long as
            // new storage would take to get its pages (at 20 MP, a second slot of 80 MB taken at the start held the
            // camera's thread 140 ms and starved the encoder's first frames of the processors: frames dropped).
            const auto newStorageWait = std::chrono::microseconds(
                static_cast<int64_t>(frame.stride) * frame.height / kBytesPagedInPerMicrosecond);
            changed_.wait_for(lock, std::min(maxWait, newStorageWait),
                              [&] { return closing_ || stopped_ || firstHandedOver_ || !spare_.empty(); });
            if (closing_)
                return Push::Closed;
            room = inUse_ < capacity_;
        }
        if (stopped_) {
            // The encoder failed and the recording has yet to close: the frame was offered to it all the same.
            dropped_.fetch_add(1, std::memory_order_relaxed);
            return Push::Dropped;
        }
        if (room) {
            ++inUse_;
            if (!spare_.empty()) {
                slot = std::move(spare_.back());
                spare_.pop_back();
            }
        } else if (!queue_.empty()) {
            slot = dropOldest(); // the new frame takes its place
        } else {
            // Every place holds a frame being copied in or encoded.
            dropped_.fetch_add(1, std::memory_order_relaxed);
            return Push::Dropped;
        }
        ++copying_; // the worker does not end before this frame is in the queue
        if (!std::exchange(pushedAny_, true) && prepare_ && !std::exchange(prepareAsked_, true)) {
            toPrepare_ = type;
            prepare = true;
        }
    }
    if (prepare)
        changed_.notify_all(); // the worker prepares while the frame is copied in
    if (!slot)
        slot = std::make_unique<QueuedFrame>();
    slot->type = type;
    slot->pitch = frame.stride;
    slot->timeNs = timeNs;
    slot->capturedNs = capturedOrNow(capturedNs);
    const size_t size = static_cast<size_t>(frame.stride) * frame.height;
    const bool fresh = slot->bytes.capacity() < size;
    slot->bytes.resize(size);
    if (fresh)
        populate(slot->bytes.data(), size);
    std::memcpy(slot->bytes.data(), frame.data, size);
    if (draw) {
        kelpix::image_descriptor copy = frame;
        copy.data = slot->bytes.data();
        try {
            draw(copy);
        } catch (...) {
            // The place goes back as if the frame had never come; a frame it took over stays dropped.
            {
                std::lock_guard lock(mutex_);
                --copying_;
                --inUse_;
                spare_.push_back(std::move(slot));
            }
            changed_.notify_all();
            throw;
        }
    }
    Push result = Push::Queued;
    {
        std::lock_guard lock(mutex_);
        --copying_;
        if (stopped_) {
            // The encoder failed while this frame was copied in: it was taken, so it counts as dropped.
            --inUse_;
            spare_.push_back(std::move(slot));
            dropped_.fetch_add(1, std::memory_order_relaxed);
            result = Push::Dropped;
        } else {
            queue_.push_back(std::move(slot));
        }
    }
    changed_.notify_all();
    return result;
}

void RecordingWorker::prepareNow(const vyn::ImageType& type, size_t frameBytes)
{
    {
        std::lock_guard lock(mutex_);
        if (!prepare_ || std::exchange(prepareAsked_, true))
            return;
        toPrepare_ = type;
        storageToPrepare_ = frameBytes;
        preparing_ = true;
    }
    changed_.notify_all();
}

void RecordingWorker::finish()
{
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    changed_.notify_all();
    if (!onWorkerThread() && thread_.joinable())
        thread_.join();
}

void RecordingWorker::discardQueue()
{
    dropped_.fetch_add(static_cast<int64_t>(queue_.size()), std::memory_order_relaxed);
    inUse_ -= queue_.size();
    for (auto& frame : queue_)
        spare_.push_back(std::move(frame));
    queue_.clear();
}

void RecordingWorker::run()
{
    for (;;) {
        std::unique_ptr<QueuedFrame> frame;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return toPrepare_ || !queue_.empty() || (closing_ && copying_ == 0); });
            if (toPrepare_) {
                const vyn::ImageType type = *std::exchange(toPrepare_, std::nullopt);
                const size_t storage = std::exchange(storageToPrepare_, 0);
                lock.unlock();
                // A failed preparation is the first frame's to tell: the encoder tries again with it and fails it.
                try {
                    if (storage > 0) {
                        // The first frame's copy then writes into pages in place (at 20 MP it reached the file
                        // 30-40 ms sooner).
                        auto slot = std::make_unique<QueuedFrame>();
                        slot->bytes.resize(storage);
                        populate(slot->bytes.data(), storage);
                        std::lock_guard spareLock(mutex_);
                        spare_.push_back(std::move(slot));
                    }
                    prepare_(type);
                } catch (const std::exception& e) {
                    spdlog::error("RecordingWorker::prepare() failed: {}", e.what());
                }
                preparing_.store(false, std::memory_order_release);
                continue;
            }
            if (queue_.empty())
                return; // closing, and everything taken was encoded
            // Frames the encoder comes to too late give way to newer ones; the newest is always encoded.
            if (const int64_t bound = boundNs_.load(std::memory_order_relaxed); bound > 0) {
                const int64_t now = steadyNowNs(), maxAge = bound - 2 * handOverNs_ - kDiskMarginNs;
                while (queue_.size() > 1 && now - queue_.front()->capturedNs > maxAge) {
                    spare_.push_back(dropOldest());
                    --inUse_;
                }
            }
            frame = std::move(queue_.front());
            queue_.pop_front();
        }
        std::string error;
        const int64_t handing = steadyNowNs();
        bool ok = false;
        // An exception out of the encoder fails the frame as a refusal does, the recording's end told as usual: on
        // this thread it would end the program.
        try {
            ok = encode_(*frame, error);
        } catch (const std::exception& e) {
            error = e.what();
        }
        // What handing a frame over takes as a rule, a slow one counted by its share: a frame dropped for its age is
        // lost, and one hand-over that waited for the encoder's slow first frames (183 ms against 36 ms at 12 MP)
        // made frames give way that the writer still had time for; the writer gives up those it has none for. The
        // first one also opens the file and the encoder, which the frames after it do not wait for.
        const int64_t took = steadyNowNs() - handing;
        if (handedOver_)
            handOverNs_ = handOverNs_ == 0 ? took : handOverNs_ + (took - handOverNs_) / 4;
        handedOver_ = true;
        {
            std::lock_guard lock(mutex_);
            --inUse_;
            firstHandedOver_ = true;
            spare_.push_back(std::move(frame));
            if (!ok) {
                stopped_ = true;
                dropped_.fetch_add(1, std::memory_order_relaxed); // the frame the encoder failed on
                discardQueue();
            }
        }
        changed_.notify_all();
        if (!ok) {
            if (failed_)
                failed_(error);
            return;
        }
    }
}

} // namespace app::detail
