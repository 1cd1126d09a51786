/*
 * Drives lists, scroll bars and containers with simulated mouse and key input and checks their
 * geometry, state and events. Every test works on a GuiEnv with the same plain theme, so that
 * expected positions can be calculated by hand. Painting goes to a driver that records its
 * operations, and the theme's distinct colours tell which part a recorded fill belongs to. Input
 * and posted messages take effect when the environment runs them, after which the tests read the
 * controls back.
 */
#include "GuiFixture.h"

#include "orvix_gui/Accordion.h"
#include "orvix_gui/Combobox.h"
#include "orvix_gui/ListBox.h"
#include "orvix_gui/RibbonGroup.h"
#include "orvix_gui/RibbonTab.h"
#include "orvix_gui/SplitContainer.h"
#include "orvix_gui/TabControl.h"
#include "orvix_gui/ToolButton.h"
#include "orvix_gui/ToolButtonList.h"
#include "orvix_gui/ToolSeperator.h"
#include "orvix_gui/VerticalScrollBar.h"

#include <gtest/gtest.h>

using namespace orvix;
using guitest::DrawOp;
using guitest::GuiEnv;

namespace {

// Styles without rings, so that geometry is easy to state; colours pick out the parts in the recording.
const char* plain_theme = R"({
  "fonts": {"f": {"file": "arial.ttf", "size": 14}},
  "styles": {
    "verticalScrollBar": {"skinColor": "101010", "states": {
        "fader": {"skinColor": "202020", "states": {"down": {"skinColor": "212121"}}},
        "button": {"skinColor": "303030"}, "arrow": {"skinColor": "404040"}}},
    "listBox": {"skinColor": "505050"},
    "listItem": {"font": "f", "skinColor": "606060", "states": {"selected": {"skinColor": "707070"}}},
    "toolBar": {"padding": [-2, -2, 2, 2]},
    "toolButton": {"font": "f"}
  }})";

// Counts how often an event is raised. The handler keeps a pointer to this object, so the counter
// has to stay in place for as long as the control may raise the event.
struct Counter {
    int n = 0;
    EventHandler<event_args> handler()
    {
        return [this](std::shared_ptr<IControl>, const event_args&) { ++n; };
    }
};

} // namespace

TEST(ScrollBarTest, ValueAndRangeRaiseChangesAsDocumented)
{
    // The braces matter: with parentheses this line would declare a function that takes a string.
    GuiEnv env{std::string(plain_theme)};
    auto sb = create_control<VerticalScrollBar>(env.gui.get(), 0, 0, 20, 100, std::wstring());
    Counter changed;
    sb->on_value_changed.push_back(changed.handler());
    EXPECT_EQ(sb->value(), 5);
    EXPECT_EQ(sb->maximum(), 10);
    // Setting the current value again raises nothing.
    sb->set_value(5);
    EXPECT_EQ(changed.n, 0);
    sb->set_value(0);
    sb->set_value(-3); // differs from 0 before clamping: raised, value stays
    EXPECT_EQ(changed.n, 2);
    EXPECT_EQ(sb->value(), 0);
    sb->set_value(4);
    // The range shrinks to 0 and pulls the value from 4 to 0. That is event 4, after the one for
    // setting 4.
    sb->set_maximum(0);
    EXPECT_EQ(sb->value(), 0);
    EXPECT_EQ(changed.n, 4);
    sb->set_maximum(-5); // never below the minimum
    EXPECT_EQ(sb->maximum(), 0);
}

TEST(ScrollBarTest, FaderSitsProportionallyInTheTrack)
{
    GuiEnv env{std::string(plain_theme)};
    auto sb = create_control<VerticalScrollBar>(env.gui.get(), 0, 10, 20, 100, std::wstring());
    // Paints and returns the top edge of the latest fill in the fader's colour, or -1 if the fader
    // was not drawn.
    auto fader_top = [&] {
        env.paint();
        auto f = env.driver->fills_of({0x20, 0x20, 0x20, 255});
        return f.empty() ? -1 : f.back().target().y1;
    };
    // The bar starts at 10 and its up button takes 18. The 30 pixel fader has 34 pixels of play,
    // and value 5 of 10 puts it halfway, at 17.
    EXPECT_EQ(fader_top(), 10 + 18 + 17); // (100 - 36 - 30) * 0.5
    sb->set_maximum(0);
    EXPECT_EQ(fader_top(), 10 + 18); // empty range: right under the up button
}

TEST(ScrollBarTest, ArrowsAndTrackClicksSetTheValue)
{
    GuiEnv env{std::string(plain_theme)};
    auto sb = create_control<VerticalScrollBar>(env.gui.get(), 0, 0, 20, 138, std::wstring());
    sb->set_value(5);
    env.click(10, 5); // up arrow
    EXPECT_EQ(sb->value(), 4);
    env.click(10, 130); // down arrow
    EXPECT_EQ(sb->value(), 5);
    env.click(10, 17); // top of the track
    EXPECT_EQ(sb->value(), 0);
    // Halfway down the track is 50 / 100 * 11 = 5.5, which is cut to 5.
    env.click(10, 17 + 50); // track of 100 pixels, 11 values
    EXPECT_EQ(sb->value(), 5);
    // 100 pixels into the track the same rule would give 11, so the result has to be held at the
    // maximum of 10.
    env.move(10, 117); // drag the fader to the end
    env.press();
    env.move(10, 118);
    EXPECT_EQ(sb->fader_state(), "down");
    EXPECT_EQ(sb->value(), 10);
    env.release();
}

TEST(ScrollBarTest, TinyTrackDoesNotDivideByZero)
{
    GuiEnv env{std::string(plain_theme)};
    // The track is 38 pixels shorter than the bar, 100 of 138 in the test above. A height of 38
    // therefore leaves a track of exactly zero, and 20 and 0 leave a negative one.
    for (int h : {38, 20, 0}) {
        auto sb = create_control<VerticalScrollBar>(env.gui.get(), 100, 0, 20, h, std::wstring());
        EXPECT_EQ(sb->value_at_pointer(sb->screen_position()), sb->minimum());
        sb->dispose();
    }
}

// A list of 100 x 100 with rows of 20, so five rows fill it exactly. env has to be declared before
// list, because members are created in order and the list needs the gui.
struct ListFixture : testing::Test {
    GuiEnv env{std::string(plain_theme)};
    std::shared_ptr<ListBox> list = create_control<ListBox>(env.gui.get(), 0, 0, 100, 100);
    Counter changed;
    void SetUp() override
    {
        list->set_item_height(20);
        list->on_selection_changed.push_back(changed.handler());
    }
    // Numbering restarts with each call, so a second fill() adds another "row0".
    void fill(int n)
    {
        for (int i = 0; i < n; ++i)
            list->add_item(L"row" + std::to_wstring(i));
    }
};

TEST_F(ListFixture, RowHeightComesFromTheFontAndInsets)
{
    auto fresh = create_control<ListBox>(env.gui.get(), 0, 0, 100, 100);
    ImageFont* font = env.gui->get_font("f");
    // The 3 pixels are added to the line height before the fraction is cut off.
    EXPECT_EQ(fresh->item_height(), static_cast<int>(font->lineHeight() + 3.0f));
}

TEST_F(ListFixture, ScrollBarAppearsOnlyWhenRowsOverflow)
{
    // Five rows need exactly 100 pixels and still fit. The sixth overflows by one row, which gives
    // a maximum of 1.
    fill(5);
    EXPECT_FALSE(list->scrollbar()->is_visible());
    fill(1);
    EXPECT_TRUE(list->scrollbar()->is_visible());
    EXPECT_EQ(list->scrollbar()->maximum(), 1);
}

TEST_F(ListFixture, ClicksAndKeysSelectWithinTheRows)
{
    fill(3);
    // 25 / 20 = 1, the second row.
    env.click(10, 25);
    EXPECT_EQ(list->selected_index(), 1);
    EXPECT_EQ(list->selected_text(), L"row1");
    // 90 / 20 = 4 lies past the three rows and is clamped to the last index, 2.
    env.click(10, 90); // below the last row
    EXPECT_EQ(list->selected_index(), 2);
    EXPECT_EQ(changed.n, 2);

    list->set_selected_index(0);
    // A posted message waits in the queue until process_messages() runs. The key asks for index
    // -1, which is clamped back to 0 but still raises the event.
    list->post_message(Message(message_type::key_hit, list, KEY_UP));
    env.gui->process_messages();
    EXPECT_EQ(list->selected_index(), 0);
    EXPECT_EQ(changed.n, 4); // -1 differs from 0 before clamping

    auto empty = create_control<ListBox>(env.gui.get(), 200, 0, 100, 100);
    // An empty list also reports index 0, so that index does not prove there is a row; the text
    // has to come back empty.
    empty->set_selected_index(7);
    EXPECT_EQ(empty->selected_index(), 0);
    EXPECT_EQ(empty->selected_text(), L"");
}

TEST_F(ListFixture, ZeroRowHeightIsRaisedToOnePixel)
{
    list->set_item_height(0);
    EXPECT_EQ(list->item_height(), 1);
    fill(3);
    // With rows of 1 pixel this is row 50, clamped to the last index, 2.
    env.click(10, 50);
    EXPECT_EQ(list->selected_index(), 2);
}

TEST_F(ListFixture, ImagesAreDrawnOnlyForRowsThatHaveOne)
{
    list->add_item(ListBox::Item{L"plain", nullptr});
    list->add_item(ListBox::Item{L"icon", env.driver->createImage(8, 8, RGB32, 3)});
    env.paint();
    int images = 0;
    for (const auto& op : env.driver->ops)
        images += op.kind == guitest::DrawOp::Image;
    EXPECT_EQ(images, 1);
}

TEST_F(ListFixture, WheelScrollsTheRows)
{
    fill(10);
    // The pointer has to be over the list before the wheel turns, so that the list gets the
    // message.
    env.move(10, 10);
    // A negative wheel value scrolls towards the end, here by one row.
    env.input.mouse.wheel = -1.0f;
    env.frame();
    EXPECT_EQ(list->scrollbar()->value(), 1);
    env.click(10, 5);
    EXPECT_EQ(list->selected_index(), 1); // the first visible row
}

TEST(ComboboxTest, ListFollowsTheRowsAndOpensOnTheRoot)
{
    GuiEnv env{std::string(plain_theme)};
    auto combo = create_control<Combobox>(env.gui.get(), 10, 10, 100, 40);
    // A height of 40 was asked for, but the combobox limits itself to 32.
    EXPECT_EQ(combo->size().y, 32);
    auto lb = combo->listbox();
    lb->set_item_height(20);
    std::vector<int> heights;
    for (int i = 0; i < 10; ++i) {
        combo->add_item(L"entry " + std::to_wstring(i));
        // One entry makes the list 22 pixels high and nine make it 9 * 22 = 198. The tenth adds
        // nothing, so from there on the list scrolls.
        heights.push_back(lb->size().y);
    }
    EXPECT_EQ(heights.front(), 22);
    EXPECT_EQ(heights[8], 198);
    EXPECT_EQ(heights[9], 198);
    EXPECT_EQ(combo->text(), L"");

    std::shared_ptr<IControl> dropped_sender;
    combo->on_drop_down.push_back([&](std::shared_ptr<IControl> s, const event_args&) { dropped_sender = s; });
    env.click(20, 20);
    EXPECT_TRUE(lb->is_visible());
    EXPECT_EQ(lb->parent(), env.gui->root());
    // Right below the combobox: 10 + 32 = 42.
    EXPECT_EQ(lb->position(), (Vec2<int>{10, 42}));
    // The event names the list box as its sender, not the combobox it was registered on.
    EXPECT_EQ(dropped_sender, lb);
    ImageFont* font = env.gui->default_font(); // the plain theme gives the list box no font
    EXPECT_EQ(combo->drop_width(), font->textWidth(env.graphics->driver(), L"entry 0") + 28);
    // The list is at least as wide as the combobox and grows when the text needs more.
    EXPECT_EQ(lb->size().x, std::max(100, combo->drop_width()));

    Counter chosen;
    combo->on_selection_changed.push_back(chosen.handler());
    // 45 pixels into the list is 45 / 20 = 2, the third row.
    env.click(20, 42 + 45); // third row
    EXPECT_EQ(combo->text(), L"entry 2");
    EXPECT_FALSE(lb->is_visible());
    EXPECT_EQ(chosen.n, 1);

    // The index is already 2, so no event follows. The call with 4 below changes it and updates
    // the text without opening the list.
    combo->set_selected_index(2);
    EXPECT_EQ(chosen.n, 1);
    combo->set_selected_index(4);
    EXPECT_EQ(combo->text(), L"entry 4");
    EXPECT_EQ(chosen.n, 2);
}

TEST(ComboboxTest, ClickingTheComboboxWhileOpenClosesIt)
{
    GuiEnv env{std::string(plain_theme)};
    auto combo = create_control<Combobox>(env.gui.get(), 10, 10, 100, 30);
    combo->add_item(L"a");
    env.click(20, 20);
    ASSERT_TRUE(combo->listbox()->is_visible());
    // The click falls on the combobox and not on the list. It must not close the list and open it
    // again in one go; the third click shows that opening still works afterwards.
    env.click(20, 20);
    EXPECT_FALSE(combo->listbox()->is_visible());
    env.click(20, 20);
    EXPECT_TRUE(combo->listbox()->is_visible());
}

TEST(ComboboxTest, OpenListOutlivesItsCombobox)
{
    GuiEnv env{std::string(plain_theme)};
    auto combo = create_control<Combobox>(env.gui.get(), 10, 10, 100, 30);
    combo->add_item(L"a");
    env.click(20, 20);
    auto lb = combo->listbox();
    ASSERT_TRUE(lb->is_visible());
    // Watches the combobox without keeping it alive. Three references have to go: the parent's,
    // the local one and the one the gui holds to the control under the pointer.
    std::weak_ptr<Combobox> gone = combo;
    combo->set_parent({});
    combo.reset();
    env.move(300, 300); // the gui lets go of the control it hovered
    ASSERT_TRUE(gone.expired());
    // Selecting a row normally reports back to the combobox, so this runs the handlers after their
    // owner is gone.
    lb->set_selected_index(0); // its handlers find no combobox: the list just closes
    EXPECT_FALSE(lb->is_visible());
}

TEST(AccordionTest, PagesStackToggleAndScroll)
{
    GuiEnv env{std::string(plain_theme)};
    auto acc = create_control<Accordion>(env.gui.get(), 0, 0, 200, 100, std::wstring());
    std::vector<std::shared_ptr<AccordionPage>> pages;
    for (int i = 0; i < 3; ++i) {
        // The last argument decides whether the page gets an arrow button; page 1 goes without
        // one. The 60 pixel child below gives every page its open height.
        pages.push_back(acc->add_page(L"page" + std::to_wstring(i), 20, i != 1));
        create_control<Control>(env.gui.get(), 0, 0, 50, 60, std::wstring(), pages.back()->content());
    }
    acc->update_layout();
    // Collapsed pages take up their 20 pixel label alone, so the third starts at 40.
    EXPECT_EQ(pages[2]->position().y, 40);
    EXPECT_FALSE(acc->scrollbar()->is_visible());
    auto exact = create_control<Accordion>(env.gui.get(), 300, 0, 100, 60, std::wstring());
    for (int i = 0; i < 3; ++i)
        exact->add_page(L"p", 20, false);
    EXPECT_FALSE(exact->scrollbar()->is_visible()); // stacked pages exactly as high as the accordion
    // A fourth label makes 80 pixels in 60. The scroll bar counts steps of 24, and (80 - 60 + 24)
    // / 24 = 1.
    exact->add_page(L"q", 20, false);
    EXPECT_TRUE(exact->scrollbar()->is_visible());
    EXPECT_EQ(exact->scrollbar()->maximum(), 1);
    EXPECT_EQ(pages[1]->button(), nullptr);

    env.click(100, 30); // label of page 1: opens it alone
    EXPECT_TRUE(pages[1]->is_expanded());
    // Page 1 now takes 20 for the label and 60 for its content, so page 2 starts at 100 and the
    // stack is 120 high.
    EXPECT_EQ(pages[2]->position().y, 20 + 80);
    EXPECT_TRUE(acc->scrollbar()->is_visible());
    EXPECT_EQ(acc->scrollbar()->maximum(), (120 - 100 + 24) / 24);

    env.click(100, 10); // label of page 0: page 1 closes
    EXPECT_TRUE(pages[0]->is_expanded());
    EXPECT_FALSE(pages[1]->is_expanded());
    env.click(100, 10); // its own label keeps it open
    EXPECT_TRUE(pages[0]->is_expanded());
    env.click(10, 10); // the arrow button toggles
    EXPECT_FALSE(pages[0]->is_expanded());

    // expand() called from code leaves other pages open, unlike a click on a label. The stack
    // grows to 80 + 80 + 20 = 180 pixels, enough to scroll.
    pages[0]->expand();
    pages[1]->expand();
    acc->update_layout();
    env.move(100, 50);
    env.input.mouse.wheel = -1.0f;
    env.frame();
    // One wheel step moves the content up by 24 pixels.
    EXPECT_EQ(acc->content()->position().y, -24);

    // A name that no page has is ignored.
    acc->remove_page(L"nothing");
    EXPECT_EQ(acc->pages().size(), 3u);
    acc->remove_page(L"page1");
    EXPECT_EQ(acc->pages().size(), 2u);
}

TEST(AccordionTest, CollapseClearAndPagesBesideTheScrollBar)
{
    GuiEnv env{std::string(plain_theme)};
    auto acc = create_control<Accordion>(env.gui.get(), 0, 0, 200, 50, std::wstring());
    auto one = acc->add_page(L"one", 20, true);
    EXPECT_EQ(one->size().x, 200); // made as wide as the content panel, then stretched with it by the layout
    create_control<Control>(env.gui.get(), 0, 0, 50, 60, std::wstring(), one->content());
    one->expand();
    one->collapse();
    EXPECT_EQ(one->content()->size().y, 0);
    // The layout restores the content's height even for a collapsed page. Whether a page is open
    // must therefore be read from its state or visibility, not from that height.
    acc->update_layout();
    EXPECT_EQ(one->content()->size().y, 60); // the children's height again, while hidden
    EXPECT_FALSE(one->content()->is_visible());

    acc->add_page(L"two", 20, false);
    acc->add_page(L"three", 20, false);
    ASSERT_TRUE(acc->scrollbar()->is_visible()); // 60 stacked pixels in 50
    // Taken before the next page is added, because the new page is fitted to the panel as it is
    // now, less the 20 pixels for the scroll bar.
    const Rect inner = acc->content()->client_rect();
    auto four = acc->add_page(L"four", 20, false);
    EXPECT_EQ(four->size().x, inner.x2 - inner.x1 - 20);

    const Vec2<int> last = acc->content()->size();
    // Removes the pages but does not lay out again, so the panel keeps its old size until
    // update_layout().
    acc->clear();
    EXPECT_TRUE(acc->pages().empty());
    EXPECT_TRUE(acc->content()->children().empty());
    EXPECT_EQ(acc->content()->size(), last); // until the next layout
    acc->update_layout();
    EXPECT_EQ(acc->content()->size(), (Vec2<int>{200, 0}));
    // Passed straight to the accordion instead of being posted, so that the handled flag can be
    // read afterwards.
    Message wheel(message_type::wheel_back, acc, MouseState{});
    acc->handle_message(wheel);
    EXPECT_FALSE(wheel.handled); // the scroll bar is hidden again
}

TEST(ToolbarTest, ItemsLineUpInsideThePadding)
{
    GuiEnv env{std::string(plain_theme)};
    auto bar = create_control<Toolbar>(env.gui.get(), 0, 0, 10, 40);
    auto open = std::make_shared<ToolButton>(env.gui.get(), L"Open");
    auto sep = std::make_shared<ToolSeperator>(env.gui.get());
    ImageFont* font = env.gui->get_font("f");
    // Until a bar takes it in, the button has its natural size: the text plus 32 wide and 128
    // high.
    EXPECT_EQ(open->size(), (Vec2<int>{font->textWidth(env.graphics->driver(), L"Open") + 32, 128}));
    bar->add_item(open);
    bar->add_item(sep);
    EXPECT_EQ(open->index(), 0);
    EXPECT_EQ(sep->index(), 1);
    // The theme's padding moves the items 2 pixels in from the left edge.
    EXPECT_EQ(open->position().x, 2);
    EXPECT_EQ(sep->position().x, 2 + open->size().x);
    // The bar gives up its requested width of 10 and fits its items: the button, 1 for the
    // separator and 2 of padding on either side.
    EXPECT_EQ(bar->size().x, open->size().x + 1 + 4);
    EXPECT_EQ(open->size().y, 36); // the bar's client height

    auto list = std::make_shared<ToolButtonList>(env.gui.get(), L"More");
    EXPECT_EQ(list->size().y, 128); // not limited like a combobox
    EXPECT_EQ(list->text(), L"More");
}

TEST(ToolbarTest, EmptyBarsAndRibbonGroupsInATab)
{
    GuiEnv env{std::string(plain_theme)};
    auto empty = create_control<Toolbar>(env.gui.get(), 0, 0, 10, 40);
    empty->update_layout();
    EXPECT_EQ(empty->size(), (Vec2<int>{4, 40})); // only the padding, height kept

    // Groups take the tool bar's insets into their first layout, then line up side by side in their tab.
    auto tab = create_control<RibbonTab>(env.gui.get(), 0, 0, 600, 140, std::wstring());
    auto first = create_control<RibbonGroup>(env.gui.get(), 0, 0, 10, 130, tab);
    auto second = create_control<RibbonGroup>(env.gui.get(), 0, 0, 10, 130, tab);
    tab->groups = {first, second};
    auto sep = std::make_shared<ToolSeperator>(env.gui.get());
    second->add_item(sep);
    // The first layout still uses the tool bar's insets, so the height is 130 - 4 = 126, while the
    // x position already follows the group's own style.
    EXPECT_EQ(sep->size().y, 126);
    EXPECT_EQ(sep->position().x, 0); // the group's own style has no padding
    EXPECT_EQ(second->size(), (Vec2<int>{1, 130}));
    // The first group is still empty and has its initial width of 10.
    EXPECT_EQ(second->position().x, 10);
    // With one separator the first group shrinks to a width of 1, and its neighbour in the tab
    // moves up to x = 1.
    first->add_item(std::make_shared<ToolSeperator>(env.gui.get()));
    EXPECT_EQ(first->position().x, 0);
    EXPECT_EQ(second->position().x, 1);

    auto lone = create_control<RibbonGroup>(env.gui.get(), 50, 7, 10, 130);
    lone->add_item(std::make_shared<ToolSeperator>(env.gui.get()));
    // Without a tab to line it up, a group stays where it was created.
    EXPECT_EQ(lone->position(), (Vec2<int>{50, 7}));
}

TEST(ToolbarTest, ToolButtonListTitleOverflowMovesLeft)
{
    GuiEnv env{std::string(plain_theme)};
    const std::wstring title = L"A rather long title";
    auto list = create_control<ToolButtonList>(env.gui.get(), title);
    ASSERT_TRUE(list->listbox()); // made by the creation sequence
    list->set_size({40, 128});
    env.paint();
    ImageFont* font = env.gui->get_font("f");
    const float tw = font->measure(env.graphics->driver(), title).x;
    // The title is centred first and then moved left by the width that does not fit. A title 100
    // pixels wide would start at 20 - 50 - 60 = -90.
    const int tx = static_cast<int>(40 / 2 - tw * 0.5f) - static_cast<int>(tw - 40);
    const DrawOp* last_glyph = nullptr;
    for (const auto& op : env.driver->ops)
        if (op.kind == DrawOp::Region)
            last_glyph = &op;
    // The glyphs left of the list's bounds are clipped away: the last one shows where the title began.
    ASSERT_NE(last_glyph, nullptr);
    float pen = static_cast<float>(tx);
    // Adds the advances of all glyphs but the last, which gives the pen position of the last one.
    for (size_t i = 0; i + 1 < title.size(); ++i)
        pen += font->getGlyph(env.graphics->driver(), title[i])->advance;
    // Glyph positions are snapped by truncation toward zero, so a negative start moves right by one.
    const float snapped = static_cast<float>(static_cast<int>(pen + 0.5001f));
    // A pen at -3 shows the truncation: -3 + 0.5001 = -2.4999 is cut to -2. The glyph's own offset
    // is added after that.
    EXPECT_FLOAT_EQ(last_glyph->x, snapped + font->getGlyph(env.graphics->driver(), title.back())->offsetX);
    // The drop-down triangle's widest stroke sits 10 pixels above the bottom edge, centred.
    bool triangle = false;
    // The stroke is 7 pixels wide and starts at 17, so it spans 17 to 23 around the middle of the
    // 40 pixel button.
    for (const auto& op : env.driver->fills())
        triangle = triangle || (op.x == 20 - 3 && op.y == 128 - 10 && op.w == 7 && op.h == 1);
    EXPECT_TRUE(triangle);
}

TEST(SplitContainerTest, SplitterKeepsItsShareWithinTheMinimumSizes)
{
    GuiEnv env{std::string(plain_theme)};
    auto split = create_control<SplitContainer>(env.gui.get(), 0, 0, 200, 100, 1);
    // The splitter is 8 wide and starts in the middle: (200 - 8) / 2 = 96, with the second panel
    // right behind it at 104.
    EXPECT_EQ(split->panel1()->size().x, 96);
    EXPECT_EQ(split->splitter()->position().x, 96);
    EXPECT_EQ(split->panel2()->position().x, 104);
    EXPECT_EQ(split->panel2()->text(), L"Panel2");

    split->set_size({400, 100});
    // The share is measured against the whole width: 96 / 200 * 400 = 192, not the new middle at
    // 196.
    EXPECT_EQ(split->splitter()->position().x, 192);
    EXPECT_EQ(split->panel2()->size().x, 400 - 200);

    // The splitter now covers x 192 to 199, so the press takes hold of it. Both drags go past the
    // ends and stop where a panel would get narrower than 25.
    env.move(195, 50);
    env.press();
    env.move(2, 50);
    EXPECT_EQ(split->splitter()->position().x, 25);
    env.move(399, 50);
    EXPECT_EQ(split->splitter()->position().x, 400 - 8 - 25);
    env.release();
}

TEST(SplitContainerTest, GrowingFromZeroSizeStartsInTheMiddle)
{
    GuiEnv env{std::string(plain_theme)};
    auto split = create_control<SplitContainer>(env.gui.get(), 0, 0, 0, 0, 2);
    split->set_size({100, 200});
    // At size zero there is no share to keep, so the first real size puts the splitter in the
    // middle: (200 - 8) / 2 = 96.
    EXPECT_EQ(split->splitter()->position().y, 96);
    EXPECT_EQ(split->panel2()->position().y, 104);
    // Shrinking to nothing and growing again must still leave the first panel its minimum of 25.
    split->set_size({100, 0});
    split->set_size({100, 300});
    EXPECT_GE(split->splitter()->position().y, 25);
}

TEST(SplitContainerTest, NarrowContainersAndChangedOrientation)
{
    GuiEnv env{std::string(plain_theme)};
    auto narrow = create_control<SplitContainer>(env.gui.get(), 0, 0, 30, 100, 1);
    narrow->set_size({30, 100});
    // Both minimums and the splitter would need 25 + 8 + 25 = 58 pixels, but there are 30. The
    // splitter ends up at -3, and the first panel's width stops at 0 instead of going negative.
    EXPECT_EQ(narrow->splitter()->position().x, 30 - 8 - 25); // panel 2's minimum wins
    EXPECT_EQ(narrow->panel1()->size().x, 0);
    EXPECT_EQ(narrow->panel2()->position().x, -3 + 8);
    EXPECT_EQ(narrow->panel2()->size().x, 25);

    auto split = create_control<SplitContainer>(env.gui.get(), 0, 0, 200, 100, 1);
    split->set_orientation(2); // the children are not rebuilt
    EXPECT_EQ(split->splitter()->position().x, 96);
    // The splitter keeps its old x position but now fills the container, which leaves both panels
    // a height of 0.
    EXPECT_EQ(split->splitter()->size(), (Vec2<int>{200, 100}));
    EXPECT_EQ(split->panel1()->size().y, 0);
    EXPECT_EQ(split->panel2()->position().y, 100);
    EXPECT_EQ(split->panel2()->size().y, 0);
}

TEST(TabControlTest, OnePageVisibleAtATime)
{
    GuiEnv env{std::string(plain_theme)};
    auto tabs = create_control<TabControl>(env.gui.get(), 0, 0, 100, 100, std::wstring());
    auto a = tabs->add_page(L"a");
    auto b = tabs->add_page(L"b");
    EXPECT_TRUE(a->is_visible());
    EXPECT_FALSE(b->is_visible());
    b->select();
    EXPECT_EQ(tabs->selected_index(), 1);
    EXPECT_FALSE(a->is_visible());
    // Selecting the current page again must not hide it.
    tabs->set_selected_index(1);
    EXPECT_TRUE(b->is_visible());
    tabs->set_selected_index(2); // past the end: nothing changes
    EXPECT_TRUE(b->is_visible());
    // -1 is a valid choice that shows no page, unlike the index past the end above, which is
    // ignored.
    tabs->set_selected_index(-1);
    EXPECT_FALSE(a->is_visible());
    EXPECT_FALSE(b->is_visible());
    auto stranger = create_control<TabPage>(env.gui.get(), 0, 0, 1, 1, std::wstring());
    // A page that was not added to this control cannot be selected, and the index stays at -1.
    tabs->set_selected_page(stranger);
    EXPECT_EQ(tabs->selected_index(), -1);
}
