/*
 * Checks the brightness and contrast filter on exact sample values. A table of settings and
 * expected outputs drives the parameterised test, while two plain tests cover clamped settings,
 * registered formats, in-place use and empty frames. Each test selects a kernel before it calls
 * transform, because a filter without one throws.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "Frame.h"
#include "filter/BrightnessContastFilter.h"

using testframe::Frame;

struct CurveCase {
    int brightness, contrast, format;
    uint32_t in, out;
};

class BrightnessContrast : public ::testing::TestWithParam<CurveCase> {};

TEST_P(BrightnessContrast, MapsSamplesExactly)
{
    const auto [b, c, format, in, expected] = GetParam();
    filter::BrightnessContastFilter f;
    f.setInt(L"Brightness", b);
    f.setInt(L"Contrast", c);
    Frame src(format, 3, 2, 2);
    src.fill_samples(in);
    Frame dst(format, 3, 2, 2);
    ASSERT_TRUE(f.select_kernel(format, format));
    f.transform(src.desc(), dst.desc());
    // Among the formats in the table, 3 and those from 9 upwards are read as 16-bit samples.
    const bool wide = format == 3 || format >= 9;
    const int channels = (format == 1 || format == 2 || format == 3) ? 3 : 1;
    for (int ch = 0; ch < channels; ++ch)
        EXPECT_EQ(wide ? dst.at16(2, 1, ch) : dst.at8(2, 1, ch), expected) << "channel " << ch;
    // Alpha is checked apart from the colours: it must come out fully opaque instead of following
    // the curve.
    if (format == 2) {
        EXPECT_EQ(dst.at8(2, 1, 3), 255);
    } else if (format == 3) {
        EXPECT_EQ(dst.at16(2, 1, 3), 65535);
    }
    EXPECT_TRUE(dst.padding_untouched());
}

// Contrast 100 doubles the distance from the middle: (100 - 128) * 2 + 128 = 72, while 128 maps to
// itself. With both settings, (100 - 128) * 1.2 + 128 + 25.5 = 119.9, expected as 120.
INSTANTIATE_TEST_SUITE_P(
    Settings, BrightnessContrast,
    ::testing::Values(CurveCase{0, 0, 4, 123, 123}, CurveCase{0, 0, 9, 54321, 54321}, CurveCase{0, 0, 2, 9, 9},
                      CurveCase{50, 0, 4, 0, 127}, CurveCase{50, 0, 4, 200, 255}, CurveCase{-50, 0, 4, 100, 0},
                      CurveCase{0, 100, 4, 100, 72}, CurveCase{0, 100, 1, 127, 126}, CurveCase{0, 100, 5, 128, 128},
                      CurveCase{0, 100, 8, 200, 255}, CurveCase{10, 20, 4, 100, 120}, CurveCase{10, 20, 2, 100, 120},
                      CurveCase{0, 50, 9, 32768, 32768}, CurveCase{0, 50, 10, 65535, 65535},
                      CurveCase{0, 50, 3, 32768, 32768}, CurveCase{99, 0, 4, 10, 137} /* clamped to 50 */));

TEST(BrightnessContrast, RegistersParametersAndKernels)
{
    filter::BrightnessContastFilter f;
    EXPECT_EQ(f.name(), L"BrightnessContrast");
    EXPECT_EQ(f.input_formats(), (std::vector<int>{5, 8, 6, 7, 4, 10, 13, 11, 12, 9, 2, 1, 3}));
    // The value is clamped to 0, so the transform below only adds brightness: 60 + 20 * 2.55 =
    // 111.
    f.setInt(L"Contrast", -5);
    EXPECT_EQ(f.getInt(L"Contrast"), 0);
    Frame in(4, 4, 2), out(4, 4, 2);
    in.fill_samples(60);
    f.setInt(L"Brightness", 20);
    ASSERT_TRUE(f.select_kernel(4, 4));
    f.transform(in.desc(), in.desc()); // in place
    EXPECT_EQ(in.at8(3, 1), 111);
}

TEST(BrightnessContrast, EmptyFramesAreLeftAloneButStillTimed)
{
    filter::BrightnessContastFilter f;
    f.setInt(L"Brightness", 30);
    auto runs = [] { return testframe::timed_runs("BrightnessContastFilter::transform"); };
    // Only the first element names std::tuple; the loop deduces the element type from it and the
    // plain braces follow.
    for (auto [format, w, h] : {std::tuple{4, 0u, 3u}, {2, 3u, 0u}, {3, 0u, 0u}, {9, 0u, 2u}}) {
        Frame in(format, w, h, 4, 0), out(format, w, h, 4, 0x11);
        ASSERT_TRUE(f.select_kernel(format, format));
        const int before = runs();
        f.transform(in.desc(), out.desc());
        EXPECT_EQ(runs(), before + 1) << format;
        EXPECT_TRUE(std::all_of(out.bytes.begin(), out.bytes.end(), [](uint8_t b) { return b == 0x11; })) << format;
    }
}
