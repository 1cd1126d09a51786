/*
 * Drives real live views inside a gui with scripted input and a recording driver, from key codes
 * up to the controller's overlays. Input goes into the input context, a frame lets the gui sample
 * it and deliver the messages, and the listeners collected by a test show what arrived. Nothing
 * happens between frames by itself, so the number of frames run is part of each scenario.
 * Positions are given for the whole gui but reported relative to a view, inside its 1-pixel
 * border.
 */
#include "liveview/LiveView.h"
#include "liveview/LiveViewController.h"
#include "liveview/LiveViewInputContext.h"

#include "orvix_gui/GuiFixture.h"
#include "orvix_gui/gui.h"

#include <QtCore/qnamespace.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using app::LiveViewInputContext;
using app::QtView::qtKeyToOrvixKey;

TEST(KeyMapTest, QtKeysToOrvixCodes)
{
    // Codes do not follow the order of the keys' names: A is 30, M 50 and P 25, and digit 0 comes
    // after the others with 11. Return and Enter share a code, and an unknown key gives 0.
    const std::pair<int, int> table[] = {
        {Qt::Key_Shift, 42}, {Qt::Key_Return, 28}, {Qt::Key_Enter, 28}, {Qt::Key_Meta, 240}, {Qt::Key_unknown, 0},
        {Qt::Key_Escape, 1}, {Qt::Key_3, 4},       {Qt::Key_0, 11},     {Qt::Key_F5, 63},    {Qt::Key_F20, 190},
        {Qt::Key_A, 30},     {Qt::Key_M, 50},      {Qt::Key_P, 25},     {Qt::Key_Alt, 56},   {Qt::Key_Delete, 111},
    };
    for (auto [qt, code] : table)
        EXPECT_EQ(qtKeyToOrvixKey(qt), code) << std::hex << qt;
}

TEST(InputContextTest, KeysAreBoundsCheckedAndHitsLastOneFrame)
{
    LiveViewInputContext input;
    // Reads outside the table are clamped to its ends, 0 and 511, so these two keys are pressed to
    // make the clamping visible.
    input.keyDown(511);
    input.keyDown(0);
    EXPECT_TRUE(input.is_key_down(600)) << "reads key 511";
    EXPECT_TRUE(input.is_key_down(-3)) << "reads key 0";
    // Changes with codes outside the table must leave key 30 alone.
    input.keyDown(4096);
    input.keyUp(-20);
    input.keyDown(-1);
    EXPECT_FALSE(input.is_key_down(30));
    // A hit is counted on release, even without a press before it, so two releases give two hits.
    input.keyUp(30);
    input.keyUp(30);
    EXPECT_EQ(input.key_hits(30), 2);
    input.setWheel(120);
    input.endFrame();
    EXPECT_EQ(input.key_hits(30), 0);
    EXPECT_EQ(input.mouse_state().wheel, 0.0f);
    // Buttons read 1 while they are up, so an untouched left button is 1 here; -1 stands for no
    // button.
    const auto m = input.mouse_state();
    EXPECT_EQ(m.left, 1);
    EXPECT_EQ(m.button, -1);
}

namespace {

// Two live views side by side in a dock panel of a gui over a recording driver, fed by a LiveViewInputContext.
class ControlsFixture : public ::testing::Test {
protected:
    ControlsFixture()
    {
        guitest::GuiEnv::write_resources(dir.path(), std::nullopt);
        driver = std::make_shared<guitest::RecordingDriver>();
        graphics = std::make_unique<orvix::Graphics>(driver, std::make_shared<guitest::FakeContext>(800, 400));
        input = std::make_shared<LiveViewInputContext>();
        // The gui gets bare pointers to the graphics and the input, so both have to outlive it.
        gui = std::make_unique<orvix::gui>(graphics.get(), input.get());
        root = orvix::create_control<app::LiveViewDockPanel>(gui.get(), 0, 0, 800, 400, std::wstring());
        // The border is removed on a copy of the style, so the change stays with this panel.
        auto style = root->style()->clone();
        style->border = {};
        root->set_style(style);
        for (int i = 0; i < 2; ++i) {
            auto v = orvix::create_control<app::LiveView>(gui.get(), input, root, 1.0f);
            // The views start at x 0 and 400 and are 392 wide, leaving a gap of 8 pixels.
            v->set_position(i * 400, 0);
            v->set_size({392, 400});
            views.push_back(v);
        }
        frame();
    }
    ~ControlsFixture() override
    {
        // Controls go before the gui they were created in, and the gui before the graphics and
        // input it points to.
        views.clear();
        root.reset();
        gui.reset();
    }
    void frame()
    {
        // The frame ends last because ending it clears the wheel and the key hits; done earlier,
        // the gui would never see them.
        gui->process_input();
        gui->process_messages();
        input->endFrame();
    }
    void move(int x, int y)
    {
        // Runs a frame per position, so successive moves are sampled as separate steps and not
        // merged into the last one.
        input->setMousePosition(x, y);
        frame();
    }
    void button(int b, bool down)
    {
        input->setButton(b, down);
        frame();
    }

    // Declared first and so destroyed last, after the members that may use its resources.
    testsupport::TempDir dir;
    std::shared_ptr<guitest::RecordingDriver> driver;
    std::unique_ptr<orvix::Graphics> graphics;
    std::shared_ptr<LiveViewInputContext> input;
    std::unique_ptr<orvix::gui> gui;
    std::shared_ptr<app::LiveViewDockPanel> root;
    std::vector<std::shared_ptr<app::LiveView>> views;
};

} // namespace

TEST_F(ControlsFixture, WheelAndRightDragBecomeZoomAndPan)
{
    auto& v = *views[1];
    std::vector<orvix::Vec2<float>> zoomIn, zoomOut, pans;
    // Starts as true, so the false expected later has to come from the mouse-up listener.
    bool panningAtUp = true;
    v.onZoomIn.push_back([&](app::IViewBase* s, orvix::Vec2<float> p) {
        EXPECT_EQ(s, static_cast<app::IViewBase*>(&v));
        zoomIn.push_back(p);
    });
    v.onZoomOut.push_back([&](app::IViewBase*, orvix::Vec2<float> p) { zoomOut.push_back(p); });
    v.onPan.push_back([&](app::IViewBase*, orvix::Vec2<float> d) { pans.push_back(d); });
    v.onMouseUp.push_back([&](app::IViewBase*, orvix::MouseState) { panningAtUp = v.isPanning(); });

    // Over the second view, which starts at x 400: 500 - 400 - 1 = 99, and 100 - 1 = 99
    // vertically.
    move(500, 100);
    input->setWheel(120);
    frame();
    input->setWheel(-120);
    frame();
    ASSERT_EQ(zoomIn.size(), 1u);
    EXPECT_EQ(zoomIn[0].x, 99.0f) << "view-local, inside the 1-pixel border";
    EXPECT_EQ(zoomIn[0].y, 99.0f);
    EXPECT_EQ(zoomOut.size(), 1u);

    // The press itself pans nothing. The first move gives 10, the repeated position gives no
    // event, and the last gives (5, -10), so three moves make two pans.
    button(1, true);
    move(510, 100);
    move(510, 100);
    move(515, 90);
    EXPECT_TRUE(v.isPanning());
    ASSERT_EQ(pans.size(), 2u);
    EXPECT_EQ(pans[0].x, 10.0f);
    EXPECT_EQ(pans[1].x, 5.0f);
    EXPECT_EQ(pans[1].y, -10.0f);
    button(1, false);
    // Panning has already ended when the mouse-up listeners run, so a listener can rely on the
    // state it reads.
    EXPECT_FALSE(panningAtUp);
    EXPECT_FALSE(v.isPanning());
}

TEST_F(ControlsFixture, KeysReachTheFocusedViewsListeners)
{
    auto& v = *views[0];
    int down = 0, up = 0, hits = 0;
    v.onKeyDown.push_back([&](app::IViewBase*) { ++down; });
    v.onKeyUp.push_back([&](app::IViewBase*) { ++up; });
    v.onKeyHit.push_back([&](app::IViewBase*) { ++hits; });
    // Keys go to the focused view, so the focus is set and a frame run before the first key.
    v.setFocus(true);
    frame();
    v.keyDown(30);
    frame();
    // The key is still held in this second frame, yet it is reported as down just once; the hit
    // comes with the release.
    frame();
    v.keyUp(30);
    frame();
    EXPECT_EQ(down, 1);
    EXPECT_EQ(up, 1);
    EXPECT_EQ(hits, 1);
    v.keyDown(9999); // out of range: ignored
    v.keyUp(-5);
    frame();
    EXPECT_EQ(down, 1);
    EXPECT_EQ(v.inputManager(), input);
}

TEST_F(ControlsFixture, APressAndItsReleaseBetweenTwoFramesAreStillAClick)
{
    // A touchpad's tap, or a GUI thread busy for a while: both button changes come before the next frame samples.
    auto& v = *views[1];
    std::vector<std::string> seen;
    // The returned listener copies the label but refers to the list, so all three append to one
    // sequence and their order can be checked.
    auto record = [&](const char* what) {
        return [&seen, what](app::IViewBase*, orvix::MouseState m) {
            seen.push_back(std::string(what) + " " + std::to_string(m.x) + "," + std::to_string(m.y));
        };
    };
    v.onMouseDown.push_back(record("down"));
    v.onMouseUp.push_back(record("up"));
    v.onMouseClick.push_back(record("click"));
    int zoomIns = 0, hits = 0;
    v.onZoomIn.push_back([&](app::IViewBase*, orvix::Vec2<float>) { ++zoomIns; });
    v.onKeyHit.push_back([&](app::IViewBase*) { ++hits; });
    move(500, 100);

    // Each button change keeps the position it happened at: the press at 520 - 401 = 119 and the
    // release at 530 - 401 = 129, though the gui samples both in one frame.
    input->setMousePosition(520, 120);
    input->setButton(0, true);
    input->setMousePosition(530, 130);
    input->setButton(0, false);
    input->setWheel(120);
    v.keyDown(30);
    v.keyUp(30);
    frame();
    // View-local positions, inside the 1-pixel border; the press where it happened, the release where it ended.
    EXPECT_EQ(seen, (std::vector<std::string>{"down 119,119", "up 129,129", "click 129,129"}));
    EXPECT_EQ(zoomIns, 1) << "the wheel of that frame is taken once";
    EXPECT_EQ(hits, 1) << "the key stroke of that frame is reported once";

    // Nothing is replayed in the next frame; a whole double click between two frames is two clicks.
    seen.clear();
    frame();
    EXPECT_TRUE(seen.empty());
    // Four changes wait for one frame. The pointer has not moved since (530, 130), so all events
    // report 129,129.
    for (int i = 0; i < 2; ++i) {
        input->setButton(0, true);
        input->setButton(0, false);
    }
    frame();
    EXPECT_EQ(seen, (std::vector<std::string>{"down 129,129", "up 129,129", "click 129,129", "down 129,129",
                                              "up 129,129", "click 129,129"}));
    EXPECT_EQ(input->presentMouse().left, 1) << "released";
}

TEST_F(ControlsFixture, AltDragSwapsTwoViews)
{
    std::shared_ptr<orvix::Control> a, b;
    root->onViewsSwapped.push_back(
        [&](app::IViewBase* s, std::shared_ptr<orvix::Control> x, std::shared_ptr<orvix::Control> y) {
            EXPECT_EQ(s, nullptr);
            a = x;
            b = y;
        });
    // The Alt key is sent through this view, so it needs the focus first.
    views[0]->setFocus(true);
    frame();
    // Without Alt a press starts no drag.
    move(100, 100);
    button(0, true);
    EXPECT_FALSE(root->dragging());
    button(0, false);

    // 56 is the code of Alt in the key table. Frames run before the press because the panel must
    // already know Alt is down when the button arrives.
    views[0]->keyDown(56);
    frame();
    frame();
    EXPECT_TRUE(root->altDown());
    button(0, true);
    EXPECT_TRUE(root->dragging());
    // The drag goes from (100, 100) to (550, 150), so the view that started at x 0 moves by 450.
    // The pointer is then over the second view, which becomes the drop target.
    move(300, 120);
    move(550, 150);
    EXPECT_EQ(views[0]->position().x, 450) << "the dragged view follows the pointer";
    EXPECT_TRUE(views[1]->isDropHighlighted());
    button(0, false);
    // The dragged view is reported first and the drop target second.
    EXPECT_EQ(a, views[0]);
    EXPECT_EQ(b, views[1]);
    EXPECT_FALSE(views[1]->isDropHighlighted());
    // Bounded, so an animation that never ends fails the next check instead of hanging the test.
    for (int i = 0; i < 100 && root->animating(); ++i)
        frame();
    EXPECT_FALSE(root->animating());
    EXPECT_EQ(views[0]->position().x, 400);
    EXPECT_EQ(views[1]->position().x, 0);
    // Alt was never released here; clearing the state has to forget it without a key-up.
    root->clearAltState();
    EXPECT_FALSE(root->altDown());
}

TEST_F(ControlsFixture, LeavingWithTheRightButtonDownIsNoLeave)
{
    auto& v = *views[0];
    int leaves = 0;
    v.onMouseLeave.push_back([&](app::IViewBase*, orvix::MouseState) { ++leaves; });
    move(100, 100);
    button(1, true);
    // The pointer is now over the other view, but the right-button drag still belongs to the first
    // one, so its leave is held back until the release.
    move(500, 100);
    EXPECT_EQ(leaves, 0);
    button(1, false);
    EXPECT_EQ(leaves, 1) << "the release outside the view ends the drag with a leave";
    // Without a button the same movement gives the leave at once, raising the count from 1 to 2.
    move(100, 100);
    move(600, 100);
    EXPECT_EQ(leaves, 2);
}

TEST_F(ControlsFixture, SelectedStyleAndSize)
{
    auto& v = *views[0];
    EXPECT_EQ(v.size().x, 392.0f);
    v.setFocus(true);
    EXPECT_TRUE(v.hasFocusWithin());
    // Fetched once and read after each change, which works because selecting alters this state
    // object in place. The border is hidden by its alpha alone: 0 when not selected, 255 when
    // selected.
    auto state = v.style()->get_state("selected");
    EXPECT_EQ(state->borderColor, (orvix::Color{0, 122, 204, 255}));
    v.setSelected(false);
    EXPECT_EQ(state->borderColor.a, 0);
    v.setSelected(true);
    EXPECT_EQ(state->borderColor.a, 255);
    int prepared = 0, painted = 0;
    v.onPaintPrepare.push_back([&](app::IViewBase*, orvix::Graphics&) { ++prepared; });
    v.onPaint.push_back([&](app::IViewBase*, orvix::Graphics&) { ++painted; });
    // Painting the panel reaches the view, and each listener runs once per pass.
    root->paint(*graphics, 0, 0);
    EXPECT_EQ(prepared, 1);
    EXPECT_EQ(painted, 1);
    bool changed = false;
    v.onDeviceChanged.push_back([&](app::IViewBase*) { changed = true; });
    // Even an empty device info notifies the listeners.
    v.setDeviceInfo(vyn::DeviceInfo());
    EXPECT_TRUE(changed);
}

TEST_F(ControlsFixture, OverlaysOfTheController)
{
    auto view = views[0];
    app::LiveViewController c(view);
    int64_t now = 1000000;
    // Refers to the local variable, so the jumps in now further down age the toasts without
    // waiting.
    c.clockMs = [&] { return now; };
    auto paint = [&] {
        // Clears the recorded operations, so a colour found afterwards was drawn in this pass.
        driver->ops.clear();
        root->paint(*graphics, 0, 0);
    };

    // Banners span the view from its top edge, in key order; a removed one leaves the gui.
    c.showMessage(L"b", L"second banner");
    c.showMessage(L"a", L"first banner");
    paint();
    // Banners are children of the gui's root, not of the view, so they are looked up there by
    // text.
    auto labels = gui->root()->children();
    std::vector<std::shared_ptr<orvix::Control>> banners;
    for (auto& child : labels)
        if (child->text() == L"first banner" || child->text() == L"second banner")
            banners.push_back(child);
    ASSERT_EQ(banners.size(), 2u);
    // The order of the children is not relied on; the texts tell the two banners apart.
    auto first = banners[0]->text() == L"first banner" ? banners[0] : banners[1];
    auto second = banners[0]->text() == L"first banner" ? banners[1] : banners[0];
    EXPECT_EQ(first->position().y, 0);
    // "a" is on top although "b" was shown first, and the second banner begins where the first one
    // ends.
    EXPECT_EQ(second->position().y, first->size().y);
    EXPECT_EQ(first->size().x, int(view->size().x));
    EXPECT_FALSE(driver->fills_of(orvix::Color{60, 183, 241, 255}).empty()) << "light blue banners";
    c.removeMessage(L"a");
    paint();
    EXPECT_EQ(first->parent(), nullptr) << "the removed banner left the gui";
    // A weak pointer does not keep the banner alive. The test's own shared pointers, including the
    // copied child list, must all be dropped before it can expire.
    const std::weak_ptr<orvix::Control> removed = first;
    first.reset();
    second.reset();
    banners.clear();
    labels.clear();
    EXPECT_TRUE(removed.expired()) << "the removed banner and its close button are freed";
    c.removeMessage(L"b");

    // The zoom indicator shows the zoom as a whole percentage in the middle of the view.
    c.setZoomFactor(0.875f);
    paint();
    bool shown87 = false;
    for (auto& child : gui->root()->children())
        shown87 |= child->text() == L"87%";
    EXPECT_TRUE(shown87);

    // Toasts: three at once, the third fading half a second later; all gone 3.5 s after.
    c.addToastMessage(L"one");
    c.addToastMessage(L"two");
    c.addToastMessage(L"three");
    now += 100;
    paint();
    EXPECT_EQ(c.toastCount(), 3u);
    // 3050 ms after they were added, the first two are past their time, while the third, stamped
    // 500 ms later, is still there.
    now += 2950; // the first two are 2550 ms past their stamp, the third 2050
    paint();
    EXPECT_EQ(c.toastCount(), 1u);
    // The third toast is now 2650 ms past its stamp, so the list is empty.
    now += 600;
    paint();
    EXPECT_EQ(c.toastCount(), 0u);
}
