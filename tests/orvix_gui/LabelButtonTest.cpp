/*
 * Checks labels, buttons, panels and canvases by the primitives they hand to a recording driver
 * and by the events they raise. Expected text sizes are measured with the font the label draws
 * with, so they follow the theme instead of being fixed numbers. Painting also lays out autosized
 * labels, which is why some tests paint again before counting glyphs. The button tests share a
 * fixture that counts presses and starts with the pointer away from the button.
 */
#include "GuiFixture.h"

#include "orvix_gui/Button.h"
#include "orvix_gui/Canvas.h"
#include "orvix_gui/Label.h"
#include "orvix_gui/Panel.h"

#include <gtest/gtest.h>

using namespace orvix;
using guitest::GuiEnv;

namespace {

int text_width(GuiEnv& env, ImageFont* font, const std::wstring& text)
{
    return font->textWidth(env.graphics->driver(), text);
}

} // namespace

TEST(LabelTest, SingleLineIsCutToTheWidthOrSizesItself)
{
    GuiEnv env;
    const std::wstring text = L"A rather long caption";
    auto label = create_control<Label>(env.gui.get(), 0, 0, 60, 20, text);
    ImageFont* font = label->style()->font;
    ASSERT_NE(font, nullptr);
    env.paint();
    const int drawn = env.driver->glyphs();
    EXPECT_GT(drawn, 0);
    EXPECT_LT(drawn, static_cast<int>(text.size()));
    // The cut is as late as it can be: the drawn prefix fits into 60 pixels and one more character
    // would not. Only the drawing is cut, text() stays whole.
    EXPECT_LE(text_width(env, font, text.substr(0, static_cast<size_t>(drawn))), 60);
    EXPECT_GT(text_width(env, font, text.substr(0, static_cast<size_t>(drawn) + 1)), 60);
    EXPECT_EQ(label->text(), text);

    label->set_autosize(true);
    env.paint();
    // Autosizing a single line changes the width only; the height stays at the 20 given at
    // creation.
    EXPECT_EQ(label->size(), (Vec2<int>{text_width(env, font, text) + 2, 20}));
    env.paint(); // the frame that sized the label drew within its former bounds
    EXPECT_EQ(env.driver->glyphs(), static_cast<int>(text.size()));
}

TEST(LabelTest, SplitLinesSizeTheBlock)
{
    GuiEnv env;
    // The final newline opens no third line: the expected height below counts two lines, and the
    // six glyphs are the letters alone.
    auto label = create_control<Label>(env.gui.get(), 0, 0, 10, 10, std::wstring(L"one\ntwo\n"));
    label->multiline = true;
    label->split_lines = true;
    label->set_autosize(true);
    env.paint();
    ImageFont* font = label->style()->font;
    const Insets in = label->style()->insets();
    const int w = std::max(text_width(env, font, L"one"), text_width(env, font, L"two"));
    // The fraction is dropped once, from the sum, not per line. With a line height of 15 the block
    // is 33 high, where cutting each 16.5 first would give 32.
    const int h = static_cast<int>(2 * (font->lineHeight() * 1.1f));
    // Left and top insets count outwards as negative numbers, so subtracting them adds their
    // width. Insets of {-2, -2, 2, 2} make the label 4 pixels wider and higher than its text.
    EXPECT_EQ(label->size(), (Vec2<int>{w + in.x2 - in.x1, h + in.y2 - in.y1}));
    env.paint(); // the frame that sized the label drew within its former bounds
    EXPECT_EQ(env.driver->glyphs(), 6);
}

TEST(LabelTest, DisabledParentHalvesTheTextAlpha)
{
    GuiEnv env;
    auto parent = create_control<Control>(env.gui.get(), 0, 0, 100, 100, std::wstring());
    auto label = create_control<Label>(env.gui.get(), 0, 0, 80, 20, std::wstring(L"x"), parent);
    // Only the parent is disabled, so the label has to take the state from it. Half of 255 is
    // 127.5, hence the tolerance of 1 below.
    parent->set_enabled(false);
    env.paint();
    ASSERT_EQ(env.driver->glyphs(), 1);
    for (const auto& op : env.driver->ops) {
        if (op.kind == guitest::DrawOp::Region) {
            EXPECT_NEAR(op.color.a, 127, 1);
        }
    }
}

TEST(LabelTest, StyleWithoutFontDrawsWithTheDefaultFont)
{
    GuiEnv env(std::string("{}")); // no "label" or "button" style at all
    auto label = create_control<Label>(env.gui.get(), 0, 0, 100, 20, std::wstring(L"abc"));
    auto button = create_control<Button>(env.gui.get(), 0, 30, 100, 20, std::wstring(L"de"));
    // Without this check the test could pass on a font from the style and never reach the
    // fallback.
    ASSERT_EQ(label->style()->font, nullptr);
    EXPECT_NO_THROW(env.paint());
    EXPECT_EQ(env.driver->glyphs(), 5);
}

TEST(LabelTest, DraggableLabelFollowsThePointer)
{
    GuiEnv env;
    auto label = create_control<Label>(env.gui.get(), 20, 20, 60, 20, std::wstring(L"drag"));
    label->draggable = true;
    std::vector<std::string> events;
    label->on_drag_start.push_back([&](auto, const auto&) { events.push_back("start"); });
    label->on_drag.push_back([&](auto, const auto&) { events.push_back("drag"); });
    label->on_drag_end.push_back([&](auto, const auto&) { events.push_back("end"); });
    env.move(30, 25);
    env.press();
    env.move(40, 28);
    // The pointer went 10 right and 3 down, and so did the label, from (20, 20). The position
    // moves once, although the drag handlers run four times.
    EXPECT_EQ(label->position(), (Vec2<int>{30, 23}));
    env.release();
    // The pressed control and the hovered one each get the move: two messages, each stepping x and y.
    EXPECT_EQ(events, (std::vector<std::string>{"start", "drag", "drag", "drag", "drag", "end"}));
}

struct ButtonFixture : testing::Test {
    GuiEnv env;
    std::shared_ptr<Button> button = create_control<Button>(env.gui.get(), 10, 10, 80, 30, std::wstring(L"OK"));
    int pressed = 0;
    void SetUp() override
    {
        button->on_pressed.push_back([this](auto, const auto&) { ++pressed; });
        env.move(300, 300);
    }
};

TEST_F(ButtonFixture, MouseStatesFollowThePointerAndPressFiresOnRelease)
{
    env.move(20, 20);
    EXPECT_EQ(button->state(), "hover");
    env.press();
    EXPECT_EQ(button->state(), "down");
    env.release();
    EXPECT_EQ(button->state(), "hover");
    EXPECT_EQ(pressed, 1);

    env.press();
    env.move(200, 200); // dragged off with the button held
    // Leaving with the button held drops the state to hover, not to active. Only the release ends
    // the press, and outside the button it does not count as one.
    EXPECT_EQ(button->state(), "hover");
    env.release();
    EXPECT_EQ(button->state(), "active");
    EXPECT_EQ(pressed, 1);
}

TEST_F(ButtonFixture, ToggleFlipsAndDrawsWithTheDownStyle)
{
    button->set_toggle(true);
    env.click(20, 20);
    EXPECT_TRUE(button->checked());
    // With the pointer gone the hover style cannot be the one drawn, so the down colour must come
    // from the checked state.
    env.move(300, 300);
    env.paint();
    const Color down = button->style()->get_state("down")->skinColor;
    EXPECT_FALSE(env.driver->fills_of(down).empty());
    env.click(20, 20);
    EXPECT_FALSE(button->checked());
}

TEST_F(ButtonFixture, EnterPressesOnceWithoutKeyEvents)
{
    guitest::EventLog log;
    log.attach(*button);
    button->set_focused(true);
    env.input.down[KEY_ENTER] = true;
    env.frame();
    EXPECT_EQ(button->state(), "down");
    env.input.down[KEY_ENTER] = false;
    env.input.hits[KEY_ENTER] = 1;
    env.frame();
    // The second frame carries both the key going up and a hit, and still gives one press.
    EXPECT_EQ(pressed, 1);
    EXPECT_EQ(button->state(), "active");
    // The button keeps Enter's key_down and key_hit from the handlers, while key_up does reach
    // them.
    EXPECT_EQ(log.events, (std::vector<std::string>{"focus_in", "key_up28"}));
}

TEST_F(ButtonFixture, MaximumSizeLimitsOnlyPositiveComponents)
{
    button->set_max_size(100, 0);
    // A maximum of 0 means no limit: the width is cut from 250 to 100, the height stays 400.
    button->set_size({250, 400});
    EXPECT_EQ(button->size(), (Vec2<int>{100, 400}));
}

TEST(PanelTest, NamesCountPerClassAndPaintEventsRaiseWithoutColours)
{
    GuiEnv env(std::string(R"({"styles": {"panel": {}}})"));
    auto a = create_control<Panel>(env.gui.get(), 0, 0, 10, 10, std::wstring());
    auto b = create_control<Panel>(env.gui.get(), 0, 0, 10, 10, std::wstring());
    // The number is read from the first panel, not assumed, because panels made earlier in the
    // same process may have moved the counter on. "Panel" takes up the first five characters.
    const int n = std::stoi(a->name().substr(5));
    EXPECT_EQ(a->name().substr(0, 5), L"Panel");
    EXPECT_EQ(b->name(), L"Panel" + std::to_wstring(n + 1));

    auto style = std::make_shared<Style>();
    style->borderColor.a = style->backgroundColor.a = style->skinColor.a = 0;
    a->set_style(style);
    int paints = 0;
    a->on_paint.push_back([&](auto, const auto&) { ++paints; });
    // Hidden, so that b's own theme style can add no fills to the empty list expected below.
    b->set_visible(false);
    env.paint();
    EXPECT_EQ(paints, 1);
    EXPECT_TRUE(env.driver->fills().empty());
    EXPECT_EQ(a->draw_rect(), (Rect{0, 0, 10, 10}));
}

TEST(CanvasTest, CallbackFindsTheStateReset)
{
    GuiEnv env;
    auto canvas = create_control<Canvas>(env.gui.get(), 0, 0, 50, 50, std::wstring());
    std::vector<Color> seen;
    canvas->on_draw = [&](Graphics* g) {
        seen.push_back(g->color());
        g->setColorRGB(10, 20, 30);
        g->setAlpha(0.2f);
        g->setBlendMode(0);
    };
    int paints = 0;
    canvas->on_paint.push_back([&](auto, const auto&) { ++paints; });
    env.paint();
    env.paint();
    ASSERT_EQ(seen.size(), 2u);
    // Only the second call follows a callback that left its own colour and alpha behind, so this
    // is the one that proves the reset.
    EXPECT_EQ(seen[1], (Color{255, 255, 255, 255}));
    // The blend mode set by the callback is still in force here: it is not put back after the
    // paint.
    EXPECT_EQ(env.graphics->blendMode(), 0);
    EXPECT_EQ(paints, 2);
    EXPECT_EQ(canvas->name().substr(0, 6), L"Canvas");
}
