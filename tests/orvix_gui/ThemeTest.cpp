/*
 * Checks how styles copy their states and draw themselves, and how a theme file becomes the
 * colours, fonts and styles a gui looks up. Drawing is judged by the fills a recording driver
 * collected. Theme tests write JSON text to a temporary resource folder and construct a gui over
 * it; the theme is read right there, so results and errors show without a single frame. Broken
 * themes run through one parameterised test, each with a piece of text its error must contain.
 */
#include "GuiFixture.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace orvix;
using guitest::GuiEnv;

namespace {

// The arguments are pasted in as raw JSON objects without a check, so a test can pass malformed
// entries on purpose.
std::string theme_with(const std::string& colors, const std::string& styles, const std::string& fonts = "{}")
{
    return R"({"fonts": )" + fonts + R"(, "colors": )" + colors + R"(, "styles": )" + styles + "}";
}

} // namespace

TEST(StyleTest, MissingStateIsACopyNamedAfterTheStyleAndStays)
{
    auto s = std::make_shared<Style>();
    s->name = "button";
    s->skinColor = {1, 2, 3, 255};
    s->padding = {-2, -2, 2, 2};
    s->set_state("hover", std::make_shared<Style>());

    // Asking for a missing state creates and stores it, so get_state changes the style. Later
    // calls return the same object, as the end of the test checks.
    auto pressed = s->get_state("pressed");
    EXPECT_EQ(pressed->name, "button_");
    EXPECT_EQ(pressed->skinColor, (Color{1, 2, 3, 255}));
    EXPECT_EQ(pressed->padding, (Insets{-2, -2, 2, 2}));
    EXPECT_TRUE(pressed->has_state("hover")); // the copy takes the style's own states along
    // The nested states are copied too, not shared, so changing the copy's hover leaves the
    // original's alone.
    EXPECT_NE(pressed->states["hover"], s->states["hover"]);
    EXPECT_EQ(s->get_state("pressed"), pressed);
    EXPECT_TRUE(s->has_state("pressed"));
}

TEST(StyleTest, DrawPaintsRingsAsBarsThatMeetWithoutOverlap)
{
    GuiEnv env;
    Style s;
    // Left and top widths are written as negative numbers, right and bottom as positive ones: this
    // ring is 2, 3, 4 and 5 pixels wide.
    s.border = {-2, -3, 4, 5};
    s.borderColor = {200, 0, 0, 255};
    s.backgroundColor = {0, 200, 0, 128};
    s.skinColor = {0, 0, 200, 255};
    s.padding = {-1, -1, 1, 1};
    env.driver->ops.clear();
    // The two points are opposite corners, not a position and a size, so the box is 100 by 50.
    s.draw(*env.graphics, {10, 20}, {110, 70}, 1.0f);

    auto border = env.driver->fills_of({200, 0, 0, 255});
    ASSERT_EQ(border.size(), 4u);
    // W = 100, H = 50, l = 2, t = 3, r = 4, b = 5
    EXPECT_EQ(border[0].target(), (Rect{10, 20, 12, 65}));   // left
    EXPECT_EQ(border[1].target(), (Rect{12, 20, 110, 23}));  // top
    EXPECT_EQ(border[2].target(), (Rect{106, 23, 110, 70})); // right
    EXPECT_EQ(border[3].target(), (Rect{10, 65, 106, 70}));  // bottom
    // Every pixel of the ring is covered exactly once: total bar area equals ring area.
    int area = 0;
    for (auto& b : border)
        area += (b.target().x2 - b.target().x1) * (b.target().y2 - b.target().y1);
    // The hole inside the ring is 100 - 2 - 4 = 94 by 50 - 3 - 5 = 42, which leaves 5000 - 3948 =
    // 1052 pixels. The bars add up to the same: 90 + 294 + 188 + 480. An overlap at a corner would
    // make the sum larger.
    EXPECT_EQ(area, 100 * 50 - 94 * 42);

    // The colour asked for has alpha 255 while the bars were drawn with about 128: fills_of
    // compares red, green and blue only.
    auto padding = env.driver->fills_of({0, 200, 0, 255});
    ASSERT_EQ(padding.size(), 4u);
    EXPECT_NEAR(padding[0].color.a, 128, 1); // alpha = a * opacity / 255
    auto skin = env.driver->fills_of({0, 0, 200, 255});
    ASSERT_EQ(skin.size(), 1u);
    // The border leaves {12, 23, 106, 65}, and one pixel of padding on each side leaves this for
    // the skin.
    EXPECT_EQ(skin[0].target(), (Rect{13, 24, 105, 64}));
}

TEST(StyleTest, DrawSkipsZeroBorderAndTransparentColours)
{
    GuiEnv env;
    Style s;
    s.borderColor = {255, 0, 0, 255}; // opaque, but the border ring is empty
    s.backgroundColor = {0, 255, 0, 255};
    s.skinColor = {0, 0, 255, 0};
    env.driver->ops.clear();
    s.draw(*env.graphics, {0, 0}, {10, 10}, 1.0f);
    EXPECT_TRUE(env.driver->fills_of({255, 0, 0, 255}).empty());
    EXPECT_EQ(env.driver->fills_of({0, 255, 0, 255}).size(), 4u); // zero padding still issues four empty bars
    EXPECT_TRUE(env.driver->fills_of({0, 0, 255, 255}).empty());

    // Padding bars depend on the background's alpha, not on their width, so making it transparent
    // removes the four empty bars as well.
    s.backgroundColor.a = 0;
    env.driver->ops.clear();
    s.draw(*env.graphics, {0, 0}, {10, 10}, 1.0f);
    EXPECT_TRUE(env.driver->fills().empty());
}

TEST(ThemeTest, RepositoryThemeDefinesEveryStyleTheControlsAskFor)
{
    GuiEnv env;
    for (const char* name : {"label", "button", "panel", "accordion", "accordionPage", "accordionHeader",
                             "accordionContent", "toolBar", "ribbonGroup", "toolButton", "splitContainer", "splitter",
                             "verticalScrollBar", "listBox", "listItem", "comboKnob"}) {
        SCOPED_TRACE(name);
        // An unknown name yields a default style, not null, so only the name shows that the theme
        // really defines it.
        EXPECT_EQ(env.gui->get_style(name)->name, name);
    }
    EXPECT_NE(env.gui->get_style("button")->font, nullptr);
    EXPECT_EQ(env.gui->get_color("accent"), (Color{0x00, 0x7a, 0xcc, 255}));
    // The live view's zoom indicator and messages are framed in the colour of a selected view.
    EXPECT_EQ(env.gui->get_color("selected"), (Color{0x00, 0x7a, 0xcc, 255}));
    EXPECT_NE(env.gui->get_font("default"), nullptr);
    EXPECT_NE(env.gui->default_font(), nullptr);
}

TEST(ThemeTest, ColoursStylesStatesAndFontsAreRead)
{
    GuiEnv env(
        theme_with(R"({"accent": "0078d7", "selection": "accent", "plain": "12345", "long": "ff800080"})",
                   R"({"box": {"textcolor": "000000", "padding": [1, 2, 3, 4, 5], "font": "big",
                                      "border": [-2, -2, 2, 2],
                                      "states": {"hover": {"backgroundColor": "ff0000",
                                                           "states": {"deep": {"skinColor": "selection"}}}}},
                              "files": {"font": "arial.ttf"}})",
                   R"({"big": {"file": "arial.ttf", "size": 20.7}, "flag": {"file": "arial.ttf", "size": true}})"));
    auto& g = *env.gui;
    EXPECT_EQ(g.get_color("selection"), (Color{0x00, 0x78, 0xd7, 255}));
    // Digits are taken in pairs from the left, so the last 5 of "12345" stands alone and becomes
    // 0x05.
    EXPECT_EQ(g.get_color("plain"), (Color{0x12, 0x34, 0x05, 255}));
    // The fourth pair of an eight-digit colour is dropped and the result is opaque, so "80" does
    // not become the alpha.
    EXPECT_EQ(g.get_color("long"), (Color{0xff, 0x80, 0x00, 255}));

    auto box = g.get_style("box");
    // Values after the fourth are ignored; fewer than four are an error, as the table of broken
    // themes shows.
    EXPECT_EQ(box->padding, (Insets{1, 2, 3, 4}));
    EXPECT_EQ(box->textcolor, (Color{0, 0, 0, 255}));
    EXPECT_EQ(box->font, g.get_font("big"));
    // States are read before "textcolor": the state keeps the default white text, but has the earlier keys.
    auto hover = box->get_state("hover");
    // The JSON library walks an object's keys in sorted order, not as written: border, font,
    // padding, states, textcolor. That is why textcolor comes too late for the state although it
    // stands first in the text.
    EXPECT_EQ(hover->backgroundColor, (Color{255, 0, 0, 255}));
    EXPECT_EQ(hover->textcolor, (Color{255, 255, 255, 255}));
    EXPECT_EQ(hover->border, (Insets{-2, -2, 2, 2}));
    EXPECT_EQ(hover->get_state("deep")->skinColor, g.get_color("accent"));

    // A font named by file is loaded at size 12 and registered under the file name.
    EXPECT_NE(g.get_font("arial.ttf"), nullptr);
    EXPECT_EQ(g.get_style("files")->font, g.get_font("arial.ttf"));
    EXPECT_EQ(g.get_font("arial.ttf")->lineHeight(), env.graphics->getFont("arial.ttf", 12)->lineHeight());
    // The size 20.7 is cut to 20, and true counts as 1 in the next check. Comparing pointers works
    // because getFont returns the same font for the same file and size.
    EXPECT_EQ(g.get_font("big"), env.graphics->getFont("arial.ttf", 20));
    EXPECT_EQ(g.get_font("flag"), env.graphics->getFont("arial.ttf", 1));
}

TEST(ThemeTest, LookupsOfUnknownNamesFallBack)
{
    GuiEnv env(std::string("{}"));
    auto a = env.gui->get_style("nothing");
    auto b = env.gui->get_style("nothing");
    EXPECT_NE(a, b); // a fresh default every time, never stored
    EXPECT_EQ(a->font, nullptr);
    EXPECT_EQ(env.gui->get_color("nothing"), (Color{255, 255, 255, 255}));
    EXPECT_EQ(env.gui->get_font("nothing"), nullptr);
}

// One broken theme. The what text also becomes part of the test's name, so it must stay unique
// after every character that is not a letter or digit has turned into an underscore.
struct BrokenTheme {
    const char* what;
    std::string theme;
    const char* message; // part of what() of the error
};

class BrokenThemeTest : public testing::TestWithParam<BrokenTheme> {};

TEST_P(BrokenThemeTest, ConstructionFailsWithTheReadersError)
{
    const auto& p = GetParam();
    testsupport::TempDir dir;
    GuiEnv::write_resources(dir.path(), p.theme);
    auto driver = std::make_shared<guitest::RecordingDriver>();
    // The parts are built by hand because GuiEnv constructs its gui itself, and here only that
    // step may throw inside the try block.
    Graphics graphics(driver, std::make_shared<guitest::FakeContext>(100, 100));
    guitest::FakeInput input;
    try {
        gui g(&graphics, &input);
        FAIL() << "no error for " << p.what;
    } catch (const std::exception& e) {
        // Searching for a part of the text leaves room for whatever the JSON library puts around
        // its messages.
        EXPECT_NE(std::string(e.what()).find(p.message), std::string::npos) << e.what();
    }
}

// Two cases need a second look. "fff" is too short for a colour, although five digits pass. In
// "later colour named", a is read before b is known, so the name b is taken for digits and
// rejected.
INSTANTIATE_TEST_SUITE_P(
    Themes, BrokenThemeTest,
    testing::Values(
        BrokenTheme{"empty file", "", "parse error"}, BrokenTheme{"comment", "// no comments\n{}", "parse error"},
        BrokenTheme{"short padding", theme_with("{}", R"({"s": {"padding": [1, 2, 3]}})"), "Invalid padding value."},
        BrokenTheme{"short margin", theme_with("{}", R"({"s": {"margin": []}})"), "Invalid margin value."},
        BrokenTheme{"padding not an array", theme_with("{}", R"({"s": {"padding": 4}})"),
                    "type must be array, but is number"},
        BrokenTheme{"hash colour", theme_with(R"({"c": "#ff8000"})", "{}"), "invalid stol argument"},
        BrokenTheme{"three digits", theme_with(R"({"c": "fff"})", "{}"), "Invalid color value."},
        BrokenTheme{"later colour named", theme_with(R"({"a": "b", "b": "ff0000"})", "{}"), "Invalid color value."},
        BrokenTheme{"colour not text", theme_with(R"({"c": 5})", "{}"), "type must be string, but is number"},
        BrokenTheme{"font size text", theme_with("{}", "{}", R"({"f": {"file": "arial.ttf", "size": "x"}})"),
                    "type must be number, but is string"},
        BrokenTheme{"font entry not object", theme_with("{}", "{}", R"({"f": 3})"),
                    "cannot use operator[] with a string argument with number"},
        BrokenTheme{"missing font file", theme_with("{}", "{}", R"({"f": {"file": "none.ttf", "size": 10}})"),
                    "none.ttf"},
        BrokenTheme{"style not object", theme_with("{}", R"({"s": [1, 2]})"),
                    "cannot use key() for non-object iterators"},
        BrokenTheme{"top level array", "[]", "cannot use operator[] with a string argument with array"}),
    [](const testing::TestParamInfo<BrokenTheme>& info) {
        // GoogleTest accepts only letters, digits and underscores in these names: "empty file"
        // becomes "empty_file". The cast is needed because isalnum is undefined for negative char
        // values.
        std::string n = info.param.what;
        for (auto& c : n)
            if (!isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return n;
    });

TEST(ThemeTest, MissingThemeFileIsAParseError)
{
    testsupport::TempDir dir;
    GuiEnv::write_resources(dir.path(), std::string("{}"));
    // Only the theme is removed, after a complete folder was written, so nothing else can cause
    // the error. A missing file then fails like an empty one.
    std::filesystem::remove(dir.path() / "windows10.json");
    Graphics graphics(std::make_shared<guitest::RecordingDriver>(), std::make_shared<guitest::FakeContext>(10, 10));
    guitest::FakeInput input;
    EXPECT_THROW(gui g(&graphics, &input), nlohmann::json::parse_error);
}
