#include "vynmedia/PixelFormat.h"
#include "vynmedia/Convert.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>

using namespace vynmedia;

namespace {

struct NamedCode {
    uint32_t code;
    const char* name;
    int bpp;
};

TEST(PixelFormatTable, NamesAndBitsPerPixel)
{
    const NamedCode cases[] = {
        {0x01080001, "Mono8", 8},
        {0x01100007, "Mono16", 16},
        {0x010A0046, "Mono10p", 10},
        {0x010C0047, "Mono12p", 12},
        {0x010C0006, "Mono12Packed", 12},
        {0x01080009, "BayerRG8", 8},
        {0x0110002E, "BayerGR16", 16},
        {0x010C0053, "BayerBG12p", 12},
        {0x010A0058, "BayerRG10p", 10},
        {0x010C002C, "BayerGB12Packed", 12},
        {0x02180015, "BGR8", 24},
        {0x02200017, "BGRa8", 32},
        {0x02400051, "BGRa16", 64},
        {0x02180014, "RGB8", 24},
        {0x02100032, "YUV422_8", 16},
        {0x0210003B, "YCbCr422_8", 16},
        {0x020C005A, "YCbCr411_8", 12},
        {0x8108000A, "VynMono8", 8},
        {0x810C000B, "VynMono12p", 12},
        {0x8110000C, "VynMono16", 16},
        {0x8110000F, "VynBayerGB16", 16},
        {0x82800103, "VynProcessed128", 128},
        {0x810AFF01, "VynPolarized10p", 10},
    };
    for (const auto& c : cases) {
        const PixelFormatInfo* f = findPixelFormat(c.code);
        ASSERT_NE(f, nullptr) << std::hex << c.code;
        EXPECT_STREQ(f->name, c.name);
        EXPECT_EQ(f->bitsPerPixel, c.bpp) << c.name;
    }
    EXPECT_EQ(findPixelFormat(0), nullptr);
    EXPECT_EQ(findPixelFormat(0xFFFFFFFF), nullptr);
    EXPECT_EQ(findPixelFormat(0x12345678), nullptr);
}

TEST(PixelFormatTable, KnownCodesAreSortedUniqueAndNamed)
{
    const auto& codes = knownPixelFormats();
    ASSERT_GE(codes.size(), 60u);
    EXPECT_TRUE(std::is_sorted(codes.begin(), codes.end()));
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

TEST(PixelFormatTable, MinimumPitchRoundsPartialBytesUp)
{
    struct Case {
        uint32_t code;
        int width;
        size_t pitch;
    } cases[] = {
        {0x02180015, 641, 1923}, {0x010A0046, 10, 13}, {0x010C0047, 3, 5}, {0x010C0006, 3, 5},
        {0x01100007, 5, 10},     {0x02100032, 3, 6},   {0x020C005A, 5, 8}, {0x02400051, 2, 16},
    };
    for (const auto& c : cases)
        EXPECT_EQ(minimumPitch(c.code, c.width), c.pitch) << std::hex << c.code << std::dec << " w=" << c.width;
    EXPECT_EQ(minimumPitch(0x12345678, 10), 0u);
    EXPECT_EQ(minimumPitch(0x01080001, 0), 0u);
}

TEST(PixelFormatTable, ConvertibleSourcesReachEveryPlainTarget)
{
    const uint32_t targets[] = {0x01080001, 0x01100007, 0x02180015, 0x02200017, 0x02400051};
    for (uint32_t c : knownPixelFormats()) {
        const bool other = findPixelFormat(c)->layout == PixelLayout::Other;
        for (uint32_t t : targets)
            EXPECT_EQ(canConvert(c, t), !other) << findPixelFormat(c)->name << " -> " << findPixelFormat(t)->name;
    }
    EXPECT_FALSE(canConvert(0x02200017, 0x01080009)); // no re-mosaicking
    EXPECT_FALSE(canConvert(0x02200017, 0x010C0047)); // no packing
    EXPECT_TRUE(canConvert(0x82200100, 0x82200100));  // same format is a copy
}

} // namespace
