#include "device/detail/RecordingWorker.h"

#include <cstring>

namespace app::detail {

RecordingWorker::RecordingWorker(size_t capacity, std::function<bool(QueuedFrame&)> encode)
    : capacity_(capacity), encode_(std::move(encode))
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

RecordingWorker::Push RecordingWorker::push(const kelpix::image_descriptor& frame, const vyn::ImageType& type,
                                            std::chrono::microseconds maxWait)
{
    std::unique_ptr<QueuedFrame> slot;
    {
        std::unique_lock lock(mutex_);
        const auto ready = [&] { return closing_ || stopped_ || inUse_ < capacity_; };
        if (maxWait == std::chrono::microseconds::max())
            changed_.wait(lock, ready);
        else if (!changed_.wait_for(lock, maxWait, ready)) {
            dropped_.fetch_add(1, std::memory_order_relaxed);
            return Push::Dropped;
        }
        if (closing_ || stopped_)
            return Push::Closed;
        ++inUse_;
        if (!spare_.empty()) {
            slot = std::move(spare_.back());
            spare_.pop_back();
        }
    }
    if (!slot)
        slot = std::make_unique<QueuedFrame>();
    slot->type = type;
    slot->pitch = frame.stride;
    slot->bytes.resize(static_cast<size_t>(frame.stride) * frame.height);
    std::memcpy(slot->bytes.data(), frame.data, slot->bytes.size());
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(slot));
    }
    changed_.notify_all();
    return Push::Queued;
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

void RecordingWorker::run()
{
    for (;;) {
        std::unique_ptr<QueuedFrame> frame;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return closing_ || !queue_.empty(); });
            if (queue_.empty())
                return; // closing, and everything queued was encoded
            frame = std::move(queue_.front());
            queue_.pop_front();
        }
        const bool ok = encode_(*frame);
        {
            std::lock_guard lock(mutex_);
            --inUse_;
            spare_.push_back(std::move(frame));
            if (!ok) {
                stopped_ = true;
                inUse_ -= queue_.size();
                queue_.clear();
            }
        }
        changed_.notify_all();
        if (!ok)
            return;
    }
}

} // namespace app::detail
