/*
 * Polls a condition against a steady-clock deadline, and reads from the environment a factor by
 * which callers can stretch their limits.
 */
#include "support/Polling.h"

#include <algorithm>
#include <cstdlib>
#include <thread>

namespace testsupport {

bool waitUntil(const std::function<bool()>& cond, std::chrono::milliseconds limit, std::chrono::milliseconds step,
               const std::function<void()>& pump)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    // The condition is tested before the clock, so it gets one test even with a limit of zero.
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        if (pump)
            pump();
        std::this_thread::sleep_for(step);
    }
    return true;
}

int slowdownFactor()
{
    const char* factor = std::getenv("VANTREL_TEST_TIMEOUT_FACTOR");
    // Text that is no number gives 0 from atoi, which max raises to 1.
    return factor ? std::max(1, std::atoi(factor)) : 1;
}

} // namespace testsupport
