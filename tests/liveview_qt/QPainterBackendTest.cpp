#include "liveview_qt/PooledThreadClock.h"
#include "liveview_qt/QtGraphicsContext.h"
#include "liveview_qt/QtGraphicsDriver.h"
#include "liveview_qt/QtGraphicsImage.h"

#include "orvix/Graphics.h"
#include "orvix/Pixmap.h"
#include "orvix/Services.h"
#include "support/TempHome.h"

#include <QGuiApplication>
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <cmath>
#include <ctime>
#include <thread>

using namespace app::QtView;

namespace {

// A graphics object drawing into frame memory, made the way the application context makes it.
std::shared_ptr<orvix::Graphics> graphicsOver(std::vector<uint8_t>& bytes, int format, int w, int h, int stride)
{
    const bool swap = format == 1 || format == 3;
    auto context = QtGraphicsContext::createForPixmap(nullptr, bytes.data(), w, h, stride, format, swap);
    auto driver = std::make_shared<QtGraphicsDriver>(context->painter(), QRect(0, 0, w, h), swap);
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
            ok &= bytes[0] == value && bytes.back() == value;
        }
    };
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
    std::fill(white.data(), white.data() + 256, 0xFF);
    orvix::Pixmap clear(8, 8, 32, orvix::RGB32); // alpha 0: nothing to tint
    image->upload(white, 0u);
    g->setBlendMode(orvix::BLEND_ALPHA);
    g->setColorRGB(255, 0, 0);
    g->drawImage(image.get(), 0, 0);
    EXPECT_EQ(target[2], 255);
    std::fill(target.begin(), target.end(), 0);
    image->upload(clear, 0u);
    g->drawImage(image.get(), 0, 0);
    EXPECT_EQ(target[2], 0) << "the new upload shows, not a cached tint of the old one";
}

TEST(QPainterBackendTest, TranslucentFillsBlendAsThePainterBlendsThem)
{
    // Each layout a saved frame comes in (blended by the driver itself where it can) against QPainter's own result,
    // sample by sample: within one level of the layout's samples. Gray colours and others, opacities whose 256ths
    // round up and down, edges, shifts and clips; a 64-bit frame has one translucent row, which the painter blends.
    struct Case {
        const char* name;
        float x, y, w, h;
        QPoint shift;
        QRect clip;
    };
    const Case cases[] = {
        {"plain", 2, 3, 20, 10, {0, 0}, {0, 0, 32, 16}},
        {"shifted", 2, 3, 20, 10, {5, 4}, {0, 0, 32, 16}},
        {"clipped", -4, -4, 40, 40, {0, 0}, {6, 5, 8, 7}},
        {"over the edges", 25, 9, 20, 20, {-3, 0}, {0, 0, 32, 16}},
        {"between pixels", 2.5f, 3.25f, 10.5f, 4, {0, 0}, {0, 0, 32, 16}},
    };
    struct Layout {
        int format;
        int bytesPerSample, samplesPerPixel;
    };
    const Layout layouts[] = {{orvix::RGB24, 1, 3}, {orvix::MONO8, 1, 1}, {orvix::MONO16, 2, 1}, {orvix::RGB64, 2, 4}};
    const QColor colours[] = {QColor(30, 200, 90), QColor(0, 0, 0), QColor(200, 200, 200)};
    const int w = 32, h = 16;
    for (const Layout& layout : layouts) {
        const int stride = w * layout.bytesPerSample * layout.samplesPerPixel;
        const bool wide = layout.bytesPerSample == 2;
        const bool swap = layout.format == orvix::RGB24 || layout.format == orvix::RGB64;
        const auto sample = [&](const std::vector<uint8_t>& f, size_t i) {
            return wide ? int(f[2 * i] | f[2 * i + 1] << 8) : int(f[i]);
        };
        for (const QColor& colour : colours)
            for (const float opacity : {0.3f, 0.6f, 0.65f})
                for (const Case& c : cases) {
                    const std::string what = std::string(c.name) + " format " + std::to_string(layout.format) +
                                             " colour " + colour.name().toStdString() + " opacity " +
                                             std::to_string(opacity);
                    std::vector<uint8_t> frame(size_t(stride) * h);
                    for (size_t i = 0; i < frame.size(); ++i)
                        frame[i] = uint8_t(i * 7);
                    if (layout.format == orvix::RGB64) {
                        // Cameras' 64-bit frames are opaque; row 7 is not.
                        for (int y = 0; y < h; ++y)
                            for (int x = 0; x < w && y != 7; ++x)
                                frame[size_t(y * stride + x * 8 + 6)] = frame[size_t(y * stride + x * 8 + 7)] = 0xFF;
                    }
                    const std::vector<uint8_t> before = frame;
                    std::vector<uint8_t> expected = frame;
                    {
                        QImage picture(expected.data(), w, h, stride, PixelFormatToQImageFormat(layout.format));
                        QPainter painter(&picture);
                        painter.setClipRect(c.clip);
                        painter.translate(c.shift);
                        painter.setOpacity(opacity);
                        // The driver of an RGB24 or RGB64 frame swaps red and blue.
                        painter.fillRect(QRectF(c.x, c.y, c.w, c.h),
                                         swap ? QColor(colour.blue(), colour.green(), colour.red()) : colour);
                    }
                    {
                        auto g = graphicsOver(frame, layout.format, w, h, stride);
                        g->setClip(c.clip.x(), c.clip.y(), c.clip.width(), c.clip.height());
                        g->translate(c.shift.x(), c.shift.y());
                        g->setBlendMode(orvix::BLEND_ALPHA);
                        g->setColorRGB(colour.red(), colour.green(), colour.blue());
                        g->setAlpha(opacity);
                        g->fillRectF(c.x, c.y, c.w, c.h);
                    }
                    int changed = 0;
                    for (size_t i = 0; i < frame.size() / layout.bytesPerSample; ++i) {
                        ASSERT_NEAR(sample(frame, i), sample(expected, i), 1) << what << " sample " << i;
                        changed += sample(frame, i) != sample(before, i) ? 1 : 0;
                    }
                    EXPECT_GT(changed, 10) << what;
                }
    }
}

TEST(QPainterBackendTest, LongRowsOf64BitPixelsWithSomeTranslucentBlendAsThePainterBlendsThem)
{
    // Rows of several hundred pixels, shifted and clipped so that no span starts at the row's start: a translucent
    // pixel alone in its row, two far apart, a run of them, one at each end of the fill; the rest opaque.
    const int w = 1100, h = 6, stride = w * 8;
    std::vector<uint8_t> frame(size_t(stride) * h);
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = uint8_t(i * 7);
    for (size_t i = 7; i < frame.size(); i += 8)
        frame[i - 1] = frame[i] = 0xFF;
    const auto translucent = [&](int x, int y) { frame[size_t(y * stride + x * 8 + 7)] = 0x40; };
    translucent(600, 1);
    translucent(40, 2), translucent(1000, 2);
    for (int x = 300; x < 700; ++x)
        translucent(x, 3);
    translucent(13, 4), translucent(1086, 4);
    std::vector<uint8_t> expected = frame;
    {
        QImage picture(expected.data(), w, h, stride, PixelFormatToQImageFormat(orvix::RGB64));
        QPainter painter(&picture);
        painter.setClipRect(QRect(13, 0, 1074, h));
        painter.translate(3, 0);
        painter.setOpacity(0.6);
        painter.fillRect(QRectF(5, 0, 1090, h), QColor(90, 200, 30));
    }
    {
        auto g = graphicsOver(frame, orvix::RGB64, w, h, stride);
        g->setClip(13, 0, 1074, h);
        g->translate(3, 0);
        g->setBlendMode(orvix::BLEND_ALPHA);
        g->setColorRGB(30, 200, 90); // the driver of an RGB64 frame swaps red and blue
        g->setAlpha(0.6f);
        g->fillRectF(5, 0, 1090, float(h));
    }
    for (size_t i = 0; i < frame.size() / 2; ++i)
        ASSERT_NEAR(int(frame[2 * i] | frame[2 * i + 1] << 8), int(expected[2 * i] | expected[2 * i + 1] << 8), 1)
            << "pixel " << i / 4 % w << " of row " << i / 4 / w;
}

TEST(QPainterBackendTest, TintIsThePaintersMultiplyUnderTheImagesAlpha)
{
    // Each image pixel (non-premultiplied ARGB) under each colour, drawn with alpha blending on a grey frame,
    // against the same tint made with QPainter's composition modes.
    const QRgb pixels[] = {qRgba(255, 255, 255, 255), qRgba(255, 255, 255, 128), qRgba(255, 255, 255, 0),
                           qRgba(128, 128, 128, 255), qRgba(10, 200, 90, 200)};
    const QColor colours[] = {QColor(255, 0, 0), QColor(30, 60, 90), QColor(0, 0, 0)};
    for (const QRgb pixel : pixels) {
        for (const QColor& colour : colours) {
            QImage source(1, 1, QImage::Format_ARGB32);
            source.setPixel(0, 0, pixel);
            QImage region = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
            {
                const QImage alpha = region;
                QPainter tint(&region);
                tint.setCompositionMode(QPainter::CompositionMode_Multiply);
                tint.fillRect(region.rect(), colour);
                tint.setCompositionMode(QPainter::CompositionMode_DestinationIn);
                tint.drawImage(0, 0, alpha);
            }
            QImage expected(1, 1, QImage::Format_RGB32);
            expected.fill(QColor(100, 100, 100));
            QPainter(&expected).drawImage(0, 0, region);

            std::vector<uint8_t> frame(4, 100);
            {
                auto g = graphicsOver(frame, orvix::RGB32, 1, 1, 4);
                auto image = g->createImage(1, 1, orvix::RGB32, orvix::TX_TEXTURE);
                image->upload(&pixel, 1, 1, 4, orvix::RGB32, 0);
                g->setBlendMode(orvix::BLEND_ALPHA);
                g->setColorRGB(float(colour.red()), float(colour.green()), float(colour.blue()));
                g->drawImage(image.get(), 0, 0);
            }
            const QRgb want = expected.pixel(0, 0);
            const std::string what =
                QColor(pixel).name(QColor::HexArgb).toStdString() + " under " + colour.name().toStdString();
            EXPECT_NEAR(frame[2], qRed(want), 1) << what;
            EXPECT_NEAR(frame[1], qGreen(want), 1) << what;
            EXPECT_NEAR(frame[0], qBlue(want), 1) << what;
        }
    }
}

TEST(QPainterBackendTest, TextOnTwoFrameThreadsAtOnceIsTheTextDrawnAlone)
{
    // Saving and recording threads draw labels into their frames at once, from the glyph pages of one font.
    const std::wstring previousBase = orvix::get_base_directory();
    orvix::set_base_directory(testsupport::dataDir().wstring());
    const int w = 160, h = 24, stride = w * 3;
    auto drawLabel = [&](uint32_t colour) {
        std::vector<uint8_t> frame(size_t(stride) * h, 40);
        auto g = graphicsOver(frame, orvix::RGB24, w, h, stride);
        g->setFont(g->getFont("arial.ttf", 15));
        g->setColorARGB(colour);
        g->drawText(L"Length 12.5 \u00B5m", 2.0f, 2.0f);
        g.reset();
        return frame;
    };
    const std::vector<uint8_t> yellow = drawLabel(0xFFFFFF00u);
    const std::vector<uint8_t> white = drawLabel(0xFFFFFFFFu);
    // Text shows: yellow lifts red and green but never blue (stored blue first); white lifts all three.
    int lit = 0;
    for (size_t i = 0; i < yellow.size(); i += 3) {
        EXPECT_LE(yellow[i], 40) << i;
        lit += yellow[i + 2] > 200 && yellow[i + 1] > 200 ? 1 : 0;
    }
    EXPECT_GT(lit, 50);
    EXPECT_NE(white, yellow);

    auto drawMany = [&](uint32_t colour, const std::vector<uint8_t>& expected, int& same) {
        for (int n = 0; n < 30; ++n)
            same += drawLabel(colour) == expected ? 1 : 0;
    };
    int sameYellow = 0, sameWhite = 0;
    std::thread t1(drawMany, 0xFFFFFF00u, std::cref(yellow), std::ref(sameYellow));
    std::thread t2(drawMany, 0xFFFFFFFFu, std::cref(white), std::ref(sameWhite));
    t1.join();
    t2.join();
    EXPECT_EQ(sameYellow, 30);
    EXPECT_EQ(sameWhite, 30);
    orvix::set_base_directory(previousBase);
}

TEST(QPainterBackendTest, TheTargetCopiesAsAnImageCentredOnItself)
{
    // 8 x 2, left half red, right half blue, in an RGB24 frame (stored blue first).
    const int w = 8, h = 2, stride = w * 3;
    std::vector<uint8_t> frame(size_t(stride) * h, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            frame[size_t(y * stride + x * 3 + (x < w / 2 ? 2 : 0))] = 255;
    auto g = graphicsOver(frame, orvix::RGB24, w, h, stride);
    const auto copy = g->driver()->copyTarget();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->size(), (orvix::Vec2<int>{w, h}));
    EXPECT_EQ(copy->offset(), (orvix::Vec2<float>{4, 1}));
    // Turned half way round about its centre, drawn on itself: blue on the left, red on the right.
    g->setBlendMode(orvix::BLEND_NONE);
    g->setFilterMode(orvix::FILTER_NEAREST);
    g->drawImageRotated(copy.get(), 4, 1, 1, 1, 180);
    g.reset();
    for (int x : {0, 3})
        EXPECT_EQ(frame[size_t(x * 3)], 255) << x;
    for (int x : {4, 7})
        EXPECT_EQ(frame[size_t(x * 3 + 2)], 255) << x;
}

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// Lines one pixel wide, drawn together, take one pixel of each column along their main direction, the one whose
// centre the line passes within half a pixel of, as the live view's OpenGL driver draws them; wider ones keep the
// painter's pen.
TEST(QPainterBackendTest, ThinLinesTakeThePixelOfEachColumnTheyPassThrough)
{
    const int w = 64, h = 48;
    struct Case {
        float x1, y1, x2, y2;
    };
    for (const Case c : {Case{4, 10.5f, 60, 13.25f}, Case{3.5f, 4, 50.5f, 40}, Case{30.25f, 2, 33.75f, 45}}) {
        std::vector<uint8_t> bytes(size_t(w) * h * 3, 0);
        {
            auto g = graphicsOver(bytes, orvix::RGB24, w, h, w * 3);
            g->setColorRGB(255, 255, 255);
            g->setLineWidth(1);
            const float line[] = {c.x1, c.y1, c.x2, c.y2};
            g->drawLines(line, 1);
            g->flush();
        }
        const auto lit = [&](int x, int y) { return bytes[(size_t(y) * w + x) * 3] != 0; };
        const bool steep = std::fabs(c.y2 - c.y1) > std::fabs(c.x2 - c.x1);
        const float from = steep ? c.y1 : c.x1, to = steep ? c.y2 : c.x2;
        // The columns (or rows) whose centres lie strictly between the line's ends; where the line passes them.
        for (int i = int(std::floor(from - 0.5f)) + 1; i + 0.5f < to; ++i) {
            const float t = (i + 0.5f - from) / (to - from);
            const float across = steep ? c.x1 + t * (c.x2 - c.x1) : c.y1 + t * (c.y2 - c.y1);
            int count = 0, at = -1;
            for (int j = 0; j < (steep ? w : h); ++j) {
                if (steep ? lit(j, i) : lit(i, j)) {
                    ++count;
                    at = j;
                }
            }
            EXPECT_EQ(count, 1) << c.x1 << "," << c.y1 << " at " << i;
            EXPECT_LE(std::fabs(at + 0.5f - across), 0.5f + 1e-3f) << c.x1 << "," << c.y1 << " at " << i;
        }
    }
    std::vector<uint8_t> bytes(size_t(w) * h * 3, 0);
    {
        auto g = graphicsOver(bytes, orvix::RGB24, w, h, w * 3);
        g->setColorRGB(255, 255, 255);
        g->setLineWidth(3);
        const float line[] = {4, 20, 60, 20};
        g->drawLines(line, 1);
        g->flush();
    }
    int rows = 0;
    for (int y = 0; y < h; ++y) {
        rows += bytes[(size_t(y) * w + 30) * 3] != 0;
    }
    EXPECT_EQ(rows, 3);
}

// Qt splits a translucent fill of many rows over its pooled threads; what they spend is what the graphics is
// charged, as the process's processor clock sees it beside the drawing thread's own (the pooled threads are the
// process's only other busy ones here), and a fill of few rows, which Qt draws alone, is charged nothing beyond it.
TEST(QPainterBackendTest, ThePooledThreadsWorkIsChargedAsMeasured)
{
    const auto clock = [](clockid_t id) {
        timespec t{};
        clock_gettime(id, &t);
        return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
    };
    const int w = 4000, h = 3000;
    std::vector<uint8_t> frame(size_t(w) * h * 4, 0x40);
    auto g = graphicsOver(frame, orvix::RGB32, w, h, w * 4);
    g->setColorRGB(200, 10, 10);
    g->setAlpha(0.5f);
    g->fillRect(0, 0, w, 32);
    EXPECT_EQ(g->work().costNs, 0) << "few rows";
    double pooledNs = 0;
    for (int i = 0; i < 4; ++i) {
        const double process = clock(CLOCK_PROCESS_CPUTIME_ID), thread = clock(CLOCK_THREAD_CPUTIME_ID);
        g->fillRect(0, 0, w, h);
        pooledNs += (clock(CLOCK_PROCESS_CPUTIME_ID) - process) - (clock(CLOCK_THREAD_CPUTIME_ID) - thread);
    }
    if (pooledNs < 1e6)
        GTEST_SKIP() << "Qt drew the fills alone: " << pooledNs << " ns on other threads";
    EXPECT_GT(g->work().costNs, pooledNs * 0.7);
    EXPECT_LT(g->work().costNs, pooledNs * 1.3 + 1e6);
    EXPECT_GT(frame[size_t((h - 1) * w + w - 1) * 4 + 2], 190) << "four fills reached the last row";
}

namespace {

// A thread that takes a pooled thread's name (or keeps its own), spends that much processor time at once, and
// then waits to be ended.
class WorkingThread {
public:
    WorkingThread(bool pooledName, std::chrono::milliseconds work)
        : thread_([this, pooledName, work] {
              if (pooledName)
                  pthread_setname_np(pthread_self(), "Thread (pooled)");
              timespec t{};
              const auto cpuNs = [&] {
                  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
                  return std::int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
              };
              const std::int64_t start = cpuNs();
              while (cpuNs() - start < std::chrono::nanoseconds(work).count()) {
              }
              worked_ = true;
              while (!end_)
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
          })
    {
        while (!worked_)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~WorkingThread() { end(); }
    void end()
    {
        end_ = true;
        if (thread_.joinable())
            thread_.join();
    }

private:
    std::atomic<bool> worked_{false}, end_{false};
    std::thread thread_;
};

} // namespace

// A pooled thread the clock did not know when a measurement began is charged only what it can have spent since:
// one that had worked long before it was found (the list kept while another thread's end made up for its start)
// is charged nothing of that work, one made during the measurement what it spent, and a pooled thread that took
// the place of one that ended, the count of threads unchanged, is still found.
TEST(PooledThreadClockTest, AThreadFoundDuringAMeasurementIsChargedOnlyWhatItSpentSince)
{
    using namespace std::chrono_literals;
    PooledThreadClock clock;
    auto other = std::make_unique<WorkingThread>(false, 0ms);
    clock.begin();
    clock.spentSinceBeginNs();
    WorkingThread old(true, 300ms);
    other.reset();
    clock.begin();
    {
        WorkingThread unrelated(false, 0ms);
        EXPECT_LT(clock.spentSinceBeginNs(), std::chrono::nanoseconds(50ms).count()) << "its work before the begin";
    }

    clock.begin();
    {
        WorkingThread made(true, 100ms);
        const std::int64_t spent = clock.spentSinceBeginNs();
        EXPECT_GE(spent, std::chrono::nanoseconds(95ms).count());
        EXPECT_LT(spent, std::chrono::nanoseconds(150ms).count());
    }

    auto ending = std::make_unique<WorkingThread>(true, 0ms);
    clock.begin();
    clock.spentSinceBeginNs();
    ending.reset();
    clock.begin();
    WorkingThread replacing(true, 100ms);
    EXPECT_GE(clock.spentSinceBeginNs(), std::chrono::nanoseconds(95ms).count()) << "the replacing thread's work";
}
