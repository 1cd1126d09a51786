/*
 * Exercises the orvix control tree through a GuiEnv, which supplies a gui with faked input and a
 * recording graphics driver. The tests build controls with create_control, then change their state
 * or post messages and compare what the gui reports. Posted messages sit in a queue until
 * process_messages runs, so a test that counts messages or events has to drain the queue at the
 * right moment. Hit testing, focus and painting are checked through the same parent and child
 * tree, whose root owns controls created without a parent.
 */
#include "GuiFixture.h"

#include "orvix_gui/Panel.h"

#include <gtest/gtest.h>

#include <thread>

using namespace orvix;
using guitest::GuiEnv;

namespace {

// A control that can swallow messages before its children see them, and counts what reaches it.
class Gate : public Control {
public:
    using Control::Control;
    // Flipped in the middle of a test, so one Gate can show both the passing and the suppressing
    // case.
    bool swallow = false;
    std::vector<int> seen;
    void handle_message(Message& msg) override
    {
        // Recorded before the swallow check, so a suppressed message still shows up in seen.
        seen.push_back(msg.type);
        if (swallow)
            msg.handled = true;
        // The base handler runs even when the message is swallowed. Suppression therefore rests on
        // the handled flag alone, not on a skipped call.
        Control::handle_message(msg);
    }
};

std::shared_ptr<Control> hit(GuiEnv& env, int x, int y)
{
    // The cast gives every caller a shared_ptr<Control> that compares directly with what
    // create_control returns. A null result stays null through the cast.
    return std::dynamic_pointer_cast<Control>(env.gui->root()->control_at(x, y, 0, 0));
}

} // namespace

TEST(ControlTest, HitBoxIsThePaintedBox)
{
    // Negative left and top values and positive right and bottom values move the edges inwards.
    // The panel's 100..200 box therefore keeps a client area of 105..195 on both axes.
    GuiEnv env(std::string(R"({"styles": {"panel": {"padding": [-5, -5, 5, 5]}}})"));
    auto parent = create_control<Panel>(env.gui.get(), 100, 100, 100, 100, std::wstring(L"p"));
    auto c = create_control<Control>(env.gui.get(), 10, 20, 30, 40, std::wstring(L"c"), parent);
    // The child's origin is the parent's client origin (105, 105): it covers x 115..144, y 125..164.
    struct Case {
        int x, y;
        bool inside;
    } cases[] = {{115, 125, true},  {144, 164, true},  {114, 125, false}, {115, 124, false},
                 {145, 130, false}, {130, 165, false}, {130, 140, true}};
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << k.x << "," << k.y);
        // Compares identity with c only; a point outside may land on the parent or on anything
        // else.
        EXPECT_EQ(hit(env, k.x, k.y) == c, k.inside);
    }
    // The panel's corner lies in its padding, outside the client area, yet still belongs to the
    // panel's own box.
    EXPECT_EQ(hit(env, 100, 100), parent);
    EXPECT_EQ(hit(env, 200, 150), env.gui->root()); // right edge of the parent is outside it
}

TEST(ControlTest, LaterSiblingWinsUntilTheOtherTakesFocus)
{
    GuiEnv env;
    auto a = create_control<Control>(env.gui.get(), 0, 0, 50, 50, std::wstring(L"a"));
    auto b = create_control<Control>(env.gui.get(), 25, 25, 50, 50, std::wstring(L"b"));
    // The boxes 0..49 and 25..74 overlap at 25..49 on both axes, so (30, 30) lies in both and
    // order decides.
    EXPECT_EQ(hit(env, 30, 30), b);
    // Taking focus moves the control to the back of its parent's children, the position that wins
    // hit tests. Changing that reordering would change which of two overlapping controls receives
    // the mouse.
    a->set_focused(true);
    EXPECT_EQ(env.gui->root()->children().back(), a);
    EXPECT_EQ(hit(env, 30, 30), a);
    EXPECT_EQ(env.gui->focused_control(), a);

    // Focus has a single holder, so giving it to b must also clear it on a.
    b->set_focused(true);
    EXPECT_FALSE(a->has_focus());
    EXPECT_EQ(env.gui->focused_control(), b);
}

TEST(ControlTest, DisabledOrInvisibleParentHidesItsSubtree)
{
    GuiEnv env;
    auto p = create_control<Control>(env.gui.get(), 0, 0, 100, 100, std::wstring());
    auto c = create_control<Control>(env.gui.get(), 10, 10, 20, 20, std::wstring(), p);
    EXPECT_EQ(hit(env, 15, 15), c);
    p->set_enabled(false);
    // The child is skipped along with its parent, and the point falls through to the root instead
    // of reaching c.
    EXPECT_EQ(hit(env, 15, 15), env.gui->root());
    // The child's own flag was never touched; is_enabled also reflects the state of its ancestors.
    EXPECT_FALSE(c->is_enabled());
    p->set_enabled(true);
    p->set_visible(false);
    EXPECT_EQ(hit(env, 15, 15), env.gui->root());
}

TEST(ControlTest, ChildrenFollowTheirAnchorsOnResize)
{
    GuiEnv env;
    auto p = create_control<Control>(env.gui.get(), 0, 0, 100, 100, std::wstring());
    struct Case {
        uint32_t anchor;
        Vec2<int> pos, size;
    } cases[] = {
        {0, {10, 10}, {20, 20}},                                                         // stays
        {anchor_bits::bottom, {10, 40}, {20, 20}},                                       // keeps bottom distance
        {anchor_bits::top | anchor_bits::bottom, {10, 10}, {20, 50}},                    // stretches
        {anchor_bits::right, {60, 10}, {20, 20}},                                        // keeps right distance
        {anchor_bits::left | anchor_bits::right | anchor_bits::top, {10, 10}, {70, 20}}, // stretches in x
    };
    std::vector<std::shared_ptr<Control>> kids;
    for (const auto& k : cases) {
        kids.push_back(create_control<Control>(env.gui.get(), 10, 10, 20, 20, std::wstring(), p));
        // The anchor is set while the parent is still 100 by 100, so the distances to be kept are
        // those of that size.
        kids.back()->set_anchor(k.anchor);
    }
    // The parent grows by 50 in x and 30 in y. A right anchor moves x from 10 to 60, and left plus
    // right widens 20 to 70. A bottom anchor moves y from 10 to 40, and top plus bottom heightens
    // 20 to 50.
    p->set_size({150, 130});
    for (size_t i = 0; i < kids.size(); ++i) {
        SCOPED_TRACE(cases[i].anchor);
        EXPECT_EQ(kids[i]->position(), cases[i].pos);
        EXPECT_EQ(kids[i]->size(), cases[i].size);
    }
    // Negative sizes are clamped to zero on each axis.
    p->set_size({-5, -1});
    EXPECT_EQ(p->size(), (Vec2<int>{0, 0}));
}

TEST(ControlTest, CreationAttachesToRootAndRunsInitializeOnce)
{
    // A virtual call made inside Control's constructor would not reach this override. A count of
    // one shows that initialize_component runs after the object is complete, and only once.
    struct Counting : Control {
        int inits = 0;
        Counting(IGui* g, int x, int y) : Control(g, x, y, 5, 5, L"") {}
        void initialize_component() override { ++inits; }
    };
    GuiEnv env;
    auto c = create_control<Counting>(env.gui.get(), 10, 20);
    EXPECT_EQ(c->inits, 1);
    EXPECT_EQ(c->parent(), env.gui->root());
    EXPECT_EQ(env.gui->root()->children().back(), c);
    EXPECT_EQ(c->position(), (Vec2<int>{10, 20}));
    EXPECT_EQ(c->position_f(), (Vec2<float>{10.0f, 20.0f}));
    EXPECT_EQ(c->self(), c);

    // Creation leaves messages behind; draining them lets the counts below start from zero.
    env.gui->process_messages();
    c->set_position(10, 20);
    EXPECT_EQ(env.gui->queued_messages(), 0u); // unchanged position: no layout, no message
    c->set_size(c->size());
    EXPECT_EQ(env.gui->queued_messages(), 1u); // an unchanged size still lays out
}

TEST(ControlTest, PaintClipsToTheBoxAndSkipsEmptyAreas)
{
    // Insets of 30 on both sides need 60 pixels, but the panel is only 50 wide and high, so no
    // client area remains for the child.
    GuiEnv env(std::string(R"({"styles": {"panel": {"padding": [-30, -30, 30, 30], "skinColor": "ff0000"}}})"));
    auto p = create_control<Panel>(env.gui.get(), 10, 10, 50, 50, std::wstring());
    auto child = create_control<Control>(env.gui.get(), 0, 0, 10, 10, std::wstring(), p);
    // Zero width is enough to make the area empty, even with a height of 10.
    auto empty = create_control<Control>(env.gui.get(), 100, 100, 0, 10, std::wstring());
    int child_paints = 0, empty_paints = 0, panel_paints = 0;
    child->on_paint.push_back([&](auto, const auto&) { ++child_paints; });
    empty->on_paint.push_back([&](auto, const auto&) { ++empty_paints; });
    p->on_paint.push_back([&](auto, const auto&) { ++panel_paints; });
    env.paint();
    EXPECT_EQ(panel_paints, 1);
    EXPECT_EQ(child_paints, 0); // the insets eat the whole client area
    EXPECT_EQ(empty_paints, 0);

    // Replacing the style removes the large insets, which gives the child room to paint without
    // resizing anything.
    p->set_style(std::make_shared<Style>());
    env.paint();
    EXPECT_EQ(child_paints, 1);
    // The child's drawing is clipped to its own box inside the panel's client area.
    bool clipped = false;
    child->on_paint.push_back([&](auto, const paint_event_args& a) {
        // Panel origin 10 plus child origin 0 gives a translation of 10, and the child's 10 by 10
        // size ends the clip at 20.
        clipped = a.graphics->clipBounds() == Rect{10, 10, 20, 20} && a.graphics->transform.tx == 10.0f;
    });
    env.paint();
    EXPECT_TRUE(clipped);
}

TEST(ControlTest, AncestorSeesMessagesFirstAndCanSuppressThem)
{
    GuiEnv env;
    auto gate = create_control<Gate>(env.gui.get(), 0, 0, 100, 100, std::wstring());
    auto c = create_control<Control>(env.gui.get(), 10, 10, 20, 20, std::wstring(), gate);
    int clicks = 0;
    c->on_click.push_back([&](auto, const auto&) { ++clicks; });
    // Clears the messages left by creation so that the next drain is about the posted click.
    env.gui->process_messages();

    c->post_message(Message(message_type::click, c, MouseState{}));
    env.gui->process_messages();
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(gate->seen.empty());

    // The same click is posted again, and the count must stay at 1 because the ancestor marks it
    // handled before the child acts on it.
    gate->swallow = true;
    c->post_message(Message(message_type::click, c, MouseState{}));
    env.gui->process_messages();
    EXPECT_EQ(clicks, 1);
}

TEST(ControlTest, InvokeRunsOnTheDispatchingThreadAndUnknownTypesRaiseNothing)
{
    GuiEnv env;
    auto c = create_control<Control>(env.gui.get(), 0, 0, 10, 10, std::wstring());
    guitest::EventLog log;
    log.attach(*c);
    std::thread::id ran_on;
    // The worker only queues the callback. Joining before process_messages also means that ran_on
    // is not shared between running threads.
    std::thread worker([&] { c->invoke([&] { ran_on = std::this_thread::get_id(); }); });
    worker.join();
    for (int type : {19, 21, 0})
        c->post_message(Message(type, c, MouseState{}));
    c->post_message(Message(message_type::invoke, c, MouseState{})); // no callback
    env.gui->process_messages();
    // A default-constructed thread id matches no running thread, so this also fails if the
    // callback never ran.
    EXPECT_EQ(ran_on, std::this_thread::get_id());
    EXPECT_TRUE(log.events.empty());
}

TEST(ControlTest, TimerFiresOnceAfterItsDelay)
{
    GuiEnv env;
    auto c = create_control<Control>(env.gui.get(), 0, 0, 10, 10, std::wstring());
    guitest::EventLog log;
    log.attach(*c);
    // With a delay of zero the timer is due by the first frame; the second frame shows that it
    // does not repeat.
    c->start_timer(0);
    env.frame();
    env.frame();
    EXPECT_EQ(log.events, std::vector<std::string>{"timer"});
}

TEST(ControlTest, DisposedControlLosesFocusAndQueuedMessages)
{
    GuiEnv env;
    auto c = create_control<Control>(env.gui.get(), 0, 0, 10, 10, std::wstring());
    auto inner = create_control<Control>(env.gui.get(), 0, 0, 5, 5, std::wstring(), c);
    guitest::EventLog log;
    log.attach(*inner);
    inner->set_focused(true);
    inner->post_message(Message(message_type::click, inner, MouseState{}));
    env.gui->popups().push_back(inner);
    // Disposes the parent rather than inner, so the checks below cover state that belongs to a
    // descendant.
    c->dispose();
    EXPECT_EQ(env.gui->focused_control(), nullptr);
    EXPECT_EQ(env.gui->queued_messages(), 0u);
    EXPECT_EQ(env.gui->popups().size(), 1u); // the popup stack is the caller's
    EXPECT_EQ(c->parent(), nullptr);
    EXPECT_TRUE(env.gui->root()->children().empty());
    env.gui->process_messages();
    EXPECT_TRUE(log.events.empty());
    env.gui->popups().clear();
}

TEST(ControlTest, ShutdownDropsTreeAndThemeOnce)
{
    GuiEnv env;
    // The returned shared_ptr is a temporary that dies with this statement, leaving the tree as
    // the control's owner. The weak_ptr can then tell whether shutdown released it.
    std::weak_ptr<Control> c = create_control<Control>(env.gui.get(), 0, 0, 10, 10, std::wstring());
    env.gui->shutdown();
    EXPECT_EQ(env.gui->root(), nullptr);
    EXPECT_TRUE(c.expired()); // dispose broke the parent/child cycle
    // Colour lookup still yields a value after shutdown, whereas font lookup yields null.
    EXPECT_EQ(env.gui->get_color("accent"), (Color{0x00, 0x7a, 0xcc, 255}));
    EXPECT_EQ(env.gui->get_font("default"), nullptr);
    // A repeated shutdown has to be harmless, and so do the two pumping calls now that there is no
    // root.
    env.gui->shutdown();
    EXPECT_NO_THROW(env.gui->process_input());
    EXPECT_NO_THROW(env.gui->process_messages());
}

TEST(MessageTest, ConstructorsAndTheNullInputManager)
{
    // This constructor copies the mouse state but leaves the message's own key and button at their
    // unset values, KEY_NONE and -1.
    Message by_mouse(message_type::click, nullptr, MouseState{3, 4, 1.0f, 1, 1, 1, 0});
    EXPECT_EQ(by_mouse.key, KEY_NONE);
    EXPECT_EQ(by_mouse.button, -1);
    EXPECT_FALSE(by_mouse.handled);
    EXPECT_FALSE(by_mouse.callback);
    EXPECT_EQ(by_mouse.mouse.x, 3);
    Message by_key(message_type::key_down, nullptr, KEY_ENTER);
    EXPECT_EQ(by_key.key, KEY_ENTER);
    EXPECT_EQ(by_key.button, -1);
    EXPECT_EQ(by_key.mouse.left, 0); // all zero: reads as pressed buttons at (0, 0)
    EXPECT_EQ(by_key.mouse.x, 0);

    null_input_manager none;
    for (int key : {0, int(KEY_ENTER), 511}) {
        EXPECT_FALSE(none.is_key_down(key));
        EXPECT_EQ(none.key_hits(key), 0);
    }
    const MouseState m = none.mouse_state();
    EXPECT_EQ(m.x + m.y + m.left + m.right + m.middle + m.button, 0);
    EXPECT_EQ(m.wheel, 0.0f);
}
