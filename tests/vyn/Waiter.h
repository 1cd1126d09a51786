#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

// Counts events that arrive on library threads; a test waits for a number of them with a time limit.
class Waiter {
public:
    void hit()
    {
        std::lock_guard lock(mutex_);
        ++count_;
        cv_.notify_all();
    }
    bool waitFor(int n, std::chrono::milliseconds limit = std::chrono::milliseconds(5000))
    {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, limit, [&] { return count_ >= n; });
    }
    int count()
    {
        std::lock_guard lock(mutex_);
        return count_;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    int count_ = 0;
};
