#include "helper/RateCounter.h"

#include <chrono>

namespace helper {

std::int64_t tickMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::int64_t steadyMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool RateCounter::update()
{
    const std::int64_t now = tickMs();
    const std::int64_t elapsed = now - startMs;
    if (elapsed < 1000) {
        return false;
    }
    rate = static_cast<float>(count) / static_cast<float>(elapsed) * 1000.0f;
    count = 0;
    startMs = tickMs();
    return true;
}

bool RateCounter::tick()
{
    ++count;
    return update();
}

} // namespace helper
