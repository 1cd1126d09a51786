/*
 * Checks the conversion of doubles to integers, which cuts off the fraction, limits the result to
 * the target type's range and replaces NaN by a fallback.
 */
#include "helper/NumberUtil.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

using helper::clampToInt;

TEST(NumberUtil, DoublesBecomeIntegersTruncatedAndClampedToTheRange)
{
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    constexpr int intMax = std::numeric_limits<int>::max(), intMin = std::numeric_limits<int>::min();
    struct Case {
        double v;
        int expected;
    };
    // Truncation goes towards zero, so -2147483647.5 becomes -2147483647, one above the minimum.
    // 2147483647.9 gives the maximum whether it is cut or clamped.
    const Case cases[] = {
        {2.9, 2},
        {-2.9, -2},
        {0.0, 0},
        {1e20, intMax},
        {-1e20, intMin},
        {inf, intMax},
        {-inf, intMin},
        {nan, 0},
        {2147483647.9, intMax},
        {2147483648.0, intMax},
        {-2147483648.9, intMin},
        {-2147483647.5, -2147483647},
    };
    for (const auto& c : cases)
        EXPECT_EQ(clampToInt(c.v), c.expected) << c.v;
    // The second argument replaces the default result of 0 for NaN.
    EXPECT_EQ(clampToInt(nan, 7), 7);

    constexpr auto i64Max = std::numeric_limits<std::int64_t>::max();
    EXPECT_EQ(clampToInt<std::int64_t>(9.3e18), i64Max); // 2^63 itself is out of range
    EXPECT_EQ(clampToInt<std::int64_t>(-9.3e18), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(clampToInt<std::int64_t>(4.5e15), 4500000000000000);
    // The template argument picks the range: 300 ends at 255 and -3 at 0.
    EXPECT_EQ(clampToInt<std::uint8_t>(300.0), 255);
    EXPECT_EQ(clampToInt<std::uint8_t>(-3.0), 0);
}
