/*
 * Exercises font loading, glyph lookup, text drawing, measuring and wrapping without a GPU. The
 * fixture draws through a Graphics whose driver writes calls down as text, so drawing is judged
 * from that record, while metrics and layout are asked of the font directly.
 */
#include "orvix/ImageFont.h"
#include "RecordingDriver.h"
#include "orvix/Graphics.h"
#include "orvix/Services.h"
#include "support/TempHome.h"
#include <gtest/gtest.h>

using orvixtest::FixedContext;
using orvixtest::RecordingDriver;

namespace {

class ImageFontTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The base directory outlives a single test, so the old value is kept for TearDown. The
        // new one is set before getFont receives a bare file name.
        previousBase_ = orvix::get_base_directory();
        orvix::set_base_directory(testsupport::dataDir().wstring());
        driver = std::make_shared<RecordingDriver>();
        g = std::make_unique<orvix::Graphics>(driver, std::make_shared<FixedContext>(320, 200));
        font = g->getFont("arial.ttf", 18);
        g->setFont(font);
        base = driver;
        // Drops what setup recorded. imagesMade is not reset, so the page test also relies on
        // setup creating no image.
        driver->calls.clear();
    }
    void TearDown() override { orvix::set_base_directory(previousBase_); }

    std::vector<std::string> regions() const { return driver->callsStarting("drawImageRegion"); }

    std::shared_ptr<RecordingDriver> driver;
    std::shared_ptr<orvix::GraphicsDriver> base;
    std::unique_ptr<orvix::Graphics> g;
    orvix::ImageFont* font = nullptr;
    std::wstring previousBase_;
};

TEST_F(ImageFontTest, LoadFailuresNameTheFile)
{
    const std::string path = (testsupport::dataDir() / "arial.ttf").string();
    try {
        // The file exists but the size is 0, so the error comes from the sizing step, after the
        // face was opened.
        orvix::ImageFont::load(orvix::font_library(), path, 0);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Failed to load font (FT_Set_Pixel_Sizes) url=" + path);
    }
    try {
        orvix::ImageFont::load(orvix::font_library(), path + ".missing", 12);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Failed to load font (FT_New_Face) url=" + path + ".missing");
    }
}

TEST_F(ImageFontTest, MetricsAndPagesOfTheFace)
{
    EXPECT_EQ(font->pixelSize(), 18);
    EXPECT_EQ(font->lineHeight(), 21); // 18 px Liberation Sans, rounded by FreeType
    EXPECT_EQ(font->ascender(), 17);
    EXPECT_GT(font->pageCount(), 0x20u); // the face reaches beyond the euro sign
    EXPECT_EQ(font->builtPageCount(), 0u);
}

TEST_F(ImageFontTest, PagesAreBuiltOnceOnFirstUse)
{
    g->drawText(L"\u20AC", 0.0f, 0.0f);
    EXPECT_EQ(font->builtPageCount(), 1u);
    EXPECT_EQ(driver->imagesMade, 1);
    const orvix::Glyph* euro = font->getGlyph(base, 0x20AC);
    ASSERT_NE(euro, nullptr);
    EXPECT_EQ(euro->page, 0x20);

    g->drawText(L"\u20AC", 0.0f, 0.0f);
    g->drawText(L"Hello", 0.0f, 0.0f);
    g->drawText(L"Hello", 0.0f, 0.0f);
    // The euro sign is on page 0x20AC >> 8 = 0x20 and the letters of Hello share page 0, so four
    // draws leave two pages, with one image each.
    EXPECT_EQ(font->builtPageCount(), 2u);
    EXPECT_EQ(driver->imagesMade, 2);

    // The atlas has power-of-two sides and every glyph's texture rectangle lies inside it.
    const auto made = driver->callsStarting("newImage");
    int w = 0, h = 0;
    // The last image made belongs to page 0, which also holds M, so its sides are the divisors for
    // the texture checks below.
    ASSERT_EQ(std::sscanf(made.back().c_str(), "newImage %d %d", &w, &h), 2);
    // Clearing the lowest set bit leaves 0 for a power of two: 256 & 255 is 0, but 300 & 299 is
    // 296.
    EXPECT_EQ(w & (w - 1), 0);
    EXPECT_EQ(h & (h - 1), 0);
    EXPECT_LE(w, 1024);
    const orvix::Glyph* m = font->getGlyph(base, L'M');
    ASSERT_NE(m, nullptr);
    EXPECT_GT(m->width, 0);
    EXPECT_FLOAT_EQ(m->texRight - m->texLeft, m->width / float(w));
    EXPECT_FLOAT_EQ(m->texBottom - m->texTop, m->height / float(h));
    EXPECT_LE(m->texRight, 1.0f);
    EXPECT_LE(m->texBottom, 1.0f);
}

TEST_F(ImageFontTest, GlyphsAreSnappedWhileThePenKeepsItsFraction)
{
    const orvix::Glyph* a = font->getGlyph(base, L'a');
    const orvix::Glyph* v = font->getGlyph(base, L'v');
    ASSERT_TRUE(a && v);
    driver->calls.clear();
    // With 0.5001 added, 10.4 floors to 10 and 10.6 to 11, so both rounding directions are
    // covered.
    for (float x : {10.4f, 10.6f}) {
        driver->calls.clear();
        g->drawText(L"av", x, 0.0f);
        const auto r = regions();
        ASSERT_EQ(r.size(), 2u);
        float gx = 0, gy = 0;
        std::sscanf(r[0].c_str(), "drawImageRegion %f %f", &gx, &gy);
        EXPECT_FLOAT_EQ(gx, std::floor(x + 0.5001f) + a->offsetX) << x;
        EXPECT_FLOAT_EQ(gy, a->offsetY);
        std::sscanf(r[1].c_str(), "drawImageRegion %f", &gx);
        // The second glyph is placed from the unrounded pen. With an advance of 8.3, 10.4 gives
        // int(19.2001) = 19, where starting from the snapped 10 would give 18.
        EXPECT_FLOAT_EQ(gx, float(int(x + a->advance + 0.5001f)) + v->offsetX) << x;
    }
    // The record is cleared in each pass, so this counts the last draw only: one transform for
    // both glyphs.
    EXPECT_EQ(driver->callsStarting("setTransform").size(), 1u);
    EXPECT_TRUE(driver->callsStarting("flush").empty());
}

TEST_F(ImageFontTest, CharactersWithoutGlyphAreSkipped)
{
    // A private-use character and one beyond every page of the face.
    g->drawText(std::wstring{wchar_t(0xE000), wchar_t(0x10FFFD)}, 0.0f, 0.0f);
    EXPECT_TRUE(regions().empty());
    EXPECT_EQ(font->textWidth(base, std::wstring{wchar_t(0xE000), L'a', wchar_t(0x10FFFD)}),
              int(font->getGlyph(base, L'a')->advance));
}

TEST_F(ImageFontTest, TextWidthSumsTruncatedAdvances)
{
    // Each advance is truncated before summing: three of 8.6 would give 24, not 25.
    int expected = 0;
    for (wchar_t c : std::wstring(L"Width 1.5"))
        expected += int(font->getGlyph(base, c)->advance);
    EXPECT_EQ(font->textWidth(base, L"Width 1.5"), expected);
    EXPECT_EQ(font->textWidth(base, L""), 0);
    EXPECT_EQ(font->measure(base, L"a\nb"),
              (orvix::Vec2<float>{float(font->textWidth(base, L"a\nb")), float(font->lineHeight())}));
}

TEST_F(ImageFontTest, LayoutWrapsGreedilyAtSpaces)
{
    const int lh = font->lineHeight();
    const int twoWords = font->textWidth(base, L"alpha beta");
    std::vector<std::wstring> lines;
    auto size = font->layout_lines(base, L"alpha beta gamma", twoWords, lines);
    EXPECT_EQ(lines, (std::vector<std::wstring>{L"alpha beta", L"gamma"}));
    // Lines are 2 pixels apart, so n lines take n * lh + (n - 1) * 2, here 2 * 21 + 2 = 44. The
    // limit equals the width of the first two words, so an exact fit stays on one line.
    EXPECT_EQ(size, (orvix::Vec2<float>{float(twoWords), float(2 * lh + 2)}));

    struct Case {
        std::wstring text;
        int width;
        std::vector<std::wstring> lines;
    };
    const Case cases[] = {
        {L"alpha beta gamma", 1, {L"alpha", L"beta", L"gamma"}}, // narrower than every word
        {L"alpha  beta", 1000, {L"alpha beta"}},                 // runs of spaces collapse
        {L" alpha beta", 1000, {L"alpha beta"}},                 // leading space: empty first word
        {L"alpha beta\ngamma", 1000, {L"alpha beta", L"gamma"}}, // newline inside a later word breaks
        {L"", 100, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(font->wrap_words(base, c.text, c.width), c.lines) << std::string(c.text.begin(), c.text.end());

    // A positive width replaces the old contents. With no lines the height formula gives 0 * 21 -
    // 2 = -2.
    lines = {L"stale"};
    EXPECT_EQ(font->layout_lines(base, L"", 100, lines), (orvix::Vec2<float>{0, -2}));
    EXPECT_TRUE(lines.empty());
    // A width of 0 reports the height of one line and leaves the caller's vector untouched.
    lines = {L"kept"};
    EXPECT_EQ(font->layout_lines(base, L"", 0, lines), (orvix::Vec2<float>{0, float(lh)}));
    EXPECT_EQ(lines, (std::vector<std::wstring>{L"kept"}));
}

TEST(SplitTest, PiecesAsGetlineReturnsThem)
{
    // Empty pieces at the start or in the middle are kept, but a closing delimiter opens no
    // further piece.
    const std::pair<std::wstring, std::deque<std::wstring>> cases[] = {
        {L"", {}}, {L"a", {L"a"}}, {L"a,", {L"a"}}, {L"a,,b", {L"a", L"", L"b"}}, {L",a", {L"", L"a"}}, {L",", {L""}},
    };
    for (const auto& [text, pieces] : cases)
        EXPECT_EQ(orvix::split(text, L','), pieces);
}

} // namespace
