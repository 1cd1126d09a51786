/*
 * Pins down the pixel format converter: which kernel a format pair or a lone input format selects,
 * and the exact bytes the kernels write. Most conversions go through the convert helper, which
 * selects a kernel on a new converter and runs it once. Bayer inputs are compared with a slow
 * reference computed in the test, other pairs with one-pixel tables. Further tests cover row
 * order, pixels that must stay unwritten and the timing scope of every kernel. Outputs often start
 * with a marker byte, so that a skipped or stray write shows up.
 */
#include <gtest/gtest.h>

#include <string>

#include "Frame.h"
#include "filter/Converter.h"

using testframe::Frame;

namespace {

// Returns the converter it was given, so that transform can be chained to the call. A failed
// selection is reported with the pair but does not stop here: ASSERT_TRUE needs a void function,
// and the following transform then throws.
filter::Converter& converter_for(filter::Converter& c, int in, int out)
{
    EXPECT_TRUE(c.select_kernel(in, out)) << in << " -> " << out;
    return c;
}

// Each call uses its own converter, so no kernel carries over from an earlier pair. The bottom_up
// flag describes the source only; the output is always described top-down.
void convert(int in_format, int out_format, Frame& in, Frame& out, bool bottom_up = false)
{
    filter::Converter c;
    converter_for(c, in_format, out_format).transform(in.desc(bottom_up), out.desc());
}

} // namespace

TEST(Converter, RegistersThirtyKernelsInFixedOrder)
{
    filter::Converter c;
    // One entry per kernel, not per distinct format, so inputs repeat. Format 10 appears twice:
    // the earlier entry is the kernel that selection by input must find, the last one writes
    // format 4.
    const std::vector<int> expected = {1, 1, 9, 9, 4, 4, 4, 2, 2, 2, 2,  2,  2,  2,  2,
                                       3, 3, 3, 3, 3, 3, 8, 6, 5, 7, 13, 11, 10, 12, 10};
    EXPECT_EQ(c.input_formats(), expected);
    EXPECT_EQ(c.name(), L"Converter");
}

TEST(Converter, SelectionByPairAndByInput)
{
    filter::Converter c;
    // Naming both formats reaches the later of the two kernels for input 10. Naming only the input
    // takes the one registered first, which writes format 2, so a change of registration order
    // changes this result.
    ASSERT_TRUE(c.select_kernel(10, 4));
    EXPECT_NE(dynamic_cast<filter::Converter::rggb16_to_mono8*>(c.selected_kernel().get()), nullptr);
    ASSERT_TRUE(c.select_kernel_for_input(10));
    EXPECT_NE(dynamic_cast<filter::Converter::RGGB16_kernel*>(c.selected_kernel().get()), nullptr);
    EXPECT_EQ(c.output_format(), 2);

    // The first kernel per input: RGB24, RGB32, RGB64, MONO8, MONO16.
    const std::pair<int, int> first[] = {{1, 2}, {2, 4}, {3, 2}, {4, 2}, {9, 2}};
    for (auto [in, out] : first) {
        ASSERT_TRUE(c.select_kernel_for_input(in));
        EXPECT_EQ(c.output_format(), out) << in;
    }

    // Selecting the current pair again must keep the same kernel instance, not build an equal one.
    ASSERT_TRUE(c.select_kernel(4, 2));
    const auto kept = c.selected_kernel();
    ASSERT_TRUE(c.select_kernel(4, 2));
    EXPECT_EQ(c.selected_kernel(), kept);

    // A failed selection also drops the 4 to 2 kernel chosen above, so the transform below has
    // nothing to run.
    EXPECT_FALSE(c.select_kernel(2, 2)); // no identity kernel
    EXPECT_FALSE(c.selected_kernel());
    Frame f(2, 1, 1);
    EXPECT_THROW(
        {
            try {
                c.transform(f.desc(), f.desc());
            } catch (const std::runtime_error& e) {
                // The text is checked here and the exception rethrown, because EXPECT_THROW itself
                // looks only at the type.
                EXPECT_STREQ(e.what(), "No Kernel available in Filter: Converter");
                throw;
            }
        },
        std::runtime_error);
}

// Demosaic reference: the 2 x 2 window at (min(x, w-2), min(y, h-2)); B and R from the window, G from its upper row.
struct BayerCase {
    int format;
    const char* order; // colours of the tile, top-left, top-right, bottom-left, bottom-right
    bool wide;
};

class Demosaic : public ::testing::TestWithParam<BayerCase> {};

TEST_P(Demosaic, WritesEveryPixelOpaqueFromTheNearestWindow)
{
    const auto [format, order, wide] = GetParam();
    const uint32_t w = 5, h = 4;
    Frame in(format, w, h, 3);
    // Gives every position its own value from 1 to 35, so a sample taken from the wrong place
    // cannot match by chance. Wide formats store it in the high byte with 0xFF below: 35 becomes
    // 0x23FF and must come out as 35, which fails if the low byte is used or rounded in.
    auto sample = [&](uint32_t x, uint32_t y) { return uint32_t(10 * y + x + 1); };
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            wide ? in.set16(x, y, 0, uint16_t(sample(x, y) << 8 | 0xFF)) : void(in.at8(x, y) = uint8_t(sample(x, y)));
    Frame out(2, w, h, 4, 0x5A); // stale bytes everywhere, alpha included
    convert(format, 2, in, out);

    auto colour = [&](uint32_t x, uint32_t y) { return order[(y % 2) * 2 + (x % 2)]; };
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            // At the right and bottom edges the window moves back inside the frame and may start
            // on another colour of the tile. For RGGB at (4, 3) it starts at (3, 2) and holds G
            // 24, R 25 above B 34, G 35, so the pixel is B 34, G 24, R 25.
            const uint32_t wx = std::min(x, w - 2), wy = std::min(y, h - 2);
            uint32_t B = 0, G = 0, R = 0;
            for (uint32_t dy = 0; dy < 2; ++dy)
                for (uint32_t dx = 0; dx < 2; ++dx) {
                    const char c = colour(wx + dx, wy + dy);
                    const uint32_t s = sample(wx + dx, wy + dy);
                    if (c == 'B')
                        B = s;
                    if (c == 'R')
                        R = s;
                    // Each window has one green sample per row; the lower one is ignored, not
                    // averaged in.
                    if (c == 'G' && dy == 0)
                        G = s;
                }
            EXPECT_EQ(out.at8(x, y, 0), B) << x << "," << y;
            EXPECT_EQ(out.at8(x, y, 1), G) << x << "," << y;
            EXPECT_EQ(out.at8(x, y, 2), R) << x << "," << y;
            EXPECT_EQ(out.at8(x, y, 3), 255) << x << "," << y;
        }
    }
    EXPECT_TRUE(out.padding_untouched(0x5A));
}

INSTANTIATE_TEST_SUITE_P(AllOrders, Demosaic,
                         ::testing::Values(BayerCase{5, "RGGB", false}, BayerCase{6, "GRBG", false},
                                           BayerCase{7, "GBRG", false}, BayerCase{8, "BGGR", false},
                                           BayerCase{10, "RGGB", true}, BayerCase{11, "GRBG", true},
                                           BayerCase{12, "GBRG", true}, BayerCase{13, "BGGR", true}));

TEST(Demosaic, SmallKnownMosaics)
{
    // 3 x 2 RGGB8, rows 10 20 50 / 30 40 60.
    Frame in(5, 3, 2);
    const uint8_t v[] = {10, 20, 50, 30, 40, 60};
    for (int i = 0; i < 6; ++i)
        in.at8(i % 3, i / 3) = v[i];
    Frame out(2, 3, 2, 0, 0);
    convert(5, 2, in, out);
    // Pixels are in B, G, R, A order. The first window is R 10, G 20 over G 30, B 40, giving 40 20
    // 10. The second is G 20, R 50 over B 40, G 60, giving 40 20 50, and the last column reuses
    // it.
    const uint8_t top[] = {40, 20, 10, 255, 40, 20, 50, 255, 40, 20, 50, 255};
    EXPECT_EQ(0, std::memcmp(out.row(0), top, sizeof top));
    EXPECT_EQ(0, std::memcmp(out.row(1), top, sizeof top)) << "the last row repeats the one above";

    // A single row has no complete tile: each pixel shows its own sample.
    Frame line(5, 3, 1);
    line.at8(0, 0) = 7, line.at8(1, 0) = 8, line.at8(2, 0) = 9;
    Frame lineOut(2, 3, 1, 0, 0);
    convert(5, 2, line, lineOut);
    EXPECT_EQ(lineOut.at8(2, 0, 0), 9);
    EXPECT_EQ(lineOut.at8(2, 0, 2), 9);
    EXPECT_EQ(lineOut.at8(2, 0, 3), 255);
}

struct PixelCase {
    // Becomes part of the test name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    int in, out;
    std::vector<uint8_t> source; // one pixel
    std::vector<uint8_t> expected;
};

class OnePixel : public ::testing::TestWithParam<PixelCase> {};

TEST_P(OnePixel, ConvertsExactly)
{
    const auto& c = GetParam();
    // Input and output get different padding, so a kernel that used one stride for both frames
    // would misplace the second row.
    Frame in(c.in, 2, 2, 2);
    Frame out(c.out, 2, 2, 3);
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 2; ++x)
            std::memcpy(&in.at8(x, y), c.source.data(), c.source.size());
    convert(c.in, c.out, in, out);
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 2; ++x)
            EXPECT_EQ(0, std::memcmp(&out.at8(x, y), c.expected.data(), c.expected.size())) << x << "," << y;
    EXPECT_TRUE(out.padding_untouched());
}

// Pure green, red and blue give 149, 78 and 26, which add up to 253, yet white must give 255: the
// weighted channels have to be summed before the result is cut to a byte. Going from 16 to 8 bits
// keeps the high byte, stored second, while going from 8 to 16 bits repeats the byte, so 255
// becomes 65535 and not 65280.
INSTANTIATE_TEST_SUITE_P(
    Families, OnePixel,
    ::testing::Values(
        PixelCase{"rgb24_to_rgb32", 1, 2, {1, 2, 3}, {1, 2, 3, 255}},
        PixelCase{"rgb24_to_mono8", 1, 4, {0, 255, 0}, {149}},
        PixelCase{"mono16_to_rgb32", 9, 2, {0xFF, 0x12}, {0x12, 0x12, 0x12, 255}},
        PixelCase{"mono16_to_mono8", 9, 4, {0xFF, 0x12}, {0x12}},
        PixelCase{"mono8_to_rgb32", 4, 2, {77}, {77, 77, 77, 255}},
        PixelCase{"mono8_to_rgb24", 4, 1, {77}, {77, 77, 77}},
        PixelCase{"mono8_to_rgb64_white", 4, 3, {255}, {255, 255, 255, 255, 255, 255, 255, 255}},
        PixelCase{"mono8_to_rgb64", 4, 3, {0x12}, {0x12, 0x12, 0x12, 0x12, 0x12, 0x12, 255, 255}},
        PixelCase{"rgb32_to_mono8_white", 2, 4, {255, 255, 255, 0}, {255}},
        PixelCase{"rgb32_to_mono8_green", 2, 4, {0, 255, 0, 9}, {149}},
        PixelCase{"rgb32_to_mono8_red", 2, 4, {0, 0, 255, 9}, {78}},
        PixelCase{"rgb32_to_mono8_blue", 2, 4, {255, 0, 0, 9}, {26}},
        PixelCase{"rgb32_to_mono16_white", 2, 9, {255, 255, 255, 0}, {255, 255}},
        PixelCase{"rgb32_to_rgb24", 2, 1, {1, 2, 3, 4}, {1, 2, 3}},
        PixelCase{"rgb32_to_rgb64", 2, 3, {255, 0x12, 0x80, 7}, {255, 255, 0x12, 0x12, 0x80, 0x80, 255, 255}},
        PixelCase{"rgb64_to_rgb32", 3, 2, {0xFF, 0x12, 0, 0x34, 0x77, 0x56, 9, 9}, {0x12, 0x34, 0x56, 255}},
        PixelCase{"rgb64_to_mono8", 3, 4, {0, 0, 0, 255, 0, 0, 0, 0}, {149}},
        PixelCase{"rggb16_to_mono8", 10, 4, {0xFF, 0x12}, {0x12}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Converter, EightBitWhiteSurvivesARoundTripThroughSixteenBits)
{
    Frame mono16(9, 3, 1);
    // The middle sample shows what is lost: 0x1234 is cut to 0x12 and comes back as 0x1212. The
    // two ends of the range return unchanged.
    const uint16_t samples[] = {65535, 0x1234, 0};
    for (uint32_t x = 0; x < 3; ++x)
        mono16.set16(x, 0, 0, samples[x]);
    Frame rgb32(2, 3, 1);
    Frame back(9, 3, 1);
    convert(9, 2, mono16, rgb32);
    convert(2, 9, rgb32, back);
    EXPECT_EQ(back.at16(0, 0), 65535);
    EXPECT_EQ(back.at16(1, 0), 0x1212);
    EXPECT_EQ(back.at16(2, 0), 0);
}

TEST(Converter, BottomUpSourcesComeOutUpright)
{
    const std::pair<int, int> pairs[] = {{4, 2}, {2, 4}, {2, 3}, {3, 2}, {1, 2}, {9, 4}, {2, 5}};
    for (auto [inFormat, outFormat] : pairs) {
        // Only one pixel is marked, with all its bytes at 200. That makes it an even grey in every
        // format, so each pair must yield 200 again, whatever its channel order or weights. It has
        // to land in output row 3, since the converter turns the picture upright.
        Frame in(inFormat, 2, 4, 1, 0);
        // The first stored row is the bottom row of the picture.
        std::memset(in.row(0), 200, ImageUtil::bytes_per_pixel(inFormat));
        Frame out(outFormat, 2, 4, 0, 0);
        convert(inFormat, outFormat, in, out, true);
        EXPECT_EQ(out.at8(0, 3), 200) << inFormat << "->" << outFormat;
        EXPECT_EQ(out.at8(0, 0), 0) << inFormat << "->" << outFormat;
    }
}

TEST(Remosaic, SamplesTheOrdersChannelPerPosition)
{
    Frame in(2, 3, 3);
    for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t x = 0; x < 3; ++x) {
            in.at8(x, y, 0) = 1; // B
            in.at8(x, y, 1) = 2; // G
            in.at8(x, y, 2) = 3; // R
        }
    // The strings hold expected sample values as octal escapes, for top-left, top-right,
    // bottom-left and bottom-right. For RGGB this is 3 2 2 1, that is R, G, G, B.
    const std::pair<int, const char*> orders[] = {{5, "\3\2\2\1"}, {6, "\2\3\1\2"}, {7, "\2\1\3\2"}, {8, "\1\2\2\3"}};
    for (auto [format, expected] : orders) {
        Frame out(format, 3, 3, 0, 0xEE);
        convert(2, format, in, out);
        EXPECT_EQ(out.at8(0, 0), expected[0]) << format;
        EXPECT_EQ(out.at8(1, 0), expected[1]) << format;
        EXPECT_EQ(out.at8(0, 1), expected[2]) << format;
        EXPECT_EQ(out.at8(1, 1), expected[3]) << format;
        // Only whole 2 x 2 blocks are written.
        EXPECT_EQ(out.at8(2, 0), 0xEE);
        EXPECT_EQ(out.at8(0, 2), 0xEE);
    }
    // From RGB64 the high byte of each channel is used.
    Frame wide(3, 2, 2);
    wide.fill_samples(0x40FF);
    Frame out(5, 2, 2);
    convert(3, 5, wide, out);
    EXPECT_EQ(out.at8(1, 1), 0x40);
    // A one-row output is left alone.
    Frame thin(5, 4, 1, 0, 0xEE);
    convert(2, 5, in, thin);
    EXPECT_EQ(thin.at8(0, 0), 0xEE);
}

// The scope names have to be listed, as they do not follow from the formats: the four Bayer
// outputs of one source share a name, and the 16-bit Bayer kernels are timed as bayer16_to_rgb64
// although they write format 2.
TEST(Converter, EveryKernelRunsInItsNamedTimingScope)
{
    // A family of kernels shares one name, so that its timings add up in one entry.
    const std::tuple<int, int, const char*> kernels[] = {
        {1, 2, "Converter::rgb24_to_rgb32"},    {1, 4, "Converter::rgb24_to_mono8"},
        {9, 2, "Converter::mono16_to_rgb32"},   {9, 4, "Converter::mono16_to_mono8"},
        {4, 2, "Converter::mono8_to_rgb32"},    {4, 1, "Converter::mono8_to_rgb24"},
        {4, 3, "Converter::mono8_to_rgb64"},    {2, 4, "Converter::rgb32_to_mono8"},
        {2, 9, "Converter::rgb32_to_mono16"},   {2, 5, "Converter::rgb32_to_rggb8"},
        {2, 8, "Converter::rgb32_to_rggb8"},    {2, 6, "Converter::rgb32_to_rggb8"},
        {2, 7, "Converter::rgb32_to_rggb8"},    {2, 1, "Converter::rgb32_to_rgb24"},
        {2, 3, "Converter::rgb32_to_rgb64"},    {3, 2, "Converter::rgb64_to_rgb32"},
        {3, 5, "Converter::rgb64_to_rggb8"},    {3, 8, "Converter::rgb64_to_rggb8"},
        {3, 6, "Converter::rgb64_to_rggb8"},    {3, 7, "Converter::rgb64_to_rggb8"},
        {3, 4, "Converter::rgb64_to_mono8"},    {8, 2, "Converter::bayer8_to_rgb32"},
        {6, 2, "Converter::bayer8_to_rgb32"},   {5, 2, "Converter::bayer8_to_rgb32"},
        {7, 2, "Converter::bayer8_to_rgb32"},   {13, 2, "Converter::bayer16_to_rgb64"},
        {11, 2, "Converter::bayer16_to_rgb64"}, {10, 2, "Converter::bayer16_to_rgb64"},
        {12, 2, "Converter::bayer16_to_rgb64"}, {10, 4, "Converter::rggb16_to_rggb8"}};
    for (auto [in_format, out_format, name] : kernels) {
        // A 2 x 2 frame is the smallest that holds a whole Bayer tile.
        Frame in(in_format, 2, 2), out(out_format, 2, 2);
        // The count is compared with its value just before the call, so runs from other tests or
        // from an earlier kernel of the same family do not matter.
        const int before = testframe::timed_runs(name);
        convert(in_format, out_format, in, out);
        EXPECT_EQ(testframe::timed_runs(name), before + 1) << in_format << " -> " << out_format << " in " << name;
    }
}
