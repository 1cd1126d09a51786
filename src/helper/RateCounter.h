#pragma once
#include <cstdint>

namespace helper {

// Milliseconds of a monotonic clock. Only differences of two readings mean anything: a change of the
// system time must not freeze or inflate rates and timeouts measured with it.
std::int64_t tickMs();

// Counts events and turns them into a per-second rate. The owner resets it with
// {helper::tickMs(), 0, 0.0f} and increments count itself (or calls tick); not shared between threads.
struct RateCounter {
    std::int64_t startMs = 0;
    std::int64_t count = 0;
    float rate = 0.0f;

    // Stores a new rate when at least 1000 ms have passed since startMs; returns true then.
    bool update();
    // Counts one event, then runs update.
    bool tick();
};

} // namespace helper
