#pragma once
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace app {

// Work for the GUI thread: callables that run once at the next pass (beginInvoke) or every time their delay has
// elapsed for as long as they return true (addTimeout). Any thread may add work; only the GUI thread runs the
// passes (processTimeouts, from the main window's tick). Used as a base by the controllers and the plug-ins, so
// every owner has its own queue that lives as long as it does.
class TimeoutController {
public:
    TimeoutController() = default;
    ~TimeoutController() = default;
    TimeoutController(const TimeoutController&) = delete;
    TimeoutController& operator=(const TimeoutController&) = delete;

    // Any thread. Runs the callable once on the GUI thread at the next pass. An empty callable is dropped.
    void beginInvoke(std::function<void()> work);
    // Any thread. Calls the callable delayMs after it was added and then delayMs after each pass that called it,
    // while it returns true. A count above 0 limits the number of calls; -1 (what callers pass) means no limit.
    void addTimeout(std::function<bool()> callback, int32_t delayMs, int32_t count);
    // GUI thread. One pass over the queue: runs the due entries in the order they were added. A callable that
    // throws is logged and the pass goes on with the others; a repeating one stays queued. A pass started from
    // inside a callable of a pass of the same queue (a nested event loop) does nothing.
    void processTimeouts();
    // Drops every entry without calling it.
    void clearTimeouts();
    // Entries waiting, for the owner's checks.
    std::size_t pendingTimeouts() const;

    // Milliseconds of a monotonic clock: a change of the system time neither stalls nor hurries queued work.
    static int64_t nowMs();

private:
    struct Entry {
        int64_t startMs = 0;
        int64_t delayMs = 0;
        int32_t count = -1;
        std::function<bool()> callback;
    };

    void append(Entry entry);

    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
    uint64_t clearCount_ = 0; // counts clearTimeouts calls, so that a pass notices one made by its own callables
    bool processing_ = false; // GUI thread only
};

} // namespace app
