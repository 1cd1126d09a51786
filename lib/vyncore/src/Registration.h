// One registration of a C callback (notification, device-list change, device lost): owns the context until its
// release callback ran, and guarantees that after remove() returns no call is running or can start.
#pragma once

#include "vyncore.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace vyncore {

class Registration {
public:
    Registration(void* callback, void* context, vyn_release_callback release)
        : callback_(callback), context_(context), release_(release)
    {
    }
    ~Registration() { remove(); }

    void* callback() const { return callback_; }
    void* context() const { return context_; }

    // Runs call (which invokes the C callback) unless the registration was removed. Library threads only.
    void invoke(const std::function<void(void* callback, void* context)>& call);
    // Ends the registration: waits for a running call (unless it runs on this very thread) and runs release once.
    void remove();

private:
    void runRelease();

    void* callback_;
    void* context_;
    vyn_release_callback release_;
    std::mutex mutex_;
    std::condition_variable idle_;
    bool removed_ = false;
    bool released_ = false;
    bool releaseAfterCall_ = false;
    int active_ = 0;
    std::thread::id activeThread_;
};

// The library's event thread: runs notification and device-lost callbacks in order, one at a time.
class Dispatcher {
public:
    static Dispatcher& instance();
    void post(std::function<void()> task);

private:
    Dispatcher();
    ~Dispatcher();
    void run();
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace vyncore
