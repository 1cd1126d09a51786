#include <gtest/gtest.h>

#include "ImageUtil/PixelFormatTables.h"
#include "support/LogCapture.h"

#include <vyncore.h>

using namespace ImageUtil;

TEST(PixelFormatTables, ImageTypesOfCameraCodes)
{
    EXPECT_EQ(image_type_map.size(), 50u);
    const std::pair<uint32_t, int> cases[] = {{VYN_PIXELFORMAT_MONO8, 4},
                                              {VYN_PIXELFORMAT_YCBCR422_8, 14},
                                              {VYN_PIXELFORMAT_YUV422_8, 14},
                                              {VYN_PIXELFORMAT_LIB_MONO8, 4},
                                              {VYN_PIXELFORMAT_LIB_PROCESSED32, 0},
                                              {VYN_PIXELFORMAT_LIB_BAYER_GB16, 12},
                                              {VYN_PIXELFORMAT_LIB_BAYER_BG8, 8},
                                              {VYN_PIXELFORMAT_LIB_BAYER_BG12P, 25},
                                              {0, 0},
                                              {VYN_PIXELFORMAT_INVALID, 0},
                                              {0x12345678, 0},
                                              {VYN_PIXELFORMAT_BAYER_BG10P, 31},
                                              {VYN_PIXELFORMAT_BGRA16, 3},
                                              {VYN_PIXELFORMAT_YCBCR411_8, 27}};
    for (auto [code, type] : cases)
        EXPECT_EQ(to_image_type(code), type) << std::hex << code;
    EXPECT_EQ(image_type_map.size(), 50u) << "a lookup never adds an entry";
    EXPECT_LT(image_type_map.begin()->first, 0) << "the library's own codes come first";
}

TEST(PixelFormatTables, SinkFormats)
{
    EXPECT_EQ(sink_format_map.size(), 37u);
    testsupport::LogCapture log;
    EXPECT_EQ(get_sink_format(VYN_PIXELFORMAT_BAYER_GR8), VYN_PIXELFORMAT_BGRA8);      // BayerGR8 -> BGRa8
    EXPECT_EQ(get_sink_format(VYN_PIXELFORMAT_BAYER_RG16), VYN_PIXELFORMAT_BGRA16);    // BayerRG16 -> BGRa16
    EXPECT_EQ(get_sink_format(VYN_PIXELFORMAT_MONO12P), VYN_PIXELFORMAT_MONO16);       // Mono12p -> Mono16
    EXPECT_EQ(get_sink_format(VYN_PIXELFORMAT_MONO12_PACKED), VYN_PIXELFORMAT_MONO16); // Mono12Packed -> Mono16
    EXPECT_EQ(get_sink_format(VYN_PIXELFORMAT_BGR8), VYN_PIXELFORMAT_BGR8);
    EXPECT_EQ(get_sink_format(0), 0u);
    EXPECT_TRUE(log.texts("warning").empty());
    EXPECT_EQ(get_sink_format(VYN_PIXELFORMAT_LIB_MONO8), VYN_PIXELFORMAT_BGRA8);
    ASSERT_EQ(log.texts("warning").size(), 1u);
    EXPECT_EQ(log.texts("warning")[0], "get_sink_format: vyn::Pixelformat is unknown src_fmt=-2130182134");
}

TEST(PixelFormatTables, CameraCodeOfEveryImageType)
{
    const uint32_t expected[32] = {VYN_PIXELFORMAT_LIB_POLARIZED8,
                                   VYN_PIXELFORMAT_BGR8,
                                   VYN_PIXELFORMAT_BGRA8,
                                   VYN_PIXELFORMAT_BGRA16,
                                   VYN_PIXELFORMAT_LIB_MONO8,
                                   VYN_PIXELFORMAT_BAYER_RG8,
                                   VYN_PIXELFORMAT_BAYER_GR8,
                                   VYN_PIXELFORMAT_BAYER_GB8,
                                   VYN_PIXELFORMAT_LIB_BAYER_BG8,
                                   VYN_PIXELFORMAT_LIB_MONO16,
                                   VYN_PIXELFORMAT_BAYER_RG16,
                                   VYN_PIXELFORMAT_BAYER_GR16,
                                   VYN_PIXELFORMAT_LIB_BAYER_GB16,
                                   VYN_PIXELFORMAT_BAYER_BG16,
                                   VYN_PIXELFORMAT_YUV422_8,
                                   VYN_PIXELFORMAT_LIB_MONO12_PACKED,
                                   VYN_PIXELFORMAT_LIB_MONO12P,
                                   VYN_PIXELFORMAT_MONO10P,
                                   VYN_PIXELFORMAT_BAYER_RG12_PACKED,
                                   VYN_PIXELFORMAT_BAYER_GR12_PACKED,
                                   VYN_PIXELFORMAT_BAYER_GB12_PACKED,
                                   VYN_PIXELFORMAT_LIB_BAYER_BG12_PACKED,
                                   VYN_PIXELFORMAT_BAYER_RG12P,
                                   VYN_PIXELFORMAT_BAYER_GR12P,
                                   VYN_PIXELFORMAT_BAYER_GB12P,
                                   VYN_PIXELFORMAT_LIB_BAYER_BG12P,
                                   VYN_PIXELFORMAT_YCBCR411_8_CBYYCRYY,
                                   VYN_PIXELFORMAT_YCBCR411_8,
                                   VYN_PIXELFORMAT_BAYER_RG10P,
                                   VYN_PIXELFORMAT_BAYER_GR10P,
                                   VYN_PIXELFORMAT_BAYER_GB10P,
                                   VYN_PIXELFORMAT_BAYER_BG10P};
    for (int type = 0; type < 32; ++type)
        EXPECT_EQ(to_vyn_pixel_format(type), expected[type]) << type;
    EXPECT_EQ(to_vyn_pixel_format(32), 0u);
    EXPECT_EQ(to_vyn_pixel_format(-1), 0u);
}

// One rule for the frame road (camera codes) and the plug-ins (image types): the five plain formats pass as they are,
// and a code of the library's own for the same layout (its Mono8) is converted first, though its type is plain.
TEST(PixelFormatTables, PlainFormatsByCodeAndByType)
{
    for (const uint32_t code : {VYN_PIXELFORMAT_MONO8, VYN_PIXELFORMAT_MONO16, VYN_PIXELFORMAT_BGR8,
                                VYN_PIXELFORMAT_BGRA8, VYN_PIXELFORMAT_BGRA16})
        EXPECT_TRUE(is_plain_format(code)) << std::hex << code;
    for (const uint32_t code : {0u, VYN_PIXELFORMAT_LIB_MONO8, VYN_PIXELFORMAT_BAYER_RG8, VYN_PIXELFORMAT_YUV422_8,
                                VYN_PIXELFORMAT_MONO12P, VYN_PIXELFORMAT_LIB_POLARIZED8})
        EXPECT_FALSE(is_plain_format(code)) << std::hex << code;
    for (int type = -1; type < 33; ++type)
        EXPECT_EQ(is_plain_type(type), type == 1 || type == 2 || type == 3 || type == 4 || type == 9) << type;
}

TEST(PixelFormatTables, ImageSequenceChoices)
{
    EXPECT_EQ(app::hotkey_names, (std::vector<std::wstring>{L"Space", L"Enter"}));
    EXPECT_EQ(app::image_file_type_names, (std::vector<std::wstring>{L"PNG", L"BMP", L"JPG", L"TIFF"}));
    EXPECT_EQ(app::timestamp_format_names, (std::vector<std::wstring>{L"HH-MM-SS", L"YY-MM-DD HH-MM-SS"}));
}
