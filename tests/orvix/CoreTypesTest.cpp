/*
 * Pins down the numeric contracts of the core value types: pixmap storage, pixel format values,
 * rectangle intersection and colour byte order. The tests share no state. Formats are built from
 * plain integers, so renumbering the enum breaks the tests here.
 */
#include "orvix/Color.h"
#include "orvix/PixelFormat.h"
#include "orvix/Pixmap.h"
#include "orvix/Rect.h"
#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>

using namespace orvix;

TEST(PixmapTest, OwnsZeroedHeightTimesPitchBytes)
{
    // A row takes 640 * 3 = 1920 bytes, and 480 rows give 921600.
    Pixmap rgb(640, 480, 1920, RGB24);
    EXPECT_EQ(rgb.byteSize(), 921600u);
    EXPECT_TRUE(std::all_of(rgb.data(), rgb.data() + rgb.byteSize(), [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(rgb.data(), rgb.lock());
    EXPECT_EQ(rgb.size(), (Vec2<float>{640.0f, 480.0f}));
    EXPECT_EQ(rgb.pixelFormat(), RGB24);

    // A pitch wider than the row is kept as given.
    Pixmap padded(5, 2, 8, MONO8);
    EXPECT_EQ(padded.byteSize(), 16u);
    EXPECT_EQ(padded.pitch(), 8);
    EXPECT_EQ(padded.width(), 5);
}

TEST(PixelFormatTest, NamesOnlyTheUnpackedFormats)
{
    // Values without a name, 0 and -1 among them, must give an empty string.
    const std::pair<int, const char*> cases[] = {{1, "RGB24"},  {2, "RGB32"},   {4, "MONO8"},   {8, "BGGR8"},
                                                 {9, "MONO16"}, {13, "BGGR16"}, {14, "YUV422"}, {15, ""},
                                                 {31, ""},      {0, ""},        {-1, ""}};
    for (const auto& [value, name] : cases)
        EXPECT_EQ(pixel_format_name(PixelFormat(value)), name) << value;
}

TEST(PixelFormatTest, BayerPhaseIsSharedByEveryFamily)
{
    // The first value of each family has phase 0 and the next three count up: in the family from
    // 10 on, 13 has phase 3.
    for (int f : {5, 10, 18, 22, 28})
        EXPECT_EQ(bayer_phase(PixelFormat(f)), 0) << f;
    for (int f : {6, 11, 19, 23, 29})
        EXPECT_EQ(bayer_phase(PixelFormat(f)), 1) << f;
    for (int f : {7, 12, 20, 24, 30})
        EXPECT_EQ(bayer_phase(PixelFormat(f)), 2) << f;
    for (int f : {8, 13, 21, 25, 31})
        EXPECT_EQ(bayer_phase(PixelFormat(f)), 3) << f;
    for (int f : {0, 1, 2, 3, 4, 9, 14, 15, 16, 17, 26, 27})
        EXPECT_FALSE(is_bayer(PixelFormat(f))) << f;
}

TEST(RectTest, IntersectKeepsTouchingEdgesAndZeroesDisjointRectangles)
{
    struct Case {
        Rect a, b, expected;
        bool overlaps;
    };
    // Rectangles are given by their edges. In the first case the larger left edge and the smaller
    // right edge are both 10; in the second the left edge, 11, passes the right one.
    const Case cases[] = {
        {{0, 0, 10, 10}, {10, 0, 20, 10}, {10, 0, 10, 10}, true}, // touching: zero width, not all zero
        {{0, 0, 10, 10}, {11, 0, 20, 10}, {0, 0, 0, 0}, false},
        {{0, 0, 10, 10}, {5, 5, 20, 20}, {5, 5, 10, 10}, true},
        {{0, 0, 10, 10}, {2, 3, 4, 5}, {2, 3, 4, 5}, true},
        {{0, 0, 10, 10}, {0, 11, 10, 20}, {0, 0, 0, 0}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(intersect(c.a, c.b), c.expected);
        EXPECT_EQ(intersects(c.a, c.b), c.overlaps);
        EXPECT_EQ(intersects(c.b, c.a), c.overlaps);
    }
}

TEST(ColorTest, AlphaIsTheTopByteOfTheLittleEndianValue)
{
    const Color c{10, 20, 30, 255};
    uint32_t memory = 0;
    std::memcpy(&memory, &c, sizeof(memory));
    // The last byte in memory is the top one on a little-endian machine, so 255 lands in bits 24
    // to 31 and 10 in bits 0 to 7.
    EXPECT_EQ(memory >> 24, 255u);
    EXPECT_EQ(memory & 0xFF, 10u);
    EXPECT_EQ(c.value(), memory);
    EXPECT_EQ(sizeof(Color), 4u);
}
