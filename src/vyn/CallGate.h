#pragma once

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace vyn {

// Lets calls from other threads (the camera library's, a frame thread) into an object until the object closes
// the gate on its way out. Closing refuses every later call and waits for the calls inside, except those of the
// closing thread itself (an object released from one of its own callbacks, or a handler that ends its own
// controller), so the closing thread must hold nothing that a call inside may wait for. Without Qt, so that
// every layer from this one up can use it.
class CallGate {
public:
    bool enter()
    {
        std::lock_guard lock(mutex_);
        if (closed_)
            return false;
        inside_.push_back(std::this_thread::get_id());
        return true;
    }
    void leave()
    {
        std::lock_guard lock(mutex_);
        inside_.erase(std::find(inside_.begin(), inside_.end(), std::this_thread::get_id()));
        idle_.notify_all();
    }
    void close()
    {
        std::unique_lock lock(mutex_);
        closed_ = true;
        const auto self = std::this_thread::get_id();
        idle_.wait(lock,
                   [&] { return std::all_of(inside_.begin(), inside_.end(), [&](auto id) { return id == self; }); });
    }

private:
    std::mutex mutex_;
    std::condition_variable idle_;
    std::vector<std::thread::id> inside_;
    bool closed_ = false;
};

// Enters a gate for one scope.
class GateEntry {
public:
    explicit GateEntry(CallGate& gate) : gate_(gate), entered_(gate.enter()) {}
    ~GateEntry()
    {
        if (entered_)
            gate_.leave();
    }
    GateEntry(const GateEntry&) = delete;
    GateEntry& operator=(const GateEntry&) = delete;
    explicit operator bool() const { return entered_; }

private:
    CallGate& gate_;
    bool entered_;
};

} // namespace vyn
