#include <gtest/gtest.h>

#include <algorithm>

#include "ImageUtil/Image.h"

TEST(Image, PacksRowsAndZeroFills)
{
    const std::tuple<uint32_t, uint32_t, orvix::PixelFormat, int> cases[] = {
        {641, 480, orvix::RGB24, 1923}, {10, 10, orvix::MONO10P, 12}, {10, 3, orvix::RGB64, 80},
        {7, 2, orvix::MONO12P, 10},     {5, 5, orvix::YUV422, 10},    {3, 1, orvix::BGGR8, 3}};
    for (auto [w, h, format, pitch] : cases) {
        ImageUtil::Image image(w, h, format);
        EXPECT_EQ(image.pitch(), pitch) << format;
        EXPECT_EQ(image.pixelFormat(), format);
        EXPECT_EQ(image.byteSize(), std::size_t(pitch) * h);
        EXPECT_TRUE(std::all_of(image.data(), image.data() + image.byteSize(), [](uint8_t b) { return b == 0; }));
    }
    for (int bad : {0, 32, -3}) {
        try {
            ImageUtil::Image image(4, 4, orvix::PixelFormat(bad));
            FAIL() << bad;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Unknown PixelFormat.");
        }
    }
}

TEST(Image, DescribesAnImageBuffer)
{
    std::shared_ptr<orvix::IImageBuffer> image = std::make_shared<ImageUtil::Image>(6, 4, orvix::MONO16);
    const auto d = ImageUtil::lock_image_descriptor(image);
    EXPECT_EQ(d.format, 9);
    EXPECT_EQ(d.width, 6u);
    EXPECT_EQ(d.height, 4u);
    EXPECT_EQ(d.stride, 12u);
    EXPECT_EQ(d.data, image->data());
    EXPECT_FALSE(d.bottom_up);
    EXPECT_FALSE(d.vendor_format);

    const auto none = ImageUtil::lock_image_descriptor(nullptr);
    EXPECT_EQ(none.format, 0);
    EXPECT_EQ(none.data, nullptr);
}
