#include <gtest/gtest.h>

#include "ImageUtil/PixelFormatTables.h"
#include "support/LogCapture.h"

using namespace ImageUtil;

TEST(PixelFormatTables, ImageTypesOfCameraCodes)
{
    EXPECT_EQ(image_type_map.size(), 50u);
    const std::pair<uint32_t, int> cases[] = {{0x01080001, 4}, {0x0210003B, 14}, {0x02100032, 14}, {0x8108000A, 4},
                                              {0x82200100, 0}, {0x8110000F, 12}, {0x8108000D, 8},  {0x810C000E, 25},
                                              {0x00000000, 0}, {0xFFFFFFFF, 0},  {0x12345678, 0},  {0x010A0052, 31},
                                              {0x02400051, 3}, {0x020C005A, 27}};
    for (auto [code, type] : cases)
        EXPECT_EQ(to_image_type(code), type) << std::hex << code;
    EXPECT_EQ(image_type_map.size(), 50u) << "a lookup never adds an entry";
    EXPECT_LT(image_type_map.begin()->first, 0) << "the library's own codes come first";
}

TEST(PixelFormatTables, SinkFormats)
{
    EXPECT_EQ(sink_format_map.size(), 37u);
    testsupport::LogCapture log;
    EXPECT_EQ(get_sink_format(0x01080008), 0x02200017u); // BayerGR8 -> BGRa8
    EXPECT_EQ(get_sink_format(0x0110002F), 0x02400051u); // BayerRG16 -> BGRa16
    EXPECT_EQ(get_sink_format(0x010C0047), 0x01100007u); // Mono12p -> Mono16
    EXPECT_EQ(get_sink_format(0x010C0006), 0x01100007u); // Mono12Packed -> Mono16
    EXPECT_EQ(get_sink_format(0x02180015), 0x02180015u);
    EXPECT_EQ(get_sink_format(0), 0u);
    EXPECT_TRUE(log.texts("warning").empty());
    EXPECT_EQ(get_sink_format(0x8108000A), 0x02200017u);
    ASSERT_EQ(log.texts("warning").size(), 1u);
    EXPECT_EQ(log.texts("warning")[0], "get_sink_format: vyn::Pixelformat is unknown src_fmt=-2130182134");
}

TEST(PixelFormatTables, CameraCodeOfEveryImageType)
{
    const uint32_t expected[32] = {0x8108FF01, 0x02180015, 0x02200017, 0x02400051, 0x8108000A, 0x01080009, 0x01080008,
                                   0x0108000A, 0x8108000D, 0x8110000C, 0x0110002F, 0x0110002E, 0x8110000F, 0x01100031,
                                   0x02100032, 0x810C0010, 0x810C000B, 0x010A0046, 0x010C002B, 0x010C002A, 0x010C002C,
                                   0x810C0011, 0x010C0059, 0x010C0057, 0x010C0055, 0x810C000E, 0x020C003C, 0x020C005A,
                                   0x010A0058, 0x010A0056, 0x010A0054, 0x010A0052};
    for (int type = 0; type < 32; ++type)
        EXPECT_EQ(to_vyn_pixel_format(type), expected[type]) << type;
    EXPECT_EQ(to_vyn_pixel_format(32), 0u);
    EXPECT_EQ(to_vyn_pixel_format(-1), 0u);
}

TEST(PixelFormatTables, ImageSequenceChoices)
{
    EXPECT_EQ(app::hotkey_names, (std::vector<std::wstring>{L"Space", L"Enter"}));
    EXPECT_EQ(app::image_file_type_names, (std::vector<std::wstring>{L"PNG", L"BMP", L"JPG", L"TIFF"}));
    EXPECT_EQ(app::timestamp_format_names, (std::vector<std::wstring>{L"HH-MM-SS", L"YY-MM-DD HH-MM-SS"}));
}
