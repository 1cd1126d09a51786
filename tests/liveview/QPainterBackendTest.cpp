/*
 * Draws through the graphics interface into plain byte vectors and then checks the raw bytes,
 * which shows stride, channel order and blending as a frame's consumer would see them. A helper
 * builds the context over the memory, the driver on that context's painter, and the graphics on
 * both. Most checks read the bytes after the graphics has left its scope; the tint test reads them
 * while it is still alive.
 */
#include "liveview/QtGraphicsContext.h"
#include "liveview/QtGraphicsDriver.h"
#include "liveview/QtGraphicsImage.h"

#include "orvix/Graphics.h"
#include "orvix/Pixmap.h"

#include <QGuiApplication>
#include <gtest/gtest.h>

#include <thread>

using namespace app::QtView;

namespace {

// A graphics object drawing into frame memory, made the way the application context makes it.
std::shared_ptr<orvix::Graphics> graphicsOver(std::vector<uint8_t>& bytes, int format, int w, int h, int stride)
{
    // Context and driver get the same flag, so both work with one idea of the byte order.
    const bool swap = format == 1 || format == 3;
    auto context = QtGraphicsContext::createForPixmap(nullptr, bytes.data(), w, h, stride, format, swap);
    auto driver = std::make_shared<QtGraphicsDriver>(context->painter(), QRect(0, 0, w, h), swap);
    // The driver was built on a bare painter pointer, so it is also given the shared context that
    // supplied it.
    driver->holdPainterOwner(context);
    return std::make_shared<orvix::Graphics>(driver, context);
}

} // namespace

TEST(QPainterBackendTest, FormatTable)
{
    EXPECT_EQ(PixelFormatToQImageFormat(7), QImage::Format_Grayscale8);
    EXPECT_EQ(PixelFormatToQImageFormat(12), QImage::Format_Grayscale16);
    EXPECT_EQ(PixelFormatToQImageFormat(1), QImage::Format_RGB888);
    for (int bad : {0, 14, 40})
        EXPECT_THROW(PixelFormatToQImageFormat(bad), std::runtime_error) << bad;
    QImage surface(4, 4, QImage::Format_ARGB32);
    QPainter painter(&surface);
    QtGraphicsDriver driver(&painter, QRect(0, 0, 4, 4), false);
    EXPECT_EQ(driver.name(), "QPainter Driver");
    EXPECT_EQ(driver.maxTextureSize(), 16384);
}

TEST(QPainterBackendTest, FramesWithTightStridesAreNotOverrun)
{
    // RGB24, 5 pixels wide: 15 bytes a row, not a multiple of 4. Guard bytes follow the frame.
    const int w = 5, h = 4, stride = 15;
    // The frame takes 15 * 4 = 60 bytes and the guard the last 16. The frame is zeroed below while
    // the guard keeps 0xAB, so a write past the last row shows up.
    std::vector<uint8_t> bytes(size_t(stride) * h + 16, 0xAB);
    std::fill(bytes.begin(), bytes.begin() + stride * h, 0);
    {
        auto g = graphicsOver(bytes, orvix::RGB24, w, h, stride);
        g->setColorRGB(255, 0, 0);
        g->fillRect(0, 0, w, h);
        g->flush();
    }
    for (int i = 0; i < 16; ++i)
        ASSERT_EQ(bytes[size_t(stride * h + i)], 0xAB) << "guard byte " << i;
    // Blue first in memory: red lands in the third byte of every pixel, on every row.
    for (int y = 0; y < h; ++y) {
        // The last pixel of a row starts at byte 12, so its blue is byte 12 and its red byte 14,
        // the very end of the row. Rows laid out at 16 bytes would drift by one byte per row and
        // fail here.
        EXPECT_EQ(bytes[size_t(y * stride + 3 * (w - 1))], 0) << y;
        EXPECT_EQ(bytes[size_t(y * stride + 3 * (w - 1) + 2)], 255) << y;
    }
}

TEST(QPainterBackendTest, HalfTransparentFillsBlendOnceWithCameraPixels)
{
    // A camera's BGRa frame whose fourth byte is 0: blending must still see the picture.
    const int w = 4, h = 2, stride = 16;
    std::vector<uint8_t> bytes(size_t(stride) * h, 0);
    for (int i = 0; i < w * h; ++i)
        bytes[size_t(i * 4)] = 200; // blue 200, alpha byte 0
    {
        auto g = graphicsOver(bytes, orvix::RGB32, w, h, stride);
        g->setBlendMode(orvix::BLEND_ALPHA);
        g->setColorRGB(255, 0, 0);
        g->setAlpha(0.5f);
        g->fillRect(0, 0, w, h);
    }
    // Blue keeps 200 * 0.5 = 100 and red gains 255 * 0.5 = 127.5; the tolerance of 2 allows for
    // rounding. Alpha applied twice would leave red near 64.
    EXPECT_NEAR(bytes[0], 100, 2) << "half of the blue stays";
    EXPECT_NEAR(bytes[2], 128, 2) << "half of the red: alpha applied once, not squared";
}

TEST(QPainterBackendTest, EachGraphicsPaintsWithItsOwnPainter)
{
    // Two recordings at once: each thread paints its own frames.
    auto paintMany = [](uint8_t value, bool& ok) {
        for (int n = 0; n < 50; ++n) {
            std::vector<uint8_t> bytes(64 * 64, 0);
            {
                auto g = graphicsOver(bytes, orvix::MONO8, 64, 64, 64);
                g->setColorRGB(value, value, value);
                g->fillRect(0, 0, 64, 64);
            }
            // And-ing keeps one bad frame from being hidden by later good ones.
            ok &= bytes[0] == value && bytes.back() == value;
        }
    };
    // Each thread writes its own flag, and both are read after the joins, so no lock is needed.
    bool a = true, b = true;
    std::thread t1(paintMany, 60, std::ref(a));
    std::thread t2(paintMany, 200, std::ref(b));
    t1.join();
    t2.join();
    EXPECT_TRUE(a);
    EXPECT_TRUE(b);
}

TEST(QPainterBackendTest, TintedImagesShowTheirNewestPixels)
{
    std::vector<uint8_t> target(8 * 8 * 4, 0);
    auto g = graphicsOver(target, orvix::RGB32, 8, 8, 32);
    auto image = g->createImage(8, 8, orvix::RGB32, orvix::TX_TEXTURE);
    orvix::Pixmap white(8, 8, 32, orvix::RGB32);
    // 8 rows of 32 bytes are 256 bytes, the whole pixmap, alpha included.
    std::fill(white.data(), white.data() + 256, 0xFF);
    orvix::Pixmap clear(8, 8, 32, orvix::RGB32); // alpha 0: nothing to tint
    image->upload(white, 0u);
    g->setBlendMode(orvix::BLEND_ALPHA);
    g->setColorRGB(255, 0, 0);
    g->drawImage(image.get(), 0, 0);
    EXPECT_EQ(target[2], 255);
    // With the target black again, red can come only from the second draw.
    std::fill(target.begin(), target.end(), 0);
    image->upload(clear, 0u);
    g->drawImage(image.get(), 0, 0);
    EXPECT_EQ(target[2], 0) << "the new upload shows, not a cached tint of the old one";
}

int main(int argc, char** argv)
{
    // The application object exists before the first test paints and lives until the last one has
    // finished.
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
