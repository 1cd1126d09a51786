// Curves and tables of the LUT editor on small known point sets.
#include "view_controllers/LutCurve.h"

#include <gtest/gtest.h>

#include <cmath>

using P = orvix::Vec2<float>;

TEST(LutCurve, TheDefaultStraightLineGivesIndexTimesScaleExactlyInEveryMode)
{
    for (const char* mode : {"Cubic", "Linear"}) {
        const auto t = app::sampleLutTable(app::defaultLutLine(255, 65535), mode, 255, 65535);
        ASSERT_EQ(t.size(), 256u);
        for (int64_t i = 0; i <= 255; ++i)
            ASSERT_EQ(t[size_t(i)], i * 257) << mode << " " << i;
    }
    const auto identity = app::sampleLutTable(app::defaultLutLine(4095, 4095), "Cubic", 4095, 4095);
    for (int64_t i = 0; i <= 4095; ++i)
        ASSERT_EQ(identity[size_t(i)], i);
}

TEST(LutCurve, LinearSegmentsAreExactBetweenTheirPoints)
{
    // 0..100 over 10 indices, then flat: the corner lies between whole indices of neither kind of rounding.
    const std::vector<P> points{{0, 0}, {10, 100}, {20, 100}};
    const auto t = app::sampleLutTable(points, "Linear", 20, 100);
    for (int i = 0; i <= 10; ++i)
        EXPECT_EQ(t[size_t(i)], i * 10);
    for (int i = 10; i <= 20; ++i)
        EXPECT_EQ(t[size_t(i)], 100);
    // A distance computed as (x1 / count - x0 / count) x count in single precision truncates 53 to 52 here.
    const auto curve = app::interpolateCurve({{0, 0}, {53, 53}, {100, 0}}, 100, L"Linear");
    ASSERT_EQ(curve.size(), 100u);
    EXPECT_FLOAT_EQ(curve[53].y, 53.0f);
    EXPECT_NEAR(curve[99].y, 53.0 / 47.0, 1e-5);
}

TEST(LutCurve, TheCubicSplinePassesThroughItsPointsAndIsSmoothBetween)
{
    const std::vector<P> points{{0, 0}, {64, 200}, {128, 100}, {255, 255}};
    const auto t = app::sampleLutTable(points, "Cubic", 255, 255);
    ASSERT_EQ(t.size(), 256u);
    EXPECT_EQ(t[0], 0);
    EXPECT_EQ(t[255], 255);
    EXPECT_NEAR(double(t[64]), 200.0, 2.0);
    EXPECT_NEAR(double(t[128]), 100.0, 2.0);
    // Smooth: no jump between neighbouring entries larger than the steepest part of the curve allows.
    for (size_t i = 1; i < t.size(); ++i)
        EXPECT_LE(std::abs(t[i] - t[i - 1]), 8) << i;
    // "Raw" in the interpolation itself is the spline; the table rules for it are the editor's.
    EXPECT_EQ(app::interpolateCurve({{0, 0}, {50, 80}, {100, 100}}, 101, L"Raw"),
              app::interpolateCurve({{0, 0}, {50, 80}, {100, 100}}, 101, L"Cubic"));
    // Two points give a straight line in every mode.
    const auto two = app::interpolateCurve({{0, 0}, {10, 20}}, 11, L"Cubic");
    ASSERT_EQ(two.size(), 10u);
    EXPECT_FLOAT_EQ(two[5].y, 10.0f);
}

TEST(LutCurve, TheSplineStartsAndEndsOnItsEndPoints)
{
    const auto c = app::interpolateCurve({{0, 0}, {30, 90}, {70, 10}, {100, 100}}, 200, L"Cubic");
    ASSERT_EQ(c.size(), 200u);
    EXPECT_NEAR(c.front().x, 0.0f, 1e-3);
    EXPECT_NEAR(c.front().y, 0.0f, 1e-3);
    EXPECT_NEAR(c.back().x, 100.0f, 1e-2);
    EXPECT_NEAR(c.back().y, 100.0f, 1e-2);
}

TEST(LutCurve, BrokenPointSetsNeverReachAnIntegerAsNaN)
{
    const float nan = std::nanf("");
    const float inf = INFINITY;
    struct Case {
        const char* what;
        std::vector<P> points;
    };
    const Case cases[] = {
        {"none", {}},
        {"one", {{5, 5}}},
        {"duplicates", {{0, 0}, {10, 50}, {10, 50}, {10, 70}, {100, 100}}},
        {"unsorted", {{100, 100}, {0, 0}, {40, 90}}},
        {"out of range", {{-50, -10}, {50, 500}, {900, 100}}},
        {"not finite", {{0, 0}, {nan, 3}, {50, inf}, {100, 100}}},
        {"same place", {{0, 0}, {0, 0}, {100, 100}, {100, 100}}},
    };
    for (const auto& c : cases) {
        for (const char* mode : {"Cubic", "Linear"}) {
            const auto t = app::sampleLutTable(c.points, mode, 100, 100);
            ASSERT_EQ(t.size(), 101u) << c.what;
            for (auto v : t) {
                EXPECT_GE(v, 0) << c.what;
                EXPECT_LE(v, 100) << c.what;
            }
        }
    }
    // Sorted, de-duplicated (the last of equal x wins) and clamped.
    const auto s = app::sanitizeLutPoints({{100, 100}, {10, 50}, {10, 70}, {-5, 300}}, 100, 100);
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0], (P{0, 100}));
    EXPECT_EQ(s[1], (P{10, 70}));
    EXPECT_EQ(s[2], (P{100, 100}));
    // Fewer than two usable points: the straight default line.
    const auto fallback = app::sampleLutTable({{5, 5}}, "Cubic", 10, 20);
    for (int i = 0; i <= 10; ++i)
        EXPECT_EQ(fallback[size_t(i)], 2 * i);
    // Ranges without room give no table at all, not a division by zero.
    EXPECT_TRUE(app::sampleLutTable(app::defaultLutLine(0, 10), "Cubic", 0, 10).empty());
    EXPECT_TRUE(app::sampleLutTable(app::defaultLutLine(10, 0), "Linear", 10, 0).empty());
}
