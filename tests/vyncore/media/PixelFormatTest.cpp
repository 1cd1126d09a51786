/*
 * Checks the pixel format table and the rules built on it: lookup by code, the list of known
 * codes, smallest row size, and which conversions are offered. The first test pins chosen entries
 * to literal values, while the second and fourth walk the list from knownPixelFormats and look
 * each code up again with findPixelFormat. The tests share no state and can run in any order.
 */
#include "vynmedia/PixelFormat.h"
#include "vynmedia/Convert.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <vyncore.h>

using namespace vynmedia;

namespace {

struct NamedCode {
    uint32_t code;
    const char* name;
    // Bits for a whole pixel, not per channel: BGRa16 has four 16-bit channels, so 64. Subsampled
    // formats use the average, such as 12 for YCbCr411_8.
    int bpp;
};

TEST(PixelFormatTable, NamesAndBitsPerPixel)
{
    const NamedCode cases[] = {
        {VYN_PIXELFORMAT_MONO8, "Mono8", 8},
        {VYN_PIXELFORMAT_MONO16, "Mono16", 16},
        {VYN_PIXELFORMAT_MONO10P, "Mono10p", 10},
        {VYN_PIXELFORMAT_MONO12P, "Mono12p", 12},
        {VYN_PIXELFORMAT_MONO12_PACKED, "Mono12Packed", 12},
        {VYN_PIXELFORMAT_BAYER_RG8, "BayerRG8", 8},
        {VYN_PIXELFORMAT_BAYER_GR16, "BayerGR16", 16},
        {VYN_PIXELFORMAT_BAYER_BG12P, "BayerBG12p", 12},
        {VYN_PIXELFORMAT_BAYER_RG10P, "BayerRG10p", 10},
        {VYN_PIXELFORMAT_BAYER_GB12_PACKED, "BayerGB12Packed", 12},
        {VYN_PIXELFORMAT_BGR8, "BGR8", 24},
        {VYN_PIXELFORMAT_BGRA8, "BGRa8", 32},
        {VYN_PIXELFORMAT_BGRA16, "BGRa16", 64},
        {VYN_PIXELFORMAT_RGB8, "RGB8", 24},
        {VYN_PIXELFORMAT_YUV422_8, "YUV422_8", 16},
        {VYN_PIXELFORMAT_YCBCR422_8, "YCbCr422_8", 16},
        {VYN_PIXELFORMAT_YCBCR411_8, "YCbCr411_8", 12},
        {VYN_PIXELFORMAT_LIB_MONO8, "VynMono8", 8},
        {VYN_PIXELFORMAT_LIB_MONO12P, "VynMono12p", 12},
        {VYN_PIXELFORMAT_LIB_MONO16, "VynMono16", 16},
        {VYN_PIXELFORMAT_LIB_BAYER_GB16, "VynBayerGB16", 16},
        {VYN_PIXELFORMAT_LIB_PROCESSED128, "VynProcessed128", 128},
        {VYN_PIXELFORMAT_LIB_POLARIZED10P, "VynPolarized10p", 10},
    };
    for (const auto& c : cases) {
        const PixelFormatInfo* f = findPixelFormat(c.code);
        // Must be an ASSERT, because the lines below dereference f.
        ASSERT_NE(f, nullptr) << std::hex << c.code;
        EXPECT_STREQ(f->name, c.name);
        EXPECT_EQ(f->bitsPerPixel, c.bpp) << c.name;
    }
    // A code that is not in the table yields null, not a placeholder entry.
    EXPECT_EQ(findPixelFormat(0), nullptr);
    EXPECT_EQ(findPixelFormat(VYN_PIXELFORMAT_INVALID), nullptr);
    EXPECT_EQ(findPixelFormat(0x12345678), nullptr);
}

TEST(PixelFormatTable, KnownCodesAreSortedUniqueAndNamed)
{
    const auto& codes = knownPixelFormats();
    // A lower bound lets the table grow without touching this test, and stops an empty list from
    // passing the loop below unchecked.
    ASSERT_GE(codes.size(), 60u);
    EXPECT_TRUE(std::is_sorted(codes.begin(), codes.end()));
    // adjacent_find compares neighbours, so it proves uniqueness only together with the sort check
    // above.
    EXPECT_EQ(std::adjacent_find(codes.begin(), codes.end()), codes.end());
    for (uint32_t c : codes) {
        const PixelFormatInfo* f = findPixelFormat(c);
        ASSERT_NE(f, nullptr);
        EXPECT_GT(std::strlen(f->name), 0u);
        // The PFNC code carries the occupied bits per pixel in bits 16..23.
        EXPECT_EQ(static_cast<int>((c >> 16) & 0xFF), f->bitsPerPixel) << f->name;
        EXPECT_GT(minimumPitch(c, 1), 0u) << f->name;
    }
}

// Expected pitch is width times bits per pixel, divided by 8 and rounded up. Mono10p at width 10
// takes 100 bits, or 12.5 bytes, so 13; YCbCr411_8 at width 5 takes 60 bits, so 8.
TEST(PixelFormatTable, MinimumPitchRoundsPartialBytesUp)
{
    struct Case {
        uint32_t code;
        int width;
        size_t pitch;
    } cases[] = {
        {VYN_PIXELFORMAT_BGR8, 641, 1923},     {VYN_PIXELFORMAT_MONO10P, 10, 13}, {VYN_PIXELFORMAT_MONO12P, 3, 5},
        {VYN_PIXELFORMAT_MONO12_PACKED, 3, 5}, {VYN_PIXELFORMAT_MONO16, 5, 10},   {VYN_PIXELFORMAT_YUV422_8, 3, 6},
        {VYN_PIXELFORMAT_YCBCR411_8, 5, 8},    {VYN_PIXELFORMAT_BGRA16, 2, 16},
    };
    for (const auto& c : cases)
        EXPECT_EQ(minimumPitch(c.code, c.width), c.pitch) << std::hex << c.code << std::dec << " w=" << c.width;
    // Zero is the result for both an unknown code and a zero width, so callers cannot tell the two
    // apart from the pitch alone.
    EXPECT_EQ(minimumPitch(0x12345678, 10), 0u);
    EXPECT_EQ(minimumPitch(VYN_PIXELFORMAT_MONO8, 0), 0u);
}

TEST(PixelFormatTable, ConvertibleSourcesReachEveryPlainTarget)
{
    const uint32_t targets[] = {VYN_PIXELFORMAT_MONO8, VYN_PIXELFORMAT_MONO16, VYN_PIXELFORMAT_BGR8,
                                VYN_PIXELFORMAT_BGRA8, VYN_PIXELFORMAT_BGRA16};
    for (uint32_t c : knownPixelFormats()) {
        // Layout alone decides the expectation: a source marked Other must be refused for all five
        // targets, and any other source accepted for all five.
        const bool other = findPixelFormat(c)->layout == PixelLayout::Other;
        for (uint32_t t : targets)
            EXPECT_EQ(canConvert(c, t), !other) << findPixelFormat(c)->name << " -> " << findPixelFormat(t)->name;
    }
    EXPECT_FALSE(canConvert(VYN_PIXELFORMAT_BGRA8, VYN_PIXELFORMAT_BAYER_RG8));                // no re-mosaicking
    EXPECT_FALSE(canConvert(VYN_PIXELFORMAT_BGRA8, VYN_PIXELFORMAT_MONO12P));                  // no packing
    EXPECT_TRUE(canConvert(VYN_PIXELFORMAT_LIB_PROCESSED32, VYN_PIXELFORMAT_LIB_PROCESSED32)); // same format is a copy
}

} // namespace
