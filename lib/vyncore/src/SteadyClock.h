// The host clock every time the library stamps counts on (capture times, event times): std::chrono::steady_clock,
// CLOCK_MONOTONIC on Linux, in nanoseconds since its epoch. vyn_get_steady_time_ns hands it to the library's users,
// so that their own readings compare with the stamps.
#pragma once

#include <chrono>
#include <cstdint>

namespace vyncore {

using SteadyClock = std::chrono::steady_clock;

inline int64_t steadyTimeNs(SteadyClock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

inline int64_t steadyTimeNs()
{
    return steadyTimeNs(SteadyClock::now());
}

} // namespace vyncore
