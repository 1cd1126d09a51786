#pragma once
#include <limits>
#include <type_traits>

namespace helper {

// A double as an integer of type Int: truncated toward zero like a cast, but a value beyond Int's range becomes
// its nearest limit and NaN becomes nanValue. A plain cast of such a value (a number read from a file, a length
// that a degenerate shape or a large zoom made infinite) is undefined behaviour.
template <typename Int = int> constexpr Int clampToInt(double v, Int nanValue = 0)
{
    static_assert(std::is_integral_v<Int>);
    if (v != v) {
        return nanValue;
    }
    // Both limits are compared as doubles: the maximum of a 64-bit type rounds up to 2^63, itself out of range.
    constexpr double lowest = static_cast<double>(std::numeric_limits<Int>::lowest());
    constexpr double beyond = static_cast<double>(std::numeric_limits<Int>::max() / 2 + 1) * 2.0;
    if (v <= lowest) {
        return std::numeric_limits<Int>::lowest();
    }
    if (v >= beyond) {
        return std::numeric_limits<Int>::max();
    }
    return static_cast<Int>(v);
}

} // namespace helper
