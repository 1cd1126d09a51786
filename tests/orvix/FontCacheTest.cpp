// Fonts of the process: every graphics object (the live view's, each saved or recorded frame's) shares one face
// per file and size, whose glyph pages are rendered once, also while several frame threads draw text at once.
#include "orvix/FontCache.h"
#include "RecordingDriver.h"
#include "orvix/Graphics.h"
#include "orvix/ImageFont.h"
#include "orvix/Services.h"
#include "support/TempHome.h"
#include <gtest/gtest.h>
#include <thread>

using orvixtest::FixedContext;
using orvixtest::RecordingDriver;

namespace {

// A driver whose images any driver of its kind may draw, as the QPainter driver's.
struct SharingDriver : RecordingDriver {
    const void* sharedImageKind() const override
    {
        static const char kind = 0;
        return &kind;
    }
};

class FontCacheTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        previousBase_ = orvix::get_base_directory();
        orvix::set_base_directory(testsupport::dataDir().wstring());
    }
    void TearDown() override { orvix::set_base_directory(previousBase_); }

    static std::unique_ptr<orvix::Graphics> graphicsOver(std::shared_ptr<orvix::GraphicsDriver> driver)
    {
        return std::make_unique<orvix::Graphics>(std::move(driver), std::make_shared<FixedContext>(320, 200));
    }

    std::wstring previousBase_;
};

TEST_F(FontCacheTest, GraphicsObjectsShareOneFacePerFileAndSize)
{
    auto d1 = std::make_shared<RecordingDriver>();
    auto d2 = std::make_shared<RecordingDriver>();
    auto g1 = graphicsOver(d1);
    auto g2 = graphicsOver(d2);
    orvix::ImageFont* a = g1->getFont("arial.ttf", 23);
    const std::size_t faces = orvix::FontCache::size();
    orvix::ImageFont* b = g2->getFont("arial.ttf", 23);
    EXPECT_EQ(orvix::FontCache::size(), faces);
    EXPECT_EQ(a->face(), b->face()) << "the file is read once";
    EXPECT_NE(g1->getFont("arial.ttf", 24)->face(), a->face());
    EXPECT_NE(g1->getFont("arial.ttf", 24), a);

    g1->setFont(a);
    g2->setFont(b);
    g1->drawText(L"1 \u00B5m \u20AC", 0.0f, 0.0f);
    const std::size_t rendered = a->face()->builtPageCount();
    g2->drawText(L"1 \u00B5m \u20AC", 0.0f, 0.0f);
    EXPECT_EQ(a->face()->builtPageCount(), rendered) << "pages are rendered once";
    EXPECT_EQ(b->builtPageCount(), 2u);
    // Drivers with images of their own each get their own page images, and both draw the same glyphs.
    EXPECT_EQ(d1->imagesMade, 2);
    EXPECT_EQ(d2->imagesMade, 2);
    EXPECT_EQ(d1->callsStarting("drawImageRegion"), d2->callsStarting("drawImageRegion"));
    EXPECT_EQ(d1->callsStarting("drawImageRegion").size(), 6u);
}

TEST_F(FontCacheTest, DriversOfOneImageKindMakeEachPageImageOnce)
{
    auto d1 = std::make_shared<SharingDriver>();
    auto d2 = std::make_shared<SharingDriver>();
    for (const auto& d : {d1, d2}) {
        auto g = graphicsOver(d);
        g->setFont(g->getFont("arial.ttf", 25));
        g->drawText(L"Uncalibrated", 0.0f, 0.0f);
    }
    EXPECT_EQ(d1->imagesMade + d2->imagesMade, 1);
    EXPECT_EQ(d1->callsStarting("drawImageRegion"), d2->callsStarting("drawImageRegion"));
}

TEST_F(FontCacheTest, AFontThatFailsToLoadIsNotKept)
{
    auto g = graphicsOver(std::make_shared<RecordingDriver>());
    const std::size_t faces = orvix::FontCache::size();
    const std::string expected =
        "Failed to load font (FT_New_Face) url=" + (testsupport::dataDir() / "missing.ttf").string();
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            g->getFont("missing.ttf", 12);
            FAIL() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(e.what(), expected) << attempt;
        }
    }
    EXPECT_EQ(orvix::FontCache::size(), faces);
    EXPECT_THROW(g->getFont("arial.ttf", 0), std::runtime_error);
    EXPECT_EQ(orvix::FontCache::size(), faces);
}

TEST_F(FontCacheTest, FramesOnSeveralThreadsDrawTextAtOnce)
{
    // Each frame thread makes a graphics object per frame, as saving and recording do, with fonts and pages that
    // may be new to the process; the cache is emptied meanwhile, which fonts in use survive.
    const std::wstring text = L"Length 12.5 \u00B5m \u20AC";
    auto drawFrames = [&](int sizeBase, std::vector<std::vector<std::string>>& drawn) {
        for (int frame = 0; frame < 40; ++frame) {
            auto driver = std::make_shared<SharingDriver>();
            auto g = graphicsOver(driver);
            g->setFont(g->getFont("arial.ttf", sizeBase + frame % 4));
            g->drawText(text, 3.0f, 4.0f);
            drawn.push_back(driver->callsStarting("drawImageRegion"));
        }
    };
    std::vector<std::vector<std::string>> alone, first, second;
    drawFrames(30, alone);
    orvix::FontCache::clear();
    std::thread t1(drawFrames, 30, std::ref(first));
    std::thread t2(drawFrames, 30, std::ref(second));
    for (int i = 0; i < 20; ++i)
        orvix::FontCache::clear();
    t1.join();
    t2.join();
    EXPECT_EQ(first, alone);
    EXPECT_EQ(second, alone);
    EXPECT_EQ(alone.front().size(), text.size());
}

} // namespace
