/*
 * Checks how pointer, button, wheel and key state set on a fake input source turns into control
 * events. Most tests share two 50 pixel square controls, a at x 0 and b at x 100, whose handlers
 * write to one log. They change the input, run host frames and compare the whole log, so order and
 * repeats count as much as content. Others post messages by hand and dispatch them to pin down
 * when the queue is emptied.
 */
#include "GuiFixture.h"

#include "orvix_gui/Label.h"

#include <gtest/gtest.h>

using namespace orvix;
using guitest::EventLog;
using guitest::GuiEnv;
using Events = std::vector<std::string>;

namespace {

struct TwoControls : testing::Test {
    GuiEnv env;
    std::shared_ptr<Control> a = create_control<Control>(env.gui.get(), 0, 0, 50, 50, std::wstring(L"a"));
    std::shared_ptr<Control> b = create_control<Control>(env.gui.get(), 100, 0, 50, 50, std::wstring(L"b"));
    EventLog log;
    void SetUp() override
    {
        // The pointer is parked away from both controls and the queue is drained before the log is
        // attached, so nothing from the setup shows up in a test's expected events.
        env.move(300, 300);
        env.gui->process_messages();
        log.attach(*a, "a.");
        log.attach(*b, "b.");
    }
};

// Records what reaches handle_message, whoever the target is.
class Sink : public Control {
public:
    using Control::Control;
    std::vector<int> got;
    void handle_message(Message& msg) override
    {
        // Messages addressed to this control are left out, so got holds only those meant for
        // another one. The base class handles both kinds.
        if (!is_target(msg))
            got.push_back(msg.type);
        Control::handle_message(msg);
    }
};

} // namespace

TEST_F(TwoControls, ClickRaisesDownUpClickAndQuickSecondClickADoubleClick)
{
    env.move(10, 10);
    env.press();
    env.release();
    EXPECT_EQ(log.events, (Events{"a.move", "a.enter", "a.focus_in", "a.down", "a.up", "a.click"}));
    log.events.clear();
    // This press follows at once, so its release adds a double after the click. The focus is
    // already on a, hence no second focus_in.
    env.press();
    env.release();
    EXPECT_EQ(log.events, (Events{"a.down", "a.up", "a.click", "a.double"}));
    // The double-click time belongs to the button, not to the control: a quick click on b is a double click.
    env.move(110, 10);
    log.events.clear();
    env.press();
    env.release();
    EXPECT_EQ(log.events, (Events{"a.focus_out", "b.focus_in", "b.down", "b.up", "b.click", "b.double"}));
}

TEST_F(TwoControls, PressAndReleaseBetweenTwoPassesIsNotSeen)
{
    env.input.mouse.x = 10;
    env.input.mouse.y = 10;
    env.input.mouse.left = 0;
    // Input is sampled as a state once per pass, not as a list of changes, so only the last value
    // written counts.
    env.input.mouse.left = 1; // both happen before the next pass
    env.frame();
    EXPECT_EQ(log.events, (Events{"a.move", "a.enter"}));
}

TEST_F(TwoControls, DragFromOneControlToAnotherGivesNoClick)
{
    env.move(10, 10);
    env.press();
    log.events.clear();
    env.move(110, 10);
    // The held button brings the move to a, where the press began, as well as to b under the
    // pointer. The leave and enter pair therefore appears twice.
    EXPECT_EQ(log.events, (Events{"a.move", "a.leave", "b.enter", "b.move", "a.leave", "b.enter"}));
    EXPECT_FALSE(a->is_hovered());
    log.events.clear();
    env.release();
    // The press began on a and the release lands over b, so neither of them logs an up or a click.
    EXPECT_EQ(log.events, (Events{"a.leave", "b.enter"}));
}

TEST_F(TwoControls, PressOutsideEveryControlPostsNothing)
{
    env.move(700, 10); // beyond the root's 640 pixels
    env.press();
    env.move(10, 10);
    env.release();
    // The release happens over a, yet a gets no up, because the press hit no control.
    EXPECT_EQ(log.events, (Events{"a.move", "a.enter"}));
    EXPECT_EQ(env.gui->focused_control(), nullptr);
}

TEST_F(TwoControls, KeysGoToTheVisibleFocusedControlOnly)
{
    env.input.down[KEY_ENTER] = true;
    env.frame();
    EXPECT_TRUE(log.events.empty()); // nobody has the focus

    a->set_focused(true);
    env.gui->process_messages();
    log.events.clear();
    env.frame(); // held before the focus came: down now
    env.input.down[KEY_ENTER] = false;
    // Two hits within one frame must arrive as two key_hit messages, after the key_up.
    env.input.hits[KEY_ENTER] = 2;
    env.input.down[511] = true;
    env.frame();
    EXPECT_EQ(log.events, (Events{"a.key_down28", "a.key_up28", "a.key_hit28", "a.key_hit28", "a.key_down511"}));

    log.events.clear();
    a->set_visible(false);
    env.input.down[KEY_Q] = true;
    env.frame();
    EXPECT_TRUE(log.events.empty());
}

TEST_F(TwoControls, WheelStepsOnlyFromAWholeUnitAndFallsBackToTheFocus)
{
    auto sink = create_control<Sink>(env.gui.get(), 0, 100, 10, 10, std::wstring());
    sink->set_focused(true);
    env.move(10, 10);
    log.events.clear();
    env.input.mouse.wheel = 0.5f;
    env.frame();
    EXPECT_TRUE(log.events.empty());
    env.input.mouse.wheel = -120.0f;
    env.frame();
    EXPECT_EQ(log.events, (Events{"a.wheel"}));
    // Nobody marked it handled: the focused control's handle_message gets a copy for the same target.
    EXPECT_NE(std::find(sink->got.begin(), sink->got.end(), message_type::wheel_back), sink->got.end());
}

TEST_F(TwoControls, DisabledMouseReadsTheOrigin)
{
    env.gui->set_mouse_enabled(false);
    env.move(110, 10);
    EXPECT_EQ(env.gui->mouse_state().x, 0);
    EXPECT_EQ(env.gui->mouse_state().y, 0);
    EXPECT_EQ(log.events, (Events{"a.move", "a.enter"})); // the pointer is over b, but reads as over a
}

TEST_F(TwoControls, MessagesPostedWhileDispatchingWaitForTheNextCall)
{
    a->on_click.push_back(
        [this](auto, const auto&) { b->post_message(Message(message_type::click, b, MouseState{})); });
    a->post_message(Message(message_type::click, a, MouseState{}));
    env.gui->process_messages();
    EXPECT_EQ(log.events, (Events{"a.click"}));
    env.gui->process_messages();
    EXPECT_EQ(log.events, (Events{"a.click", "b.click"}));
}

TEST_F(TwoControls, FailingHandlerKeepsTheRestOfTheFrame)
{
    // The logging handler was attached first, so a.click is logged before this one throws. The
    // second dispatch delivers only b's message: the failed one is not repeated.
    a->on_click.push_back([](auto, const auto&) { throw std::runtime_error("handler failed"); });
    a->post_message(Message(message_type::click, a, MouseState{}));
    b->post_message(Message(message_type::click, b, MouseState{}));
    EXPECT_THROW(env.gui->process_messages(), std::runtime_error);
    env.gui->process_messages();
    EXPECT_EQ(log.events, (Events{"a.click", "b.click"}));
}

TEST(InputTest, OffscreenGuiQueueStaysBounded)
{
    // Hosts that only lay out and paint never dispatch; autosized labels lay out on every draw.
    guitest::GuiEnv env;
    null_input_manager none;
    gui offscreen(env.graphics.get(), &none);
    auto label = create_control<Label>(&offscreen, 0, 0, 10, 10, std::wstring(L"note"));
    label->set_autosize(true);
    label->multiline = true;
    label->split_lines = true;
    for (int i = 0; i < 200; ++i)
        offscreen.render(*env.graphics);
    EXPECT_LE(offscreen.queued_messages(), 4u);
}
