/*
 * Draws small scenes with the OpenGL driver and compares single pixels with colours worked out by
 * hand. The fixture borrows the driver from a shared view, turns pixmaps into textures with
 * upload() and runs a scene callback with render(), which returns the picture as a QImage. Other
 * tests call images, buffers and shaders directly and check their errors and sizes. All direct GL
 * work needs the view's context to be current, so SetUp makes it current and render() does so
 * again after drawing.
 */
#include "FrameEncoding.h"
#include "GlTestView.h"
#include "orvix/GraphicsError.h"
#include "orvix/ImageFont.h"
#include "orvix/Services.h"
#include "orvix/glgraphics/Pixelbuffer.h"
#include "orvix/glgraphics/ShaderSources.h"
#include "orvix/glgraphics/glImage.h"
#include "orvix/glgraphics/glShader.h"
#include "support/TempHome.h"
#include <QDir>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <set>

using namespace orvix;
using orvix::OpenGL::glImage;
using orvixtest::expectPixels;
using orvixtest::glView;
using orvixtest::pixelNear;

namespace {

class GlTest : public ::testing::Test {
protected:
    // A failed ASSERT here makes GoogleTest skip the test body, so tests may use driver without
    // checking it.
    void SetUp() override
    {
        auto& view = glView();
        ASSERT_TRUE(view.graphics) << view.error;
        view.makeCurrent();
        driver = view.driver;
    }
    // Runs one scene and checks the view's error text even when the pixels happen to match. The
    // context is made current again because tests go on to create, upload or read back images
    // after the call.
    QImage render(std::function<void(Graphics&)> scene)
    {
        QImage image = glView().render(std::move(scene));
        EXPECT_EQ(glView().error, "");
        glView().makeCurrent();
        return image;
    }
    // Creates a texture with the pixmap's own size and format, so the upload that follows has no
    // reason to re-create the storage.
    std::shared_ptr<Image> upload(const Pixmap& pixmap)
    {
        auto image = driver->createImage(pixmap.width(), pixmap.height(), pixmap.pixelFormat(), TX_TEXTURE);
        // The unsigned argument selects the overload that takes a texture index; two integers
        // would mean a source position instead.
        image->upload(pixmap, 0u);
        return image;
    }

    std::shared_ptr<OpenGL::glGraphics> driver;
};

TEST_F(GlTest, DriverDescribesTheContext)
{
    const DriverInfo info = driver->info();
    EXPECT_FALSE(info.vendor.empty());
    EXPECT_EQ(driver->name(), info.renderer);
    // rfind with position 0 can match at the very start only, so this tests for a prefix.
    EXPECT_EQ(info.version.rfind("(Error)", 0), std::string::npos);
    EXPECT_GE(driver->maxTextureSize(), 1024);
    EXPECT_FALSE(driver->isES());
    EXPECT_TRUE(driver->isValid());
}

TEST_F(GlTest, ColourBytesAreClampedAndTruncated)
{
    struct Case {
        float r, g, b, alpha;
        uint8_t expected[4];
    };
    // Colour channels run from 0 to 255 and alpha from 0 to 1. Fractions are cut, not rounded:
    // 12.7 gives 12 and 0.5 * 255 = 127.5 gives 127. Values outside the range stop at its ends, so
    // alpha 1.5 gives 255 and -0.2 gives 0.
    const Case cases[] = {{12.7f, 0, 0, 0.5f, {12, 0, 0, 127}},
                          {300, -5, 128, 1.5f, {255, 0, 128, 255}},
                          {255, 255, 255, -0.2f, {255, 255, 255, 0}}};
    for (const auto& c : cases) {
        driver->setColor(c.r, c.g, c.b);
        driver->setAlpha(c.alpha);
        EXPECT_EQ(std::vector<uint8_t>(driver->colorBytes(), driver->colorBytes() + 4),
                  std::vector<uint8_t>(c.expected, c.expected + 4));
    }
}

TEST(GlDriverTest, EsIsRecognisedFromTheGlStrings)
{
    using OpenGL::glGraphics;
    // The arguments are the version, renderer and vendor strings. Detection works on text alone,
    // so this test needs no context and no fixture.
    EXPECT_TRUE(glGraphics::detectES("OpenGL ES 3.1 Mesa 22.3.6", "llvmpipe", "Mesa"));
    // The version names a desktop profile and the vendor is the same as in the refused case below,
    // so the renderer name has to decide.
    EXPECT_TRUE(glGraphics::detectES("4.5 (Core Profile)", "V3D 7.1.7", "Mesa"));
    EXPECT_TRUE(glGraphics::detectES("3.3", "VideoCore", "Broadcom"));
    EXPECT_FALSE(glGraphics::detectES("4.5 (Core Profile) Mesa 22.3.6", "llvmpipe (LLVM 15.0.6, 256 bits)", "Mesa"));
}

TEST_F(GlTest, FilledRectanglesAndTheScissorBox)
{
    const QImage image = render([](Graphics& g) {
        g.setColorRGB(255, 0, 0);
        // The rectangle covers 10 to 29 in both directions; the checks at 29 and 30 pin down the
        // exclusive far edge.
        g.fillRect(10, 10, 20, 20);
        // The box spans x 40 to 49 and y 5 to 12. The expectations test its first and last pixel
        // and the neighbours just outside.
        g.setClip(40, 5, 10, 8);
        g.setColorRGB(0, 255, 0);
        g.fillRect(0, 0, 128, 96); // only the clip box is painted
        g.setColorRGB(0, 0, 255);
        g.clear(0, 0, 255); // clear honours the clip, too
        // The full clip has to come back first, or the yellow square below would be cut away
        // entirely.
        g.setClip(0, 0, 128, 96);
        // Moves the 4 x 4 square to x 60 to 63 and y 50 to 53, so (61, 51) is inside and (64, 54)
        // is just past its corner.
        g.translate(60, 50);
        g.setColorRGB(255, 255, 0);
        g.fillRectF(0.0f, 0.0f, 4.0f, 4.0f);
    });
    expectPixels(image, {
                            {10, 10, 255, 0, 0},
                            {29, 29, 255, 0, 0},
                            {30, 30, 0, 0, 0},
                            {40, 5, 0, 0, 255},
                            {49, 12, 0, 0, 255},
                            {50, 12, 0, 0, 0},
                            {40, 13, 0, 0, 0},
                            {39, 5, 0, 0, 0},
                            {61, 51, 255, 255, 0},
                            {64, 54, 0, 0, 0},
                        });
}

TEST_F(GlTest, BlendModesAndLines)
{
    const QImage image = render([](Graphics& g) {
        g.setColorRGB(255, 255, 255);
        g.fillRect(0, 0, 64, 40);
        g.setBlendMode(BLEND_ALPHA);
        // Red with alpha 128 over white leaves 255 * (1 - 128 / 255) = 127 in green and blue, as
        // checked at (5, 5).
        g.setColorARGB(0x80FF0000u);
        g.fillRect(0, 0, 32, 40);
        // Without blending the same half-transparent red replaces the white completely. The
        // rectangle ends at y = 19, so (40, 30) stays white.
        g.setBlendMode(BLEND_NONE);
        g.fillRect(32, 0, 32, 20);
        g.setColorARGB(0xFF00FF00u);
        // A width of 2 is centred on the line: y = 60 paints rows 59 and 60, and x = 110 paints
        // columns 109 and 110.
        g.setLineWidth(2);
        g.drawLine(10, 60, 100, 60);  // horizontal: 2 pixels high around y = 60
        g.drawLine(110, 50, 110, 90); // vertical: 2 pixels wide around x = 110
        // With this translation and scale the line at y = 1 lands on 80 + 4 * 1 = 84 and paints
        // rows 83 and 84. If the width were scaled too, it would be 8 pixels and cover rows 82 and
        // 85, which must stay black.
        g.translate(0.0f, 80.0f);
        g.scale(4.0f, 4.0f);
        g.drawLine(1, 1, 10, 1); // the width counts in target pixels, after the transform
    });
    EXPECT_TRUE(pixelNear(image, 5, 5, 255, 127, 127, 3));
    expectPixels(image, {
                            {40, 5, 255, 0, 0},
                            {40, 30, 255, 255, 255},
                            {50, 59, 0, 255, 0},
                            {50, 60, 0, 255, 0},
                            {50, 62, 0, 0, 0},
                            {109, 70, 0, 255, 0},
                            {110, 70, 0, 255, 0},
                            {111, 70, 0, 0, 0},
                            {20, 83, 0, 255, 0},
                            {20, 84, 0, 255, 0},
                            {20, 85, 0, 0, 0},
                            {20, 82, 0, 0, 0},
                        });
}

TEST_F(GlTest, FullBatchesAreDrawnWhole)
{
    unsigned draws = 0;
    const QImage image = render([&](Graphics& g) {
        // Sends off anything still pending, so that the difference in draw calls counts the quads
        // of this loop alone.
        g.flush();
        const unsigned before = glView().driver->drawCalls();
        for (int i = 0; i < 300; ++i) {
            // The colour changes with each quad. The expected two draw calls show that a new
            // colour does not end a batch.
            g.setColorRGB(float(i % 2 ? 255 : 128), 0, 0);
            // Lays the quads out 20 to a row: number 299 goes to (19, 14), which leaves row 15
            // empty for the last check.
            g.fillRect(i % 20, i / 20, 1, 1);
        }
        g.flush();
        draws = glView().driver->drawCalls() - before;
    });
    EXPECT_EQ(draws, 2u); // 256 quads, then 44
    // Numbers 255 and 256 lie on either side of the batch limit, where a lost or repeated quad
    // would show.
    for (int i : {0, 1, 255, 256, 299})
        EXPECT_TRUE(pixelNear(image, i % 20, i / 20, i % 2 ? 255 : 128, 0, 0)) << i;
    EXPECT_TRUE(pixelNear(image, 0, 15, 0, 0, 0));
}

TEST_F(GlTest, ImagesAreDrawnAtTheirPositionWhateverTheRowPadding)
{
    const uint8_t palette[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}};
    // Neighbours in a row differ, and the next row starts two colours further on. A row read from
    // a wrong byte offset therefore gives wrong colours.
    auto colourAt = [&](int x, int y) { return palette[(x + 2 * y) % 4]; };
    // RGB24 rows of 5 pixels are 15 bytes: tightly packed, padded to 2 or 4 bytes, odd-padded, and whole pixels.
    for (int pitch : {15, 16, 17, 18, 24}) {
        // A pitch of 15 has no padding, 16 and 17 add one and two bytes, and 18 and 24 are exactly
        // 6 and 8 pixels long.
        Pixmap pixmap(5, 3, pitch, RGB24);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x) {
                const uint8_t* c = colourAt(x, y);
                uint8_t* p = pixmap.data() + y * pitch + x * 3;
                p[0] = c[2]; // blue first
                p[1] = c[1];
                p[2] = c[0];
            }
        auto image = upload(pixmap);
        const QImage shot = render([&](Graphics& g) { g.drawImage(image.get(), 20, 10); });
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x) {
                const uint8_t* c = colourAt(x, y);
                EXPECT_TRUE(pixelNear(shot, 20 + x, 10 + y, c[0], c[1], c[2])) << "pitch " << pitch;
            }
        // The first column to the right of the image and the first row below it stay black, so row
        // padding does not show up as extra pixels.
        EXPECT_TRUE(pixelNear(shot, 25, 10, 0, 0, 0));
        EXPECT_TRUE(pixelNear(shot, 20, 13, 0, 0, 0));
    }
}

TEST_F(GlTest, ColourFramesAreStoredBlueFirst)
{
    // Red 200, green 100, blue 40 in the 8-bit and the 16-bit layout (16-bit words carry it in their high byte).
    Pixmap bgra(2, 2, 8, RGB32);
    Pixmap bgra16(2, 2, 16, RGB64);
    for (int i = 0; i < 4; ++i) {
        const uint8_t bytes[4] = {40, 100, 200, 255};
        std::copy(bytes, bytes + 4, bgra.data() + 4 * i);
        // The low bytes are filled differently on purpose. Taken over the full 16 bits the words
        // stand for about 40.3, 99.6 and 200.2 of 255, so they must look the same as the 8-bit
        // image.
        const uint16_t words[4] = {40 << 8 | 0x7f, 100 << 8, 200 << 8 | 0xff, 0xffff};
        std::memcpy(bgra16.data() + 8 * i, words, sizeof(words));
    }
    auto first = upload(bgra);
    auto second = upload(bgra16);
    const QImage shot = render([&](Graphics& g) {
        // The first image covers columns 0 and 1 and the second starts at 4, which leaves (3, 1)
        // as a black gap between them.
        g.drawImage(first.get(), 0, 0);
        g.drawImage(second.get(), 4, 0);
    });
    expectPixels(shot, {{1, 1, 200, 100, 40}, {5, 1, 200, 100, 40}, {3, 1, 0, 0, 0}});
}

// The graphics draws only the source pixels that show: enlarged far past the view and turned, the picture still
// lands where the whole one would (glView is 128 x 96).
TEST_F(GlTest, ImageEnlargedPastTheViewShowsThePartItCovers)
{
    // Two columns red, two blue; the offset point between them.
    Pixmap pixmap(4, 2, 16, RGB32);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) {
            // Bytes go blue, green, red, alpha: columns 0 and 1 get 255 in the third byte and are
            // red, columns 2 and 3 get it in the first and are blue.
            const uint8_t bytes[4] = {uint8_t(x < 2 ? 0 : 255), 0, uint8_t(x < 2 ? 255 : 0), 255};
            std::copy(bytes, bytes + 4, pixmap.data() + 16 * y + 4 * x);
        }
    auto image = upload(pixmap);
    // The offset is the centre of the 4 x 2 image. It is placed at (64, 48), the centre of the
    // view, and is also the point the image turns about.
    image->setOffset(2, 1);
    struct Case {
        float degrees;
        orvixtest::ExpectedPixel red, blue;
    };
    // Each case names one view point on the red side and one on the blue side of the border after
    // turning.
    const Case cases[] = {
        {0, {10, 48, 255, 0, 0}, {118, 48, 0, 0, 255}},
        {90, {64, 10, 255, 0, 0}, {64, 86, 0, 0, 255}}, // clockwise: the left half turns up
        {180, {118, 48, 255, 0, 0}, {10, 48, 0, 0, 255}},
    };
    for (const Case& c : cases) {
        const QImage shot = render([&](Graphics& g) {
            // Smoothing would spread the change from red to blue over a whole source pixel, here
            // 100000 view pixels wide, and the view would show an even mixture of both.
            g.setFilterMode(FILTER_NEAREST);
            // The enlarged image is 400000 pixels wide, while the view shows only 128 of them
            // around the offset point.
            g.drawImageRotated(image.get(), 64, 48, 1e5f, 1e5f, c.degrees);
        });
        expectPixels(shot, {c.red, c.blue});
    }
}

TEST_F(GlTest, OffsetAndTransformPlaceTheImage)
{
    Pixmap pixmap(4, 4, 16, RGB32);
    // Setting all bytes to 255 gives opaque white, whatever the order of the channels.
    std::fill(pixmap.data(), pixmap.data() + pixmap.byteSize(), uint8_t(255));
    auto image = upload(pixmap);
    image->setOffset(2, 2);
    EXPECT_EQ(image->offset(), (Vec2<float>{2, 2}));
    const QImage shot = render([&](Graphics& g) {
        g.drawImage(image.get(), 10, 10);                  // covers 8..11
        // The scale applies along the image's own axes before the turn. In the other order the
        // picture would be 8 wide and 4 high, and (52, 50) would be white instead of black.
        g.drawImageRotated(image.get(), 50, 50, 2, 1, 90); // 2 x 1 scale turned: 4 wide, 8 high about (50, 50)
    });
    expectPixels(shot, {
                           {8, 8, 255, 255, 255},
                           {11, 11, 255, 255, 255},
                           {12, 12, 0, 0, 0},
                           {48, 46, 255, 255, 255},
                           {51, 53, 255, 255, 255},
                           {52, 50, 0, 0, 0},
                           {50, 54, 0, 0, 0},
                       });
}

// Bayer mosaics of a flat colour come out as that colour in every order, bit depth and packing.
TEST_F(GlTest, BayerFramesAreDemosaicedOnTheGpu)
{
    const int rgb[3] = {200, 100, 40};
    // Walks the enum values between the first and the last Bayer format and skips those in between
    // that are no mosaics.
    for (int f = RGGB8; f <= BGGR10P; ++f) {
        const auto format = PixelFormat(f);
        if (!is_bayer(format))
            continue;
        // The upper bit of the phase is the parity of the rows that hold red, the lower bit that
        // of the columns. Phase 0 has red at even rows and even columns.
        const int phase = bayer_phase(format);
        // The largest sample of the format, for example 1023 for 10 bits.
        const int max = (1 << orvixtest::sampleBits(format)) - 1;
        auto frame = orvixtest::encodeSamples(format, 12, 6, [&](int x, int y) {
            const bool redRow = (y & 1) == (phase >> 1);
            const bool redCol = (x & 1) == (phase & 1);
            // Red sits where both parities match, blue where neither does, and green on the two
            // remaining places of each 2 x 2 block.
            const int c = redRow && redCol ? rgb[0] : (!redRow && !redCol ? rgb[2] : rgb[1]);
            // Scales the 8-bit value to the sample range, and adding 127 rounds to the nearest:
            // 200 with 10 bits gives (200 * 1023 + 127) / 255 = 802.
            return (c * max + 127) / 255;
        });
        auto image = upload(*frame);
        for (int filter : {FILTER_NEAREST, FILTER_LINEAR}) {
            const QImage shot = render([&](Graphics& g) {
                g.setFilterMode(filter);
                g.drawImage(image.get(), 0, 0);
            });
            // The points cover all four places of the 2 x 2 block and two opposite corners of the
            // 12 x 6 frame, where part of the neighbours needed for the missing colours lies
            // outside.
            for (auto [x, y] : {std::pair{0, 0}, {1, 0}, {0, 1}, {5, 2}, {6, 3}, {11, 5}})
                EXPECT_TRUE(pixelNear(shot, x, y, rgb[0], rgb[1], rgb[2], 3))
                    << pixel_format_name(format) << " format " << f << " filter " << filter;
            EXPECT_TRUE(pixelNear(shot, 12, 0, 0, 0, 0));
        }
    }
}

// A ramp through mono frames checks that every pixel's sample is found in its packed bytes.
TEST_F(GlTest, MonoFramesAreUnpackedPixelByPixel)
{
    for (auto format : {MONO8, MONO16, MONO12_PACKED, MONO12P, MONO10P}) {
        // Packed formats store 2 pixels in 3 bytes or 4 pixels in 5 bytes. A width of 12 fills
        // such groups exactly; 7 ends in the middle of one.
        for (int width : {12, 7}) {
            const int bits = orvixtest::sampleBits(format);
            // Neighbouring samples differ by 37 modulo 256, far beyond the tolerance of 1, so
            // taking the wrong sample cannot pass.
            auto value = [](int x, int y) { return (x * 37 + y * 71 + 13) & 0xFF; };
            auto frame = orvixtest::encodeSamples(format, width, 5, [&](int x, int y) {
                // Repeats the top bits at the bottom, so that full white stays full white: 255
                // becomes 4080 | 15 = 4095 with 12 bits and 255 * 257 = 65535 with 16. With 8 bits
                // the value is unchanged.
                return (value(x, y) << (bits - 8)) | (value(x, y) >> (16 - bits)); // spread over the bit depth
            });
            auto image = upload(*frame);
            // The size counts pixels, even where the texture behind a packed format is wider.
            EXPECT_EQ(image->size(), (Vec2<int>{width, 5}));
            const QImage shot = render([&](Graphics& g) { g.drawImage(image.get(), 0, 0); });
            for (int y = 0; y < 5; ++y)
                for (int x = 0; x < width; ++x) {
                    const int v = value(x, y);
                    ASSERT_TRUE(pixelNear(shot, x, y, v, v, v, 1)) << "format " << int(format) << " width " << width;
                }
        }
    }
}

TEST_F(GlTest, YuvFramesAreConvertedOnTheGpu)
{
    for (auto format : {YUV422, YCBCR411_CBYYCRYY, YCBCR411}) {
        // Luma alone: a grey ramp, so that every pixel's luma byte is found.
        auto grey = orvixtest::encodeYuv(format, 12, 4, [](int x, int y, int& Y, int& U, int& V) {
            // The largest luma is 20 + 11 * 17 + 3 * 3 = 216, so nothing is clipped. The expected
            // grey equals the luma itself, which means the full range from 0 to 255 is used
            // without an offset for black.
            Y = 20 + x * 17 + y * 3;
            // 128 is the neutral chroma value, which leaves red, green and blue equal to the luma.
            U = V = 128;
        });
        auto greyImage = upload(*grey);
        QImage shot = render([&](Graphics& g) { g.drawImage(greyImage.get(), 0, 0); });
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 12; ++x) {
                const int v = 20 + x * 17 + y * 3;
                ASSERT_TRUE(pixelNear(shot, x, y, v, v, v, 1)) << "format " << int(format);
            }
        // Chroma: (Y, U, V) = (100, 150, 90) is (46.7, 119.6, 139.0) in RGB.
        auto colour = orvixtest::encodeYuv(format, 12, 4, [](int, int, int& Y, int& U, int& V) {
            // Chroma counts from 128, so U is +22 and V is -38. Red is 100 - 1.402 * 38 = 46.7 and
            // blue is 100 + 1.772 * 22 = 139.0; green takes a share of both.
            Y = 100;
            U = 150;
            V = 90;
        });
        auto colourImage = upload(*colour);
        shot = render([&](Graphics& g) { g.drawImage(colourImage.get(), 0, 0); });
        // Pixels that share chroma samples must come out alike, so the columns include the first
        // one, the last one and two in between.
        for (int x : {0, 3, 5, 11})
            EXPECT_TRUE(pixelNear(shot, x, 2, 47, 120, 139, 2)) << "format " << int(format);
    }
}

TEST_F(GlTest, FramesOfDifferentFormatsInOneFrame)
{
    auto mono = orvixtest::encodeSamples(MONO8, 8, 8, [](int, int) { return 90; });
    // In this order red is at even rows and odd columns, and blue at odd rows and even columns.
    // The flat colour to be recovered is (250, 120, 10).
    auto bayer = orvixtest::encodeSamples(GRBG8, 8, 8, [](int x, int y) {
        return (y % 2 == 0 && x % 2 == 1) ? 250 : ((y % 2 == 1 && x % 2 == 0) ? 10 : 120);
    });
    auto monoImage = upload(*mono);
    auto bayerImage = upload(*bayer);
    const QImage shot = render([&](Graphics& g) {
        g.drawImage(bayerImage.get(), 0, 0);
        g.drawImage(monoImage.get(), 10, 0);
        // The mosaic is drawn a second time after the mono frame, so the change of format is
        // tested in both directions within one scene.
        g.drawImage(bayerImage.get(), 20, 0);
        g.setColorRGB(255, 0, 0); // images are tinted by the colour
        // Red as the drawing colour keeps the 90 in the red channel and turns the other two to 0.
        g.drawImage(monoImage.get(), 30, 0);
    });
    expectPixels(shot, {
                           {3, 3, 250, 120, 10},
                           {13, 3, 90, 90, 90},
                           {23, 3, 250, 120, 10},
                           {33, 3, 90, 0, 0},
                       });
}

TEST_F(GlTest, PackedTexturesRoundTheirWidthUp)
{
    struct Case {
        PixelFormat format;
        int width, texels;
    };
    // The packed formats count bytes and round up: 1001 pixels of 10 bits need 1251.25 and get
    // 1252 texels, 1001 of 12 bits need 1501.5 and get 1502. YUV422 takes two texels a pixel,
    // YCBCR411 one and a half.
    const Case cases[] = {{RGB24, 640, 640},     {MONO16, 640, 640},    {YUV422, 640, 1280}, {MONO10P, 1000, 1250},
                          {RGGB10P, 1001, 1252}, {MONO12P, 1001, 1502}, {YCBCR411, 640, 960}};
    for (const auto& c : cases) {
        EXPECT_EQ(glImage::textureWidthFor(c.format, c.width), c.texels) << int(c.format);
        glImage image(c.width, 4, c.format, TX_TEXTURE);
        // The image must allocate the same width that the static function predicts.
        EXPECT_EQ(image.textureWidth(), c.texels);
    }
}

TEST_F(GlTest, ImageStorageErrors)
{
    for (int bad : {0, 32, -1}) {
        try {
            // The constructor has to throw; the line after it is reached only when a bad format
            // got through.
            glImage image(4, 4, PixelFormat(bad), TX_TEXTURE);
            ADD_FAILURE() << "format " << bad << " accepted";
        } catch (const GraphicsError& e) {
            EXPECT_STREQ(e.what(), "Unknown texture format.");
        }
    }
    const int limit = driver->maxTextureSize();
    EXPECT_THROW(glImage(limit + 1, 2, MONO8, TX_TEXTURE), GraphicsError);
    // YUV 4:2:2 needs two texels a pixel: an image half the limit wide is already too wide.
    EXPECT_THROW(glImage(limit / 2 + 1, 2, YUV422, TX_TEXTURE), GraphicsError);

    // A failed re-creation keeps the image as it was.
    glImage image(8, 8, MONO8, TX_TEXTURE);
    // One row, one pixel wider than the limit. An upload by index adopts the pixmap's size, so
    // this one has to re-create the storage and fails.
    Pixmap tooWide(limit + 1, 1, limit + 1, MONO8);
    EXPECT_THROW(image.upload(tooWide, 0u), GraphicsError);
    EXPECT_EQ(image.size(), (Vec2<int>{8, 8}));
    // The old texture has to survive as well as the old size, so it may not be given up before the
    // new size is accepted.
    EXPECT_NE(image.textureId(0), 0u);
}

TEST_F(GlTest, UploadsFollowTheBuffer)
{
    glImage image(640, 480, MONO8, TX_TEXTURE);
    Pixmap big(1920, 1080, 1920 * 4, RGB32);
    // Size and format both differ from the image's own, so the upload replaces the storage and
    // takes over both.
    image.upload(big, 0u);
    EXPECT_EQ(image.size(), (Vec2<int>{1920, 1080}));
    EXPECT_EQ(image.pixelFormat(), RGB32);
    // This corner is the one opposite the origin, so the quad that gets drawn has grown with the
    // storage.
    EXPECT_EQ(image.corners()[2], (Vec2<float>{1920, 1080}));

    Pixmap small(4, 4, 4, MONO8);
    // Index 1 has no texture of its own, yet the upload still takes effect on the single one.
    image.upload(small, 1u); // there is one texture only
    EXPECT_EQ(image.size(), (Vec2<int>{4, 4}));
    EXPECT_EQ(image.textureId(1), 0u);
}

TEST_F(GlTest, UploadFromAPositionCopiesWhatFitsIntoTheImage)
{
    // Each sample is three times its index, at most 63 * 3 = 189, so a drawn grey tells which
    // source pixel it came from.
    Pixmap source(8, 8, 8, MONO8);
    for (int i = 0; i < 64; ++i)
        source.data()[i] = uint8_t(i * 3);
    glImage image(4, 4, MONO8, TX_TEXTURE);
    // Unlike an upload by index, this keeps the image at 4 x 4 and fills it from columns 2 to 5
    // and rows 3 to 6 of the source.
    image.upload(source, 2, 3);
    EXPECT_EQ(image.size(), (Vec2<int>{4, 4}));
    // Replaces the top left 2 x 2 pixels with source pixels (6, 6) to (7, 7). The others keep the
    // first upload, so (3, 3) still shows source pixel (5, 6), which is 159.
    image.upload(source, 6, 6); // only 2 x 2 pixels remain from there
    const QImage shot = render([&](Graphics& g) { g.drawImage(&image, 0, 0); });
    EXPECT_TRUE(pixelNear(shot, 0, 0, (6 * 8 + 6) * 3, (6 * 8 + 6) * 3, (6 * 8 + 6) * 3, 1));
    EXPECT_TRUE(pixelNear(shot, 1, 1, (7 * 8 + 7) * 3, (7 * 8 + 7) * 3, (7 * 8 + 7) * 3, 1));
    EXPECT_TRUE(pixelNear(shot, 3, 3, (6 * 8 + 5) * 3, (6 * 8 + 5) * 3, (6 * 8 + 5) * 3, 1)); // from the first upload
}

TEST_F(GlTest, InvalidBlendModeDropsTheBatchOnce)
{
    const QImage shot = render([&](Graphics& g) {
        // The bad mode is accepted here and refused only when a batch is about to be drawn with
        // it.
        g.setBlendMode(5);
        g.flush(); // nothing pending: nothing to refuse
        g.setColorRGB(255, 0, 0);
        g.fillRect(0, 0, 10, 10);
        try {
            g.flush();
            ADD_FAILURE() << "no exception";
        } catch (const GraphicsError& e) {
            EXPECT_STREQ(e.what(), "Invalid BlendMode.");
        }
        // This must not throw again: a refused batch that stayed pending would block every later
        // flush.
        g.flush(); // the refused batch is gone
        g.setBlendMode(0);
        // Drawing goes on normally with the colour set earlier, so the error leaves the graphics
        // usable.
        g.fillRect(20, 0, 10, 10);
    });
    EXPECT_TRUE(pixelNear(shot, 5, 5, 0, 0, 0));
    EXPECT_TRUE(pixelNear(shot, 25, 5, 255, 0, 0));
}

TEST_F(GlTest, RenderTargetsReceiveDrawing)
{
    auto target = driver->createImage(16, 16, RGB32, TX_RENDERTARGET);
    auto texture = driver->createImage(16, 16, RGB32, TX_TEXTURE);
    const QImage shot = render([&](Graphics& g) {
        driver->setRenderTarget(target.get());
        // Viewport and clip are set by hand to the size of the target after the switch, and again
        // to that of the surface after switching back.
        g.setViewport(0, 0, 16, 16);
        g.setClip(0, 0, 16, 16);
        g.clear(0, 200, 0);
        g.setColorRGB(0, 0, 255);
        g.fillRect(0, 0, 4, 4);
        // Limits the red to the target's top right corner, x 12 to 15 and y 0 to 1. A clip box
        // measured from the wrong edge would put it at the bottom.
        g.setClip(12, 0, 4, 2);
        g.setColorRGB(255, 0, 0);
        g.fillRect(0, 0, 16, 16);
        driver->setRenderTarget(texture.get()); // not a target: back to the surface
        g.setViewport(0, 0, g.width(), g.height());
        g.setClip(0, 0, g.width(), g.height());
        // White leaves the target's own colours untinted; the red from above would still apply
        // otherwise.
        g.setColorRGB(255, 255, 255);
        // Target pixel (x, y) appears at (30 + x, 30 + y), so (43, 31) shows target pixel (13, 1)
        // and (46, 46) is just outside.
        g.drawImage(target.get(), 30, 30);
    });
    expectPixels(shot, {
                           {31, 31, 0, 0, 255}, // upright: what was drawn at the top is at the top
                           {40, 40, 0, 200, 0},
                           {43, 31, 255, 0, 0},
                           {43, 32, 0, 200, 0},
                           {46, 46, 0, 0, 0},
                       });
    // Read back the GL way, a target's first row is the top row of what was drawn into it.
    QOpenGLFunctions* gl = QOpenGLContext::currentContext()->functions();
    // The binding is remembered and restored because the surface drawn to need not be framebuffer
    // 0. render() has left the context current, so these calls reach the right one.
    GLint previous = 0;
    gl->glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    gl->glBindFramebuffer(GL_FRAMEBUFFER, dynamic_cast<glImage&>(*target).framebuffer());
    uint8_t rows[16 * 16 * 4] = {};
    gl->glReadPixels(0, 0, 16, 16, GL_RGBA, GL_UNSIGNED_BYTE, rows);
    gl->glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previous));
    EXPECT_EQ(std::vector<uint8_t>(rows, rows + 4), (std::vector<uint8_t>{0, 0, 255, 255}));
    // Row 15 starts at byte 15 * 64 = 960 and is the last row drawn into the target, which still
    // has the green from the clear.
    const uint8_t* bottomLeft = rows + 15 * 16 * 4;
    EXPECT_EQ(std::vector<uint8_t>(bottomLeft, bottomLeft + 4), (std::vector<uint8_t>{0, 200, 0, 255}));
}

TEST_F(GlTest, PixelbufferLifecycle)
{
    // An explicit size counts as given. With 0, as below, the size is pitch times height: 400 *
    // 100 = 40000.
    OpenGL::Pixelbuffer sized(10, 100, 400, MONO8, 50000);
    EXPECT_EQ(sized.byteSize(), 50000u);
    OpenGL::Pixelbuffer buffer(10, 100, 400, MONO8, 0);
    EXPECT_EQ(buffer.byteSize(), 40000u);

    OpenGL::Pixelbuffer frame(16, 8, 20, MONO8);
    // The pixels can be reached only between lock() and unlock(), and an unlock without a lock is
    // an error too.
    EXPECT_THROW(frame.data(), std::runtime_error);
    EXPECT_THROW(frame.unlock(), std::runtime_error);
    uint8_t* pixels = frame.lock();
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(frame.data(), pixels);
    try {
        frame.lock();
        ADD_FAILURE() << "locked twice";
    } catch (const GraphicsError& e) {
        EXPECT_STREQ(e.what(), "Pixelbuffer already locked.");
    }
    // Rows are 20 bytes apart but only 16 hold pixels. The 4 bytes of padding are 255, which would
    // stand out if the pitch were ignored.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 20; ++x)
            pixels[y * 20 + x] = uint8_t(x < 16 ? x * 10 + y : 255);

    glImage image(16, 8, MONO8, TX_TEXTURE);
    try {
        // The upload must refuse while the pixels are still open for writing.
        image.upload(frame, 0u);
        ADD_FAILURE() << "uploaded a locked buffer";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "glImage: Buffer is locked.");
    }
    frame.unlock();
    EXPECT_FALSE(frame.isLocked());
    image.upload(frame, 0u);
    const QImage shot = render([&](Graphics& g) { g.drawImage(&image, 0, 0); });
    for (auto [x, y] : {std::pair{0, 0}, {15, 0}, {3, 7}, {15, 7}})
        EXPECT_TRUE(pixelNear(shot, x, y, x * 10 + y, x * 10 + y, x * 10 + y, 1));

    // Rows of 16 RGB24 pixels 50 bytes apart: no whole number of pixels, copied row by row from the buffer.
    OpenGL::Pixelbuffer colour(16, 4, 50, RGB24);
    // A row has 48 bytes of pixels and 2 of padding, so the pitch of 50 cannot be given as a
    // number of 3-byte pixels.
    uint8_t* bytes = colour.lock();
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 16; ++x) {
            uint8_t* p = bytes + y * 50 + x * 3;
            p[0] = uint8_t(y * 60); // blue
            p[1] = uint8_t(x * 15);
            p[2] = 200;
        }
    colour.unlock();
    // The same image changes from 16 x 8 MONO8 to 16 x 4 RGB24 here.
    image.upload(colour, 0u);
    EXPECT_EQ(image.pixelFormat(), RGB24);
    const QImage colourShot = render([&](Graphics& g) { g.drawImage(&image, 0, 0); });
    for (auto [x, y] : {std::pair{0, 0}, {15, 0}, {7, 3}, {15, 3}})
        EXPECT_TRUE(pixelNear(colourShot, x, y, 200, x * 15, y * 60, 1)) << x << ", " << y;
}

TEST_F(GlTest, ProgramsListTheirUniforms)
{
    const std::string vertex = "in vec2 a_Position; void main() { gl_Position = vec4(a_Position, 0.0, 1.0); }";
    // main() uses the three uniforms on purpose: a GLSL compiler may drop unused ones, and they
    // could then not be looked up.
    const std::string fragment = R"(
uniform sampler2D first;
uniform sampler2D second;
uniform float weights[3];
out vec4 color;
void main() { color = texture(first, vec2(0.0)) + texture(second, vec2(0.0)) * (weights[0] + weights[2]); })";
    OpenGL::glShader shader(false, vertex, fragment);
    // Arrays are found by their plain name, although GL itself reports them as "weights[0]".
    auto weights = std::dynamic_pointer_cast<OpenGL::glShaderParam>(shader.getParameter("weights"));
    ASSERT_TRUE(weights);
    EXPECT_FALSE(weights->isDirty());
    // Setting a value marks the parameter as changed, which is the state checked next.
    weights->set(1.0f);
    EXPECT_TRUE(weights->isDirty());
    auto first = std::dynamic_pointer_cast<OpenGL::glShaderParam>(shader.getParameter("first"));
    auto second = std::dynamic_pointer_cast<OpenGL::glShaderParam>(shader.getParameter("second"));
    ASSERT_TRUE(first && second);
    // Compared as a set because the order in which the driver lists uniforms is not fixed. What
    // counts is that the two samplers have different units, 0 and 1.
    EXPECT_EQ(std::set<int>({first->textureUnit(), second->textureUnit()}), (std::set<int>{0, 1}));
    // An unknown name gives a null pointer rather than an exception.
    EXPECT_FALSE(shader.getParameter("missing"));

    try {
        OpenGL::glShader broken(false, vertex, "void main() { nonsense; }");
        ADD_FAILURE() << "compiled";
    } catch (const std::runtime_error& e) {
        // Only the start is compared, since the text after it comes from the driver's compiler and
        // varies.
        EXPECT_EQ(std::string(e.what()).rfind("ERROR::SHADER_COMPILATION_ERROR:\n", 0), 0u) << e.what();
    }
}

TEST_F(GlTest, BuiltInProgramsCompileForBothShadingLanguages)
{
    namespace text = OpenGL::detail;
    for (bool es : {false, true}) {
        OpenGL::glShader color(es, text::colorVertexText, text::colorFragmentText);
        // Every family of the image program compiles; the Bayer family (3) decodes with all its uniforms.
        for (int family = 0; family < text::imageProgramFamilies; ++family) {
            // The define goes in front of the shared fragment text, so one source gives a separate
            // program for each family.
            OpenGL::glShader variant(es, text::imageVertexText,
                                     "#define FAMILY " + std::to_string(family) + "\n" + text::imageFragmentText);
            EXPECT_TRUE(variant.getParameter("r_proj")) << "family " << family << " es " << es;
        }
        // FILTERED is added here to bring in the smoothing code, whose uniform is checked at the
        // end of the loop.
        OpenGL::glShader image(es, text::imageVertexText,
                               std::string("#define FAMILY 3\n#define FILTERED\n") + text::imageFragmentText);
        for (const char* name : {"r_proj", "r_view"})
            EXPECT_TRUE(color.getParameter(name) && image.getParameter(name)) << name << " es " << es;
        for (const char* name : {"_pixelformat", "_firstRed", "_width", "_height"})
            EXPECT_TRUE(image.getParameter(name)) << name << " es " << es;
        // Smoothing between decoded pixels is a desktop feature.
        EXPECT_EQ(bool(image.getParameter("_filterMode")), !es);
    }
}

// One picture of text, frames and primitives; written to the build folder for a look.
TEST_F(GlTest, SceneScreenshot)
{
    // Must come before the cursor and the font are loaded, since both are named without a
    // directory.
    orvix::set_base_directory(testsupport::dataDir().wstring());
    // The largest value is 31 * 127 + 31 * 4 = 4061, which fits into 12 bits, so the mask cuts
    // nothing off and the ramp has no jump.
    auto ramp = orvixtest::encodeSamples(MONO12P, 32, 32, [](int x, int y) { return (x * 127 + y * 4) & 0xFFF; });
    auto bayer = orvixtest::encodeSamples(BGGR8, 32, 32, [](int x, int y) {
        // Blue grows to the right up to 8 * 30 = 240, red falls downwards from 247 to 7, and green
        // stays at 128, so the mosaic shows a smooth colour gradient.
        const bool blue = x % 2 == 0 && y % 2 == 0, red = x % 2 == 1 && y % 2 == 1;
        return blue ? 8 * x : (red ? 255 - 8 * y : 128);
    });
    auto rampImage = upload(*ramp);
    auto bayerImage = upload(*bayer);
    auto cursor = glView().graphics->loadImage(L"cursor.png");
    const QImage shot = render([&](Graphics& g) {
        g.clear(45, 45, 48);
        g.setBlendMode(BLEND_ALPHA);
        g.drawImage(rampImage.get(), 4, 4);
        g.drawImage(bayerImage.get(), 40, 4);
        g.setColorRGB(255, 200, 0);
        g.setLineWidth(1);
        g.drawLine(76, 4, 124, 36);
        g.drawLine(76, 36, 124, 4);
        g.setColorRGB(255, 255, 255);
        g.drawImage(cursor.get(), 100, 60);
        g.setFont(g.getFont("arial.ttf", 18));
        g.drawText(L"orvix Ag\u20AC", 4.0f, 44.0f);
    });
    const QString path = QDir::current().absoluteFilePath("orvix_gl_scene.png");
    EXPECT_TRUE(shot.save(path));
    // The text leaves bright pixels in its line and none below it.
    int bright = 0;
    // The area stops at x = 99, just left of the cursor image, and begins below the frames and
    // lines, so bright pixels in it come from the text.
    for (int y = 44; y < 66; ++y)
        for (int x = 4; x < 100; ++x)
            bright += shot.pixelColor(x, y).lightness() > 200;
    EXPECT_GT(bright, 40);
    EXPECT_TRUE(pixelNear(shot, 110, 90, 45, 45, 48));
    EXPECT_TRUE(pixelNear(shot, 101, 62, 255, 255, 255));
}

} // namespace
