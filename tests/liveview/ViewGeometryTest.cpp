/*
 * Checks how the controller turns zoom, pan, rotation and flips into a mapping between view points
 * and image pixels. The fixture shows one grey picture in an 800 x 600 fake view, counts change
 * notifications and replaces the clock by a number, so time passes only when a test moves it.
 * Tests then call the controller directly or fire the view's events, and paint where the displayed
 * scale has to catch up. Many expected values follow from the picture being centred in the view.
 */
#include "FakeLiveView.h"

#include "liveview/LiveViewController.h"
#include "orvix/Pixmap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using app::LiveViewController;

namespace {

class GeometryFixture : public ::testing::Test {
protected:
    // A view of 800 x 600 showing a picture of w x h.
    void show(uint32_t w, uint32_t h)
    {
        view = std::make_shared<lvtest::FakeLiveView>(800, 600);
        c = std::make_unique<LiveViewController>(view);
        // Read at each call, so changing nowMs in a test moves the controller's time without
        // waiting.
        c->clockMs = [this] { return nowMs; };
        // Buffers are ordinary pixmaps in memory, so the tests need no graphics device.
        c->setGpuBufferFactory([](int w, int h, int pitch, orvix::PixelFormat f) {
            return std::make_shared<orvix::Pixmap>(w, h, pitch, f);
        });
        c->viewChangedCallback = [this](LiveViewController*, float, float, bool, bool, float, float) { ++changes; };
        // One byte per pixel, hence the stride equals the width. The descriptor points into this
        // member, which stays valid after show() returns.
        pixels.assign(size_t(w) * h, 0);
        kelpix::image_descriptor d;
        d.format = orvix::MONO8;
        d.width = w;
        d.height = h;
        d.stride = w;
        d.data = pixels.data();
        c->updateImage(d, true);
        view->paint();
        // A failed ASSERT here leaves show() but not the calling test, which would go on with the
        // wrong picture.
        ASSERT_EQ(c->frameSize().x, float(w));
    }

    std::shared_ptr<lvtest::FakeLiveView> view;
    std::unique_ptr<LiveViewController> c;
    std::vector<uint8_t> pixels;
    int64_t nowMs = 100000;
    int changes = 0;
};

} // namespace

TEST_F(GeometryFixture, ZoomLadder)
{
    show(640, 480);
    // Steps are a quarter between 1 and 2 and a half above 2. Downwards they are an eighth until
    // 0.5 and then a sixteenth: 0.5 - 0.0625 = 0.4375.
    const float up[] = {1.25f, 1.5f, 1.75f, 2.0f, 2.5f};
    for (float z : up)
        EXPECT_FLOAT_EQ(c->zoomIn(), z);
    c->setZoomFactor(1.0f);
    const float down[] = {0.875f, 0.75f, 0.625f, 0.5f, 0.4375f};
    for (float z : down)
        EXPECT_FLOAT_EQ(c->zoomOut(), z);

    struct Case {
        float from;
        int dir;
        float to;
    };
    // Steps have grown to 1 at 24, and the lowest zoom of 0.05 stays where it is. A value between
    // steps need not stop at the nearest one: 1.9 goes up to 2.5, not to 2.
    const Case cases[] = {{24, 1, 25}, {0.05f, -1, 0.05f}, {1.9f, 1, 2.5f}, {3, 1, 3.5f}, {4, -1, 3.5f}};
    for (const auto& k : cases) {
        c->setZoomFactor(k.from);
        EXPECT_FLOAT_EQ(c->nextZoomStep(k.dir), k.to) << k.from << " " << k.dir;
    }
}

TEST_F(GeometryFixture, ZoomsThatAreNoNumberAboveZeroAreRefused)
{
    show(640, 480);
    c->setZoomFactor(2.0f);
    // Reset after the valid zoom, so the final count covers the refused calls alone.
    changes = 0;
    for (float bad : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        c->setZoom(bad);
        c->setZoomFactor(bad);
        c->setZoomAndPan(0, 0, bad);
        EXPECT_FLOAT_EQ(c->zoom(), 2.0f) << bad;
        EXPECT_FLOAT_EQ(c->displayedScale(), 2.0f) << bad;
    }
    EXPECT_EQ(changes, 0);
}

TEST_F(GeometryFixture, RotationAndFlips)
{
    show(640, 480);
    EXPECT_EQ(c->rotateLeft(), 270.0f);
    EXPECT_EQ(c->rotateRight(), 0.0f);
    EXPECT_EQ(c->rotateLeft(), 270.0f);
    EXPECT_EQ(c->rotateRight(), 0.0f);
    // Angles are brought into 0 to 360: -90 + 360 = 270 and 450 - 360 = 90.
    c->setRotation(-90);
    EXPECT_EQ(c->rotation(), 270.0f);
    c->setRotation(450);
    EXPECT_EQ(c->rotation(), 90.0f);
    // A quarter turn swaps the sides, so the 640 x 480 picture is 480 wide.
    EXPECT_EQ(c->rotatedImageSize().x, 480.0f);
    EXPECT_TRUE(c->toggleFlipHorizontal());
    EXPECT_FALSE(c->toggleFlipHorizontal());
    // Four quarter turns, two set rotations and two flips each notified once: 4 + 2 + 2 = 8.
    EXPECT_EQ(changes, 8);
}

TEST_F(GeometryFixture, PanIsClampedSoTheViewStaysCovered)
{
    show(1000, 500);
    // The picture is 200 pixels wider than the view, so it can move (1000 - 800) / 2 = 100 to
    // either side before a gap would open. With 500 rows in a 600 high view there is nothing to
    // pan vertically.
    c->setZoomAndPan(500, 40, 1.0f);
    EXPECT_FLOAT_EQ(c->panOffset().x, 100.0f);
    EXPECT_FLOAT_EQ(c->panOffset().y, 0.0f) << "a picture lower than the view stays centred";
    c->setZoomAndPan(-500, 0, 1.0f);
    EXPECT_FLOAT_EQ(c->panOffset().x, -100.0f);
    // A right-button drag pans by its movement and notifies.
    changes = 0;
    // Starts from the clamped -100, so 50 to the right gives -50, inside the limit.
    app::fireEvent(view->onPan, view.get(), orvix::Vec2<float>{50, 0});
    EXPECT_FLOAT_EQ(c->panOffset().x, -50.0f);
    EXPECT_EQ(changes, 1);
    c->clearFrames();
    EXPECT_FLOAT_EQ(c->panOffset().x, 0.0f);
}

TEST_F(GeometryFixture, PointerMapsToImagePixels)
{
    show(640, 480);
    // Unrotated, the centred picture begins at ((800 - 640) / 2, (600 - 480) / 2) = (80, 60), so
    // view point (719, 539) is pixel (639, 479), the last one.
    struct Case {
        float rotation;
        bool flipH, flipV;
        orvix::Vec2<float> point;
        orvix::Vec2<float> pixel;
    };
    // At rotation 90 the rotated picture (480 x 640) has its top-left corner at view (160, -20).
    const Case cases[] = {
        {0, false, false, {80, 60}, {0, 0}},
        {0, false, false, {719, 539}, {639, 479}},
        {0, false, false, {-50, 1000}, {0, 479}}, // outside: nearest edge pixel
        {0, true, false, {80, 60}, {639, 0}},
        {0, false, true, {80, 60}, {0, 479}},
        {90, false, false, {160, -20}, {0, 479}},
        {90, true, false, {160, -20}, {639, 479}},
        {180, false, false, {80, 60}, {639, 479}},
        {270, false, false, {160, -20}, {639, 0}},
    };
    for (const auto& k : cases) {
        c->setRotation(k.rotation);
        // Flips carry over from the previous case and can only be toggled, so they are switched
        // just where they differ from the wanted state.
        if (c->isFlipHorizontal() != k.flipH)
            c->toggleFlipHorizontal();
        if (c->isFlipVertical() != k.flipV)
            c->toggleFlipVertical();
        const auto p = c->imagePixelAt(k.point);
        EXPECT_EQ(p.x, k.pixel.x) << k.rotation << " " << k.flipH << k.flipV << " at " << k.point.x << "," << k.point.y;
        EXPECT_EQ(p.y, k.pixel.y) << k.rotation << " " << k.flipH << k.flipV << " at " << k.point.x << "," << k.point.y;
    }
    // Starts at a value no pixel has, so a callback that never runs fails the test.
    orvix::Vec2<float> reported{-1, -1};
    c->pointerPositionCallback = [&](LiveViewController*, orvix::Vec2<float> p) { reported = p; };
    c->setRotation(0);
    // The last case left no flip, so this turns the vertical one on. View point (90, 70) is 10
    // pixels into the picture both ways, and the flip turns row 10 into 479 - 10 = 469.
    c->toggleFlipVertical();
    app::fireEvent(view->onMouseMove, view.get(), orvix::MouseState{90, 70, 0, 1, 1, 1, -1});
    EXPECT_EQ(reported.x, 10.0f);
    EXPECT_EQ(reported.y, 469.0f) << "the vertical flip undone";
}

TEST_F(GeometryFixture, WheelZoomKeepsThePointUnderThePointer)
{
    // Larger than the view in both directions, so panning has room. Holding the point under the
    // pointer from 1 to 1.25 needs a shift of 200 * 0.25 = 50 by 150 * 0.25 = 37.5, far from the
    // limits.
    show(1600, 1200);
    c->setZoomFactor(1.0f);
    changes = 0;
    c->zoomIn();
    EXPECT_EQ(changes, 0) << "the zoom command does not notify";
    c->setZoomFactor(1.0f);
    changes = 0;
    const orvix::Vec2<float> p{200, 150};
    const auto before = c->viewToImage(p);
    app::fireEvent(view->onZoomIn, view.get(), p);
    EXPECT_EQ(changes, 1) << "a wheel step does";
    EXPECT_FLOAT_EQ(c->zoom(), 1.25f);
    // The displayed scale follows over passes; a pass 16 ms after the last covers about a seventh of the way.
    nowMs += 16;
    view->paint();
    // A seventh of the step from 1 to 1.25 gives about 1.036, so the scale has moved but is still
    // below 1.1.
    EXPECT_GT(c->displayedScale(), 1.0f);
    EXPECT_LT(c->displayedScale(), 1.1f);
    nowMs += 200;
    view->paint();
    EXPECT_FLOAT_EQ(c->displayedScale(), 1.25f);
    const auto after = c->viewToImage(p);
    EXPECT_NEAR(after.x, before.x, 0.01f);
    EXPECT_NEAR(after.y, before.y, 0.01f);
    // Two passes in the same millisecond: no division by zero, the scale stays a number.
    app::fireEvent(view->onZoomIn, view.get(), p);
    view->paint();
    view->paint();
    EXPECT_TRUE(std::isfinite(c->displayedScale()));
}

TEST_F(GeometryFixture, OverviewShowsOnlyWhileThePictureExceedsTheView)
{
    show(640, 480);
    c->hideOverview();
    c->setZoomFactor(1.0f);
    EXPECT_FALSE(c->overviewVisible()) << "the whole picture fits";
    c->setZoomFactor(2.0f);
    EXPECT_TRUE(c->overviewVisible());
    // The overview lasts about a second after the zoom change; at 1001 ms it is gone.
    nowMs += 1001;
    EXPECT_FALSE(c->overviewVisible());
    view->panning = true;
    // Turns the clock back to 999 ms after the zoom change, inside the overview's time again.
    nowMs -= 2;
    // Drops the calls of earlier passes, so the overview's colour has to come from the next paint.
    view->driver->calls.clear();
    view->paint();
    EXPECT_FALSE(view->driver->callsStarting("setColor 0 122 204").empty()) << "the overview frame is drawn";
}
