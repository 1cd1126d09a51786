/*
 * Checks how camera library buffers are described and when they are converted. The fixture owns
 * one block of 4096 bytes and wraps it as image buffers, so a test picks the pixel format, size
 * and pitch and knows where the pixels lie. The wrapped buffer goes to get_image_descriptor
 * directly, or through convert_buffer first, and the descriptor is compared with what was wrapped.
 * Buffers wrapped in one test share the block, so filling it changes the pixels of all of them.
 */
#include <gtest/gtest.h>

#include <vector>

#include "device/SdkBuffers.h"
#include "support/LogCapture.h"
#include "vyn/VynTestLibrary.h"

namespace {

struct SdkBuffers : VynLibraryTest {
    std::vector<uint8_t> memory = std::vector<uint8_t>(4096, 0);
    void SetUp() override
    {
        VynLibraryTest::SetUp();
        // The camera library wraps memory: a failure here is a fault, not a missing feature.
        vyn::Error probe(vyn::ErrorMode::Record);
        ASSERT_TRUE(vyn::ImageBuffer::wrapMemory(memory.data(), 16, 4, vyn::ImageType{vyn::PixelFormat::Mono8, 4, 4},
                                                 {}, probe))
            << "the camera library cannot wrap memory: " << probe.message();
    }
    std::shared_ptr<vyn::ImageBuffer> wrap(uint32_t code, int w, int h, std::size_t pitch)
    {
        return vyn::ImageBuffer::wrapMemory(memory.data(), pitch * h, pitch, vyn::ImageType{code, w, h});
    }
};

} // namespace

TEST_F(SdkBuffers, DescribesFramesWithTheirVendorFlag)
{
    // Four 16-bit pixels need 8 bytes, so a pitch of 10 leaves 2 bytes of padding that the stride
    // has to report. Both MONO16 codes map to format 9, and only vendor_format tells them apart.
    auto own = wrap(VYN_PIXELFORMAT_LIB_MONO16, 4, 3, 10);
    const auto d = ImageUtil::get_image_descriptor(*own);
    EXPECT_EQ(d.format, 9);
    EXPECT_TRUE(d.vendor_format);
    EXPECT_FALSE(d.bottom_up);
    EXPECT_EQ(d.width, 4u);
    EXPECT_EQ(d.height, 3u);
    EXPECT_EQ(d.stride, 10u);
    EXPECT_EQ(d.data, memory.data());

    auto standard = wrap(VYN_PIXELFORMAT_MONO16, 4, 3, 8);
    const auto s = ImageUtil::get_image_descriptor(*standard);
    EXPECT_EQ(s.format, 9);
    EXPECT_FALSE(s.vendor_format);
}

TEST_F(SdkBuffers, ConvertsOnlyWhatIsNotPlainAlready)
{
    auto pool = vyn::BufferPool::create(vyn::BufferPoolConfig{3, 0}, {}, vyn::Error::ignoreError());
    ASSERT_TRUE(pool);
    auto bgr = wrap(vyn::PixelFormat::BGR8, 4, 2, 12);
    // BGR8 is plain already, so the very same buffer comes back and nothing is copied.
    EXPECT_EQ(ImageUtil::convert_buffer(bgr, pool), bgr);

    // A uniform BayerRG8 frame becomes a uniform BGRa8 frame of the same size.
    std::fill(memory.begin(), memory.end(), 90);
    auto bayer = wrap(VYN_PIXELFORMAT_BAYER_RG8, 4, 2, 4);
    auto converted = ImageUtil::convert_buffer(bayer, pool);
    ASSERT_TRUE(converted);
    EXPECT_NE(converted, bayer);
    const auto d = ImageUtil::get_image_descriptor(*converted);
    EXPECT_EQ(d.format, 2);
    EXPECT_EQ(d.width, 4u);
    EXPECT_EQ(d.height, 2u);
    // Byte 4 * 3 + 1 = 13 is the green of the fourth pixel in the first row. In a uniform mosaic
    // all neighbours are 90, so interpolation must give 90 too.
    EXPECT_EQ(d.data[4 * 3 + 1], 90);

    // Packed 12-bit Bayer frames become BGRa16.
    auto packed = wrap(VYN_PIXELFORMAT_BAYER_RG12P, 4, 2, 6);
    auto wide = ImageUtil::convert_buffer(packed, pool);
    ASSERT_TRUE(wide);
    const auto w = ImageUtil::get_image_descriptor(*wide);
    EXPECT_EQ(w.format, 3);
    EXPECT_EQ(w.width, 4u);
    EXPECT_EQ(w.height, 2u);
}
