#include "orvix/Graphics.h"
#include "RecordingDriver.h"
#include "orvix/GraphicsError.h"
#include "orvix/Services.h"
#include "support/TempHome.h"
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <set>
#include <thread>

using orvixtest::FakeImage;
using orvixtest::FixedContext;
using orvixtest::RecordingDriver;

namespace {

class GraphicsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        previousBase_ = orvix::get_base_directory();
        orvix::set_base_directory(testsupport::dataDir().wstring());
        driver = std::make_shared<RecordingDriver>();
        context = std::make_shared<FixedContext>(640, 480);
        g = std::make_unique<orvix::Graphics>(driver, context);
        driver->calls.clear();
    }
    void TearDown() override { orvix::set_base_directory(previousBase_); }

    std::shared_ptr<RecordingDriver> driver;
    std::shared_ptr<FixedContext> context;
    std::unique_ptr<orvix::Graphics> g;
    std::wstring previousBase_;
};

TEST_F(GraphicsTest, ConstructionResetsTheDriverToTheSurface)
{
    auto d = std::make_shared<RecordingDriver>();
    orvix::Graphics graphics(d, std::make_shared<FixedContext>(640, 480));
    const std::vector<std::string> expected = {"setViewport 0 0 640 480", "setClip 0 0 640 480",
                                               "setColor 255 255 255",    "setAlpha 1",
                                               "setBlendMode 1",          "setFilterMode 3"};
    EXPECT_EQ(d->calls, expected);
    EXPECT_EQ(graphics.clipBounds(), (orvix::Rect{0, 0, 640, 480}));
    EXPECT_EQ(graphics.width(), 640);
    EXPECT_EQ(graphics.color(), (orvix::Color{255, 255, 255, 255}));
    EXPECT_FALSE(graphics.transform.notIdentity);
    EXPECT_GT(graphics.serial(), g->serial());
}

TEST_F(GraphicsTest, ResizeSendsClipBeforeViewportAndKeepsColourAndTransform)
{
    g->setColorRGB(1, 2, 3);
    g->translate(5.0f, 5.0f);
    driver->calls.clear();
    int resized = 0;
    g->onResized = [&](int w, int h) { resized = w * h; };
    context->resize(800, 600);
    const std::vector<std::string> expected = {"setClip 0 0 800 600", "setViewport 0 0 800 600"};
    EXPECT_EQ(driver->calls, expected);
    EXPECT_EQ(resized, 800 * 600);
    EXPECT_EQ(g->width(), 800);
    EXPECT_EQ(g->color(), (orvix::Color{1, 2, 3, 255}));
    EXPECT_EQ(g->transform.tx, 5.0f);
}

TEST_F(GraphicsTest, ContextOutlivingTheGraphicsFiresIntoNothing)
{
    int notified = 0;
    g->onNotified = [&](int a, int b) { notified = a + b; };
    context->onNotify(1, 2);
    EXPECT_EQ(notified, 3);
    g.reset();
    context->onResize(800, 600);
    context->onNotify(3, 4);
    EXPECT_TRUE(driver->calls.empty());
    EXPECT_EQ(notified, 3);
}

TEST_F(GraphicsTest, ColourSettersStoreClampedBytesAndPassValuesOn)
{
    g->setColorARGB(0x80FF0000u);
    EXPECT_EQ(g->color(), (orvix::Color{255, 0, 0, 128}));
    EXPECT_EQ(driver->calls.at(0), "setColor 255 0 0");
    EXPECT_EQ(driver->calls.at(1), fmt::format("setAlpha {}", 128 / 255.0f));

    driver->calls.clear();
    g->setAlpha(2.0f);
    EXPECT_EQ(g->color().a, 255);
    EXPECT_EQ(driver->calls.at(0), "setAlpha 2");

    g->setColorRGB(300, -5, 128.9f);
    EXPECT_EQ(g->color(), (orvix::Color{255, 0, 128, 255}));
    EXPECT_EQ(driver->calls.back(), "setColor 300 -5 128.9");
}

TEST_F(GraphicsTest, TransformsComposeOnTheRight)
{
    g->translate(10.0f, 20.0f);
    EXPECT_EQ(g->transform.tx, 10.0f);
    EXPECT_EQ(g->transform.ty, 20.0f);
    EXPECT_TRUE(g->transform.notIdentity);
    g->translate(-10, -20);
    EXPECT_FALSE(g->transform.notIdentity);

    // The local transform acts first: scaling after a translation does not move the origin.
    g->translate(100.0f, 0.0f);
    g->scale(2.0f, 2.0f);
    g->translate(1.0f, 1.0f);
    EXPECT_EQ(g->transform.tx, 102.0f);
    EXPECT_EQ(g->transform.ty, 2.0f);
    EXPECT_EQ(g->transform.a, 2.0f);

    g->pushTransform();
    g->rotate(1.0f);
    g->popTransform();
    EXPECT_EQ(g->transform.a, 2.0f);
    EXPECT_EQ(g->transform.b, 0.0f);
    g->popTransform(); // unbalanced: nothing changes
    EXPECT_EQ(g->transform.tx, 102.0f);
}

TEST_F(GraphicsTest, RotatedImageTurnsAboutItsOffsetAndRestoresTheTransform)
{
    FakeImage image(20, 10, orvix::RGB32);
    g->drawImageRotated(&image, 100, 50, 1, 1, 90);
    const orvix::Transform& t = driver->lastTransform;
    EXPECT_NEAR(t.a, 0.0f, 1e-6);
    EXPECT_NEAR(t.b, 1.0f, 1e-6);
    EXPECT_NEAR(t.c, -1.0f, 1e-6);
    EXPECT_NEAR(t.d, 0.0f, 1e-6);
    EXPECT_EQ(t.tx, 100.0f);
    EXPECT_EQ(t.ty, 50.0f);
    const std::vector<std::string> expected = {"setTransform", "drawImage 0 0", "flush"};
    EXPECT_EQ(driver->calls, expected);
    EXPECT_FALSE(g->transform.notIdentity);

    // With an offset the offset point lands on (x, y).
    driver->calls.clear();
    image.setOffset(10, 5);
    g->drawImageRotated(&image, 0, 0, 2, 2, 0);
    EXPECT_EQ(driver->lastTransform.tx, -20.0f);
    EXPECT_EQ(driver->lastTransform.ty, -10.0f);
    driver->calls.clear();
    g->drawImage(&image, 30, 40);
    EXPECT_EQ(driver->calls.at(1), "drawImage 20 35");
    EXPECT_EQ(driver->calls.at(2), "flush");
}

TEST_F(GraphicsTest, PrimitivesSendTheTransformFirstAndClearDoesNot)
{
    g->setLineWidth(3);
    g->drawLine(1, 2, 3, 4);
    g->fillRect(1, 2, 3, 4);
    g->clear(orvix::Color{1, 2, 3, 4});
    const std::vector<std::string> expected = {"setTransform", "drawLine 1 2 3 4 3", "setTransform", "fillRect 1 2 3 4",
                                               "clear 1 2 3"};
    EXPECT_EQ(driver->calls, expected);
}

// What lies outside the clip reaches no driver, what reaches beyond it is cut to the clip and a 2-pixel margin,
// what lies inside is passed on as given; the work counts the target pixels that can change. What reaches beyond
// any target, or is not finite, reaches no driver either and is counted refused.
TEST_F(GraphicsTest, PrimitivesAreClippedToTheTargetBeforeTheDriverSeesThem)
{
    FakeImage image(100, 50, orvix::RGB32);
    FakeImage centred(100, 50, orvix::RGB32);
    centred.setOffset(50, 25);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        std::function<void(orvix::Graphics&)> draw;
        std::vector<std::string> calls; // the driver's drawing calls
        std::uint64_t pixels;
        std::uint64_t refused = 0;
    };
    const Case cases[] = {
        {"rectangle inside", [](auto& g) { g.fillRectF(10, 20, 30, 40); }, {"fillRect 10 20 30 40"}, 1200},
        {"rectangle of negative size inside",
         [](auto& g) { g.fillRectF(40, 60, -30, -40); },
         {"fillRect 40 60 -30 -40"},
         1200},
        {"huge rectangle",
         [](auto& g) { g.fillRectF(-1e6f, -1e6f, 2e6f, 2e6f); },
         {"fillRect -2 -2 644 484"},
         640 * 480},
        {"huge scaled rectangle",
         [](auto& g) {
             g.scale(1e4f, 1e4f);
             g.fillRectF(-1, -1, 2, 2);
         },
         {"fillRect -0.0002 -0.0002 0.0644 0.0484"},
         640 * 480},
        {"rectangle outside", [](auto& g) { g.fillRectF(-1e6f, -1e6f, 1e5f, 1e5f); }, {}, 0},
        {"rectangle beyond the clip",
         [](auto& g) {
             g.setClip(100, 100, 50, 50);
             g.fillRectF(0, 0, 90, 90);
         },
         {},
         0},
        {"line inside", [](auto& g) { g.drawLine(1, 2, 3, 2); }, {"drawLine 1 2 3 2 1"}, 2},
        {"line across", [](auto& g) { g.drawLine(-1e7f, 100, 1e7f, 100); }, {"drawLine -2.5 100 642.5 100 1"}, 645},
        {"line outside", [](auto& g) { g.drawLine(-1e7f, -10, 1e7f, -10); }, {}, 0},
        {"image inside", [&](auto& g) { g.drawImage(&image, 10, 10); }, {"drawImage 10 10"}, 5000},
        {"image outside", [&](auto& g) { g.drawImage(&image, 700, 10); }, {}, 0},
        // One source pixel around the part that shows, for filtering: columns 0 to 101 - 2 - 1 of the image at
        // 600 reach x = 641 > 640 + 2 - 600.
        {"image across the edge",
         [&](auto& g) { g.drawImage(&image, 600, 0); },
         {"drawImageRegion 600 0 0 0 43 50"},
         40 * 50},
        // Its centre pixel fills the target: the source pixels around it, one more on each side.
        {"huge scaled image",
         [&](auto& g) { g.drawImageRotated(&centred, 320, 240, 1e4f, 1e4f, 0); },
         {"drawImageRegion 48 23 48 23 4 4"},
         640 * 480},
        {"huge scaled image outside", [&](auto& g) { g.drawImageRotated(&centred, 320, 1e6f, 1e4f, 1e4f, 0); }, {}, 0},
        // Far beyond: two source pixels there would be sent to cover the target 1e30 times over.
        {"image enlarged 1e30 times", [&](auto& g) { g.drawImageRotated(&centred, 0, 0, 1e30f, 1e30f, 0); }, {}, 0, 1},
        {"image enlarged 1e30 times, asked about",
         [&](auto& g) {
             EXPECT_FALSE(g.showsImageRotated({100, 50}, {50, 25}, 0, 0, 1e30f, 1e30f, 0));
         },
         {},
         0,
         1},
        {"image under a transform of 1e30",
         [&](auto& g) {
             g.scale(1e30f, 1e30f);
             g.drawImage(&image, 0, 0);
         },
         {},
         0,
         1},
        {"rectangle of 1e30", [](auto& g) { g.fillRectF(-1e30f, -1e30f, 2e30f, 2e30f); }, {}, 0, 1},
        {"rectangle at NaN", [&](auto& g) { g.fillRectF(nan, 0, 10, 10); }, {}, 0, 1},
        {"line to 1e30", [](auto& g) { g.drawLine(10, 10, 1e30f, 1e30f); }, {}, 0, 1},
        {"line 1e30 wide",
         [](auto& g) {
             g.setLineWidth(1e30f);
             g.drawLine(10, 10, 20, 10);
         },
         {},
         0,
         1},
        {"lines, one of them to 1e30",
         [](auto& g) {
             const float lines[] = {1, 2, 3, 2, 10, 10, 1e30f, 10};
             g.setLineWidth(1);
             g.drawLines(lines, 2);
         },
         {"drawLine 1 2 3 2 1"}, // the recording driver draws a batch line by line
         2,
         1},
        {"text under a scale of 1e20",
         [](auto& g) {
             g.setFont(g.getFont("arial.ttf", 14));
             g.scale(1e20f, 1e20f);
             g.drawText(L"W", 1.0f, 1.0f);
         },
         {},
         0,
         1},
    };
    for (const Case& c : cases) {
        g->reset();
        const orvix::DrawWork before = g->work();
        driver->calls.clear();
        c.draw(*g);
        std::vector<std::string> drawn;
        for (const std::string& call : driver->calls)
            if (call.rfind("fillRect", 0) == 0 || call.rfind("drawLine ", 0) == 0 || call.rfind("drawImage", 0) == 0)
                drawn.push_back(call);
        EXPECT_EQ(drawn, c.calls) << c.what;
        EXPECT_EQ(g->work().primitives - before.primitives, c.calls.size()) << c.what;
        EXPECT_EQ(g->work().refused - before.refused, c.refused) << c.what;
        EXPECT_EQ(g->work().pixels - before.pixels, c.pixels) << c.what;
        const bool image = !c.calls.empty() && c.calls[0].rfind("drawImage", 0) == 0;
        EXPECT_EQ(g->work().imagePixels - before.imagePixels, image ? c.pixels : 0) << c.what;
    }
}

// Many lines are clipped as drawLine clips each and reach the driver in one call, the work counted line by line; when
// none shows, the driver is not called.
TEST_F(GraphicsTest, LinesAreClippedAsOneByOneAndReachTheDriverTogether)
{
    g->setLineWidth(1);
    const float lines[] = {1, 2, 3, 2, -1e7f, 100, 1e7f, 100, -1e7f, -10, 1e7f, -10};
    g->drawLines(lines, 3);
    EXPECT_EQ(driver->callsStarting("drawLine"),
              (std::vector<std::string>{"drawLines 2", "drawLine 1 2 3 2 1", "drawLine -2.5 100 642.5 100 1"}));
    EXPECT_EQ(g->work().primitives, 2u);
    EXPECT_EQ(g->work().pixels, 2u + 645u);
    driver->calls.clear();
    g->drawLines(lines + 8, 1);
    EXPECT_EQ(driver->calls, std::vector<std::string>{});
}

// Under any turn and scale, a cut primitive still covers all of the target that the whole one covers (up to 1e7
// pixels away, within reach).
TEST_F(GraphicsTest, CutPrimitivesKeepWhatShows)
{
    for (const float degrees : {0.0f, 30.0f, 90.0f, 135.0f}) {
        for (const float scale : {0.5f, 1e3f}) {
            g->reset();
            g->translate(320.0f, 240.0f);
            g->rotate(degrees * 0.017453292f);
            g->scale(scale, scale);
            driver->calls.clear();
            g->fillRectF(-1e4f, -1e4f, 2e4f, 2e4f);
            ASSERT_EQ(driver->callsStarting("fillRect").size(), 1u) << degrees << " " << scale;
            float x, y, w, h;
            ASSERT_EQ(std::sscanf(driver->callsStarting("fillRect")[0].c_str(), "fillRect %f %f %f %f", &x, &y, &w, &h),
                      4);
            const orvix::Transform t = g->transform;
            for (const auto& corner : {std::pair{0.f, 0.f}, {640.f, 0.f}, {640.f, 480.f}, {0.f, 480.f}}) {
                // The target's corner, taken back into the caller's coordinates, lies in the cut rectangle.
                const float det = t.a * t.d - t.b * t.c;
                const float px = corner.first - t.tx, py = corner.second - t.ty;
                const float lx = (t.d * px - t.c * py) / det, ly = (-t.b * px + t.a * py) / det;
                const float slack = 1e-3f * std::max(std::fabs(w), std::fabs(h));
                EXPECT_GE(lx, x - slack) << degrees << " " << scale;
                EXPECT_LE(lx, x + w + slack) << degrees << " " << scale;
                EXPECT_GE(ly, y - slack) << degrees << " " << scale;
                EXPECT_LE(ly, y + h + slack) << degrees << " " << scale;
            }
            EXPECT_LE(g->work().pixels, std::uint64_t(640 * 480) * 8u);
        }
    }
}

// The work is priced by the driver with what each primitive covers, and a limit on that price holds back the
// primitive that would pass it and every one after it, until the limit is set again.
TEST_F(GraphicsTest, TheDriverPricesTheWorkAndALimitHoldsBackWhatWouldPassIt)
{
    struct PricingDriver : RecordingDriver {
        mutable std::vector<std::string> priced;
        double drawCostNs(orvix::DrawKind kind, orvix::PixelFormat format, double pixels, double rows) const override
        {
            priced.push_back(fmt::format("{} {} {:.0f} {:.0f}", int(kind), int(format), pixels, rows));
            return pixels;
        }
    };
    auto pricing = std::make_shared<PricingDriver>();
    orvix::Graphics graphics(pricing, context);
    orvixtest::FakeImage mono(20, 10, orvix::MONO8);
    graphics.fillRectF(10, 10, 100, 50);
    // Cut to the window and its margin of 2 pixels, but never more rows than the target has.
    graphics.drawLine(0, -1e6f, 0, 1e6f);
    graphics.scale(2, 2);
    graphics.drawImage(&mono, 0, 0);
    EXPECT_EQ(pricing->priced,
              (std::vector<std::string>{"0 0 5000 50", "1 0 485 480", fmt::format("2 {} 800 20", int(orvix::MONO8))}));
    EXPECT_NEAR(graphics.work().costNs, 5000 + 485 + 800, 1e-6);

    graphics.reset();
    pricing->calls.clear();
    graphics.limitWork(graphics.work().costNs + 2500);
    graphics.fillRectF(0, 0, 10, 100); // 1000
    graphics.fillRectF(0, 0, 20, 100); // 2000: past the limit
    graphics.fillRectF(0, 0, 1, 1);    // within it, but after one held back
    EXPECT_EQ(pricing->callsStarting("fillRect").size(), 1u);
    EXPECT_TRUE(graphics.workStopped());
    EXPECT_NEAR(graphics.work().costNs, 5000 + 485 + 800 + 1000, 1e-6) << "what was held back costs nothing";

    graphics.limitWork(std::numeric_limits<double>::infinity());
    EXPECT_FALSE(graphics.workStopped());
    graphics.fillRectF(0, 0, 20, 100);
    EXPECT_EQ(pricing->callsStarting("fillRect").size(), 2u);

    // Lines drawn together are priced one by one: the batch ends before the one that would pass the limit.
    graphics.limitWork(graphics.work().costNs + 150);
    const float lines[] = {10, 10, 110, 10, 10, 20, 110, 20, 10, 30, 11, 30};
    graphics.drawLines(lines, 3);
    EXPECT_EQ(pricing->callsStarting("drawLines"), std::vector<std::string>{"drawLines 1"});
    EXPECT_TRUE(graphics.workStopped());
}

// A driver that measures what its primitives cost elsewhere is charged what it measured, not its price; the price
// still decides beforehand whether a primitive may be drawn under the limit.
TEST_F(GraphicsTest, AMeasuringDriverIsChargedWhatItMeasured)
{
    struct MeasuringDriver : RecordingDriver {
        double measured = 0;
        double drawCostNs(orvix::DrawKind, orvix::PixelFormat, double pixels, double) const override { return pixels; }
        double measuredCostNs() const override { return measured; }
        void fillRect(float x, float y, float w, float h) override
        {
            RecordingDriver::fillRect(x, y, w, h);
            measured += 10; // far cheaper than priced
        }
    };
    auto measuring = std::make_shared<MeasuringDriver>();
    orvix::Graphics graphics(measuring, context);
    graphics.limitWork(1500);
    graphics.fillRectF(0, 0, 10, 100); // priced 1000, measured 10
    graphics.fillRectF(0, 0, 10, 100); // 10 + 1000 within the limit: priced together, the second would pass it
    EXPECT_EQ(measuring->callsStarting("fillRect").size(), 2u);
    EXPECT_NEAR(graphics.work().costNs, 20, 1e-9);
    graphics.fillRectF(0, 0, 20, 100); // 20 + 2000: past it
    EXPECT_EQ(measuring->callsStarting("fillRect").size(), 2u);
    EXPECT_TRUE(graphics.workStopped());
}

TEST_F(GraphicsTest, OnlyRenderTargetsBecomeTheTarget)
{
    FakeImage texture(4, 4, orvix::RGB32); // a texture, not a target
    try {
        g->setTarget(&texture);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Graphics::setTarget: Image is not TX_RENDERTARGET.");
    }
    EXPECT_TRUE(driver->calls.empty());
    g->setTarget(nullptr);
    EXPECT_EQ(driver->calls, std::vector<std::string>{"setRenderTarget"});
    EXPECT_EQ(g->maxTextureSize(), 16384);
}

TEST_F(GraphicsTest, LoadImageDecodesToBlueFirstPixels)
{
    auto image = g->loadImage(L"cursor.png");
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), (orvix::Vec2<int>{12, 19}));
    EXPECT_EQ(image->pixelFormat(), orvix::RGB32);
    auto* fake = dynamic_cast<FakeImage*>(image.get());
    ASSERT_TRUE(fake);
    // Row 2: black outline, then white fill, then transparent background.
    const uint8_t* row = fake->pixels.data() + 2 * 12 * 4;
    EXPECT_EQ(std::vector<uint8_t>(row, row + 12),
              (std::vector<uint8_t>{0, 0, 0, 255, 255, 255, 255, 255, 0, 0, 0, 255}));
    EXPECT_EQ(row[11 * 4 + 3], 0);
}

TEST_F(GraphicsTest, LoadImageRefusesMissingAndUndecodableFiles)
{
    testsupport::TempDir dir;
    orvix::set_base_directory(dir.path().wstring());
    try {
        g->loadImage(L"cursor.png");
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "File does not exist: " + (dir.path() / "cursor.png").string());
    }
    std::ofstream(dir.path() / "cursor.png") << "not a picture";
    try {
        g->loadImage(L"cursor.png");
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        const std::string prefix = "Failed to decode image: " + (dir.path() / "cursor.png").string() + " (";
        EXPECT_EQ(std::string(e.what()).rfind(prefix, 0), 0u) << e.what();
    }
    EXPECT_EQ(driver->imagesMade, 0);
}

TEST_F(GraphicsTest, FontsAreCachedPerFileAndSize)
{
    orvix::ImageFont* a = g->getFont("arial.ttf", 14);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(g->getFont("arial.ttf", 14), a);
    EXPECT_NE(g->getFont("arial.ttf", 16), a);
    EXPECT_THROW(g->getFont("missing.ttf", 14), std::runtime_error);
}

TEST_F(GraphicsTest, DrawTextWithoutFontThrows)
{
    try {
        g->drawText(L"", 0.0f, 0.0f);
        FAIL() << "no exception";
    } catch (const orvix::GraphicsError& e) {
        EXPECT_STREQ(e.what(), "Invalid font.");
    }
    EXPECT_TRUE(driver->calls.empty());
}

// Graphics objects are made on camera threads and on the GUI thread at once; a serial is never handed out twice.
TEST(GraphicsSerialTest, ObjectsMadeOnManyThreadsGetDistinctSerials)
{
    constexpr int threads = 8;
    constexpr int perThread = 20000;
    std::vector<std::vector<int>> serials(threads);
    {
        std::vector<std::jthread> workers;
        for (auto& list : serials) {
            workers.emplace_back([&list] {
                auto driver = std::make_shared<RecordingDriver>();
                auto context = std::make_shared<FixedContext>(4, 4);
                list.reserve(perThread);
                for (int i = 0; i < perThread; ++i) {
                    list.push_back(orvix::Graphics(driver, context).serial());
                    driver->calls.clear();
                }
            });
        }
    }
    std::set<int> distinct;
    for (const auto& list : serials) {
        distinct.insert(list.begin(), list.end());
    }
    EXPECT_EQ(distinct.size(), std::size_t(threads) * perThread);
}

TEST(GraphicsDriverTest, BaseDriverDrawsNoTextItself)
{
    RecordingDriver d;
    EXPECT_FALSE(d.drawText(L"abc", 0, 0));
    d.drawTextWithFont(L"abc", "arial.ttf", 12, 0, 0);
    EXPECT_TRUE(d.calls.empty());
}

} // namespace
