#pragma once
#include <cstdint>

namespace helper {

// Milliseconds since 1970-01-01 00:00 UTC from the system (wall) clock, the clock of orvix::get_tick_ms: ticks
// of the two are compared with each other. A change of the system time moves it.
std::int64_t tickMs();

// Milliseconds of the steady clock, for spans the user sees (messages, animations, time-outs, limits on repeated
// log lines); a change of the system time does not move it. Frames count on vyn::steadyTimeNs instead.
std::int64_t steadyMs();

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
