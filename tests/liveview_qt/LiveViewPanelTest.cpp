// The live view on virtual cameras in the OpenGL panel under X: pictures are read back from the GPU, checked by
// number against the cameras' test pattern and saved beside the tests ("liveview_*.png").
#include "CameraFeed.h"

#include "liveview_qt/QLiveViewPanel.h"
#include "liveview_qt/QTabedLiveViewContainer.h"

#include "orvix/glgraphics/Pixelbuffer.h"
#include "orvix/glgraphics/glGraphics.h"
#include "vyn/DeviceEnum.h"
#include "vyn/Library.h"
#include "orvix/Services.h"
#include "support/LogCapture.h"
#include "support/TempHome.h"
#include "support/WindowPings.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QSurfaceFormat>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <set>
#include <thread>

#include <unistd.h>
#include <xcb/xcb.h>

using app::LiveViewController;
using app::QLiveViewPanel;

namespace {

bool waitFor(const std::function<bool()>& condition, int ms = 20000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// The camera pattern's red and green at picture pixel (x, y) of a w x h frame: red grows to the right, green
// downwards.
int patternRed(float x, int w)
{
    return int(x) * 255 / w;
}
int patternGreen(float y, int h)
{
    return int(y) * 255 / h;
}

// One live view of one device in the panel.
struct View {
    std::shared_ptr<app::LiveView> view;
    std::shared_ptr<LiveViewController> controller;
    std::unique_ptr<lvtest::CameraFeed> feed;
};

class LiveViewPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        views.reserve(4);
        panel = std::make_unique<QLiveViewPanel>();
        panel->resize(800, 600);
        panel->show();
        ASSERT_TRUE(waitFor([&] { return panel->displayWindow()->isExposed(); }));
    }
    void TearDown() override
    {
        closeViews();
        panel.reset();
        orvix::OpenGL::glGraphics::setTextureSizeLimit(0);
    }

    void closeViews()
    {
        for (auto& v : views)
            v.feed.reset();
        for (auto& v : views)
            if (panel)
                panel->removeLiveView(v.view);
        views.clear();
    }

    View& open(size_t deviceIndex, const std::string& format, int w, int h, int deviceCount = 1, double fps = 30)
    {
        auto devices = vyn::DeviceEnum::enumerateDevices(vyn::Error::ignoreError());
        EXPECT_GT(devices.size(), deviceIndex);
        View v;
        v.view = panel->createLiveView();
        v.view->setDeviceInfo(devices.at(deviceIndex));
        v.controller = std::make_shared<LiveViewController>(v.view);
        v.controller->hideOverview();
        v.controller->setGpuBufferFactory([](int width, int height, int pitch, orvix::PixelFormat f) {
            return std::make_shared<orvix::OpenGL::Pixelbuffer>(width, height, pitch, f);
        });
        panel->addLiveView(v.view);
        v.feed = std::make_unique<lvtest::CameraFeed>(v.controller, deviceCount);
        EXPECT_TRUE(v.feed->start(devices.at(deviceIndex), format, w, h, fps));
        views.push_back(std::move(v));
        return views.back();
    }

    QImage grab(const char* file)
    {
        QImage image;
        panel->displayWindow()->grabNextFrame([&](const QImage& i) { image = i; });
        EXPECT_TRUE(waitFor([&] { return !image.isNull(); }));
        image.save(QString::fromLatin1(file));
        return image;
    }

    // The frame has arrived and the newest geometry has been drawn.
    void settle(View& v, uint64_t uploads = 3)
    {
        const uint64_t start = v.controller->uploadCount();
        ASSERT_TRUE(waitFor([&] { return v.controller->uploadCount() >= start + uploads; }))
            << "frames seen " << v.feed->frames << ", uploaded " << v.controller->uploadCount();
    }

    // Compares pixels of the screenshot with the pattern at the picture pixels the controller maps them to.
    void expectPattern(const QImage& image, View& v, int w, int h, int tolerance)
    {
        const auto origin = v.view->screen_position();
        const auto size = v.view->size();
        int checked = 0;
        for (float fy = 0.1f; fy < 0.95f; fy += 0.2f) {
            for (float fx = 0.1f; fx < 0.95f; fx += 0.2f) {
                const orvix::Vec2<float> p{fx * (size.x - 2), fy * (size.y - 2)};
                const auto q = v.controller->viewToImage(p);
                const auto r = v.controller->rotatedImageSize();
                if (q.x < 2 || q.y < 2 || q.x > r.x - 3 || q.y > r.y - 3)
                    continue; // outside the picture
                const auto pixel = v.controller->imagePixelAt(p);
                if (pixel.y >= h / 3 - 4 && pixel.y < h / 3 + 52)
                    continue; // the moving white box's band
                if (std::fabs(p.x - size.x / 2) < 70 && std::fabs(p.y - size.y / 2) < 30)
                    continue; // the zoom indicator, while it fades after a zoom
                const QColor c = image.pixelColor(origin.x + int(p.x), origin.y + int(p.y));
                EXPECT_NEAR(c.red(), patternRed(pixel.x, w), tolerance)
                    << "view point " << p.x << "," << p.y << " picture " << pixel.x << "," << pixel.y;
                EXPECT_NEAR(c.green(), patternGreen(pixel.y, h), tolerance)
                    << "view point " << p.x << "," << p.y << " picture " << pixel.x << "," << pixel.y;
                ++checked;
            }
        }
        EXPECT_GE(checked, 8);
    }

    std::unique_ptr<QLiveViewPanel> panel;
    std::vector<View> views;
};

} // namespace

TEST_F(LiveViewPanelTest, ShowsTheCameraPictureInPlaceOrientedAndInColour)
{
    auto& v = open(0, "BGRa8", 640, 480);
    settle(v);
    QImage image = grab("liveview_bgra8.png");
    // One view fills the panel; the 640 x 480 picture sits in its middle, unscaled.
    const auto origin = v.view->screen_position();
    const int left = origin.x + int(v.view->size().x - 2) / 2 - 320;
    const int top = origin.y + int(v.view->size().y - 2) / 2 - 240;
    const QColor nearLeft = image.pixelColor(left + 64, top + 400);
    const QColor nearRight = image.pixelColor(left + 576, top + 400);
    EXPECT_NEAR(nearLeft.red(), 25, 6);
    EXPECT_NEAR(nearRight.red(), 229, 6);
    EXPECT_NEAR(nearLeft.green(), 212, 6);
    EXPECT_NEAR(image.pixelColor(left + 64, top + 40).green(), 21, 6);
    EXPECT_EQ(image.pixelColor(origin.x + 10, origin.y + 10), QColor(37, 37, 38)) << "the view's own background";
    expectPattern(image, v, 640, 480, 6);

    v.controller->toggleFlipHorizontal();
    settle(v, 2);
    image = grab("liveview_bgra8_flipped.png");
    EXPECT_NEAR(image.pixelColor(left + 64, top + 400).red(), 229, 6) << "mirrored: the red side is on the left";
    expectPattern(image, v, 640, 480, 6);

    v.controller->toggleFlipHorizontal();
    v.controller->setRotation(90);
    settle(v, 2);
    image = grab("liveview_bgra8_rotated.png");
    expectPattern(image, v, 640, 480, 6);
}

TEST_F(LiveViewPanelTest, BayerFramesAreDecodedOnTheGpu)
{
    auto& v = open(0, "BayerRG8", 640, 480);
    settle(v);
    auto frame = v.controller->shownFrame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->format(), orvix::RGGB8) << "the camera's own format reaches the GPU";
    const QImage image = grab("liveview_bayer_rg8.png");
    expectPattern(image, v, 640, 480, 16);
}

TEST_F(LiveViewPanelTest, PicturesLargerThanTheTextureLimitAreTiled)
{
    panel.reset();
    orvix::OpenGL::glGraphics::setTextureSizeLimit(2048);
    SetUp();
    // A 2096 x 1100 picture of the third camera exceeds the lowered limit: 3 x 2 tiles of 1024, shown at 37.5 %.
    auto& v = open(2, "BGRa8", 2096, 1100);
    settle(v);
    v.controller->setZoomFactor(0.375f);
    settle(v, 2);
    auto tiled = std::dynamic_pointer_cast<app::TiledImageFrame>(v.controller->shownFrame());
    ASSERT_TRUE(tiled);
    EXPECT_EQ(tiled->tilesAcross(), 3u);
    EXPECT_EQ(tiled->tilesDown(), 2u);
    EXPECT_EQ(tiled->tiles()[1][2]->size().x, 2096 - 2048);
    EXPECT_EQ(tiled->tiles()[1][2]->size().y, 1100 - 1024);
    const QImage image = grab("liveview_tiled.png");
    expectPattern(image, v, 2096, 1100, 8);
}

TEST_F(LiveViewPanelTest, PointerWheelAndDragReachTheView)
{
    auto& v = open(0, "BGRa8", 640, 480);
    settle(v);
    orvix::Vec2<float> pointer{-1, -1};
    v.controller->pointerPositionCallback = [&](LiveViewController*, orvix::Vec2<float> p) { pointer = p; };
    auto* window = panel->displayWindow();
    const QPointF at(400, 300);
    QMouseEvent move(QEvent::MouseMove, at, window->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &move);
    ASSERT_TRUE(waitFor([&] { return pointer.x >= 0; }));
    const auto origin = v.view->screen_position();
    const auto expected = v.controller->imagePixelAt({400.0f - float(origin.x), 300.0f - float(origin.y)});
    EXPECT_EQ(pointer.x, expected.x);
    EXPECT_EQ(pointer.y, expected.y);

    QWheelEvent wheel(at, window->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(window, &wheel);
    ASSERT_TRUE(waitFor([&] { return v.controller->zoom() > 1.0f; }));
    EXPECT_FLOAT_EQ(v.controller->zoom(), 1.25f);
    ASSERT_TRUE(waitFor([&] { return v.controller->displayedScale() == 1.25f; }));

    v.controller->setZoomFactor(2.0f);
    const auto panBefore = v.controller->panOffset();
    QMouseEvent press(QEvent::MouseButtonPress, at, window->mapToGlobal(at), Qt::RightButton, Qt::RightButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(window, &press);
    settle(v, 1);
    for (int i = 1; i <= 3; ++i) {
        const QPointF to(400 + 20 * i, 300);
        QMouseEvent drag(QEvent::MouseMove, to, window->mapToGlobal(to), Qt::NoButton, Qt::RightButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(window, &drag);
        settle(v, 1);
    }
    EXPECT_TRUE(waitFor([&] { return v.controller->panOffset().x > panBefore.x + 30; }));
    QMouseEvent release(QEvent::MouseButtonRelease, at, window->mapToGlobal(at), Qt::RightButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(window, &release);
    EXPECT_TRUE(waitFor([&] { return !v.view->isPanning(); }));
    grab("liveview_zoomed_panned.png");
}

TEST_F(LiveViewPanelTest, TwoCamerasSideBySideWithTabs)
{
    app::QTabedLiveViewContainer container(panel.get(), nullptr);
    container.resize(800, 600);
    container.show();
    auto& a = open(0, "BGRa8", 640, 480, 2);
    auto& b = open(1, "BayerRG8", 640, 480, 2);
    EXPECT_EQ(container.tabBar()->count(), 2);
    EXPECT_EQ(container.tabBar()->tabText(1).toStdString(), "LiveCam (1001)");
    settle(a);
    settle(b);
    EXPECT_EQ(a.view->position().y, b.view->position().y) << "one row";
    EXPECT_LT(a.view->position().x, b.view->position().x);
    const QImage image = grab("liveview_two_cameras.png");
    expectPattern(image, a, 640, 480, 8);
    expectPattern(image, b, 640, 480, 16);

    // Maximised, the tab bar picks the view.
    panel->setMaximized(true);
    EXPECT_TRUE(container.tabBar()->isVisible());
    container.tabBar()->setCurrentIndex(0);
    EXPECT_EQ(panel->currentLiveView(), a.view);
    EXPECT_FALSE(b.view->is_visible());
    container.tabBar()->setCurrentIndex(1);
    EXPECT_EQ(panel->currentLiveView(), b.view);
    panel->setMaximized(false);
    EXPECT_FALSE(container.tabBar()->isVisible());
    closeViews();
    EXPECT_EQ(container.tabBar()->count(), 0);
    (void)panel.release(); // the container owns the panel now, as in the main window
}

TEST_F(LiveViewPanelTest, GridLayoutAndMaximising)
{
    // Views without cameras: the layout only.
    std::vector<std::shared_ptr<app::LiveView>> made;
    auto add = [&] {
        made.push_back(panel->createLiveView());
        panel->addLiveView(made.back());
    };
    struct Case {
        int w, h, views, rows, cols;
    };
    const Case cases[] = {{1920, 1080, 2, 1, 2}, {1920, 1080, 3, 2, 2}, {1920, 1080, 4, 2, 2}, {1000, 1000, 2, 2, 1}};
    for (const auto& c : cases) {
        while (made.size() > size_t(c.views)) {
            panel->removeLiveView(made.back());
            made.pop_back();
        }
        while (made.size() < size_t(c.views))
            add();
        panel->resize(c.w, c.h);
        ASSERT_TRUE(waitFor([&] { return panel->width() == c.w && made[0]->size().x > 0 &&
                                         panel->displayWindow()->width() == c.w; }));
        ASSERT_TRUE(waitFor([&] {
            panel->updateLayout();
            return made.back()->size().y > 0;
        }));
        std::set<int> xs, ys;
        for (auto& v : made) {
            xs.insert(v->position().x);
            ys.insert(v->position().y);
        }
        EXPECT_EQ(int(ys.size()), c.rows) << c.w << "x" << c.h << " with " << c.views;
        EXPECT_EQ(int(xs.size()), c.cols) << c.w << "x" << c.h << " with " << c.views;
    }
    // Maximised shows only the current view, at full size; removing down to one view ends it.
    int changes = 0;
    bool last = true;
    panel->maximizedChanged.push_back([&](app::IViewBase*, bool on) {
        ++changes;
        last = on;
    });
    panel->setMaximized(true);
    EXPECT_TRUE(panel->isMaximized());
    int visible = 0;
    for (auto& v : made)
        visible += v->is_visible() ? 1 : 0;
    EXPECT_EQ(visible, 1);
    while (made.size() > 1) {
        panel->removeLiveView(made.back());
        made.pop_back();
    }
    EXPECT_FALSE(panel->isMaximized());
    EXPECT_FALSE(last);
    panel->setMaximized(true);
    EXPECT_FALSE(panel->isMaximized()) << "a single view is never maximised";
    panel->selectLiveView(L"no such device");
    EXPECT_EQ(panel->currentLiveView(), nullptr);
    changes = 0;
    panel->setMaximized(true);
    EXPECT_EQ(changes, 0);
    panel->removeLiveView(made.back());
}

TEST_F(LiveViewPanelTest, PointerLeavingTheWindowCarriesTheRealButtons)
{
    auto view = panel->createLiveView();
    panel->addLiveView(view);
    std::vector<orvix::MouseState> leaves;
    view->onMouseLeave.push_back([&](app::IViewBase*, orvix::MouseState m) { leaves.push_back(m); });
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(panel->displayWindow(), &leave);
    ASSERT_EQ(leaves.size(), 1u);
    EXPECT_EQ(leaves[0].middle, 1) << "no button is reported down";
    EXPECT_EQ(leaves[0].left, 1);
    EXPECT_EQ(leaves[0].button, -1);
    panel->removeLiveView(view);
}

TEST_F(LiveViewPanelTest, AFailingPaintHandlerDoesNotStopTheWindow)
{
    testsupport::LogCapture log;
    auto view = panel->createLiveView();
    panel->addLiveView(view);
    int calls = 0;
    view->onPaint.push_back([&](app::IViewBase*, orvix::Graphics&) {
        ++calls;
        throw "Unknown texture format.";
    });
    ASSERT_TRUE(waitFor([&] {
        view->requestRepaint();
        return calls >= 3;
    })) << "frames go on after a paint pass threw";
    EXPECT_FALSE(log.texts("error").empty());
    view->onPaint.clear();
    panel->removeLiveView(view);
}

// Notes the serial of the last desktop ping of its own that the GUI thread took from the X connection.
class PingsTaken : public QAbstractNativeEventFilter {
public:
    static constexpr uint32_t kFirstSerial = 0x40000000;
    explicit PingsTaken(xcb_atom_t ping) : ping_(ping) { QCoreApplication::instance()->installNativeEventFilter(this); }
    ~PingsTaken() override { QCoreApplication::instance()->removeNativeEventFilter(this); }
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
            const auto* client = static_cast<const xcb_client_message_event_t*>(message);
            // The program's other pingers count from far lower serials.
            if (client->format == 32 && client->data.data32[0] == ping_ && client->data.data32[1] >= kFirstSerial)
                last = std::max(last, client->data.data32[1]);
        }
        return false;
    }
    uint32_t last = 0;

private:
    const xcb_atom_t ping_;
};

// A paint slower than the camera's frame interval (a 60 fps camera, 100 ms of overlay work each frame): the frames
// that arrive meanwhile ask for one repaint, not one each, and the window system's events are handled between
// two paints: the desktop's ping waits at most about one paint, and the view goes on showing the newest frames.
TEST_F(LiveViewPanelTest, FramesDuringASlowPaintWaitForOnePaintAndLeaveTheWindowAnswering)
{
    View& v = open(0, "BGRa8", 640, 480, 1, 60);
    // Each paint asks the window a desktop ping of its own before it sleeps: it is in the window's X queue long
    // before the paint ends, and the window has answered it between two paints when the next paint finds it taken.
    // How fast another client or the X server is on a loaded machine does not count.
    testsupport::PingAsker asker;
    ASSERT_TRUE(asker.connected());
    const auto window = static_cast<unsigned long>(panel->window()->winId());
    PingsTaken taken(static_cast<xcb_atom_t>(asker.pingAtom()));
    uint32_t asked = PingsTaken::kFirstSerial;
    long checked = 0, answeredBetween = 0;
    // From the start of one paint to the start of the next: a paint and what the window did between two.
    using Clock = std::chrono::steady_clock;
    Clock::time_point lastPaint{};
    Clock::duration longestPaint{};
    bool watching = false;
    v.view->onPaint.push_back([&](app::IViewBase*, orvix::Graphics&) {
        const auto now = Clock::now();
        if (watching && lastPaint != Clock::time_point{})
            longestPaint = std::max(longestPaint, now - lastPaint);
        lastPaint = now;
        if (watching && asked != PingsTaken::kFirstSerial) {
            ++checked;
            answeredBetween += taken.last == asked ? 1 : 0;
        }
        if (watching)
            asker.ask(window, long(++asked));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    });
    settle(v);
    testsupport::WindowPings ping(::getpid(), std::chrono::milliseconds(10));
    ASSERT_TRUE(waitFor([&] { return ping.answers() > 3; })) << "the panel does not answer the desktop's ping";
    const uint64_t framesBefore = v.feed->frames, shownBefore = v.controller->uploadCount();
    const uint64_t paintsBefore = panel->displayWindow()->framesDrawn();
    watching = true;
    ping.restart();
    QElapsedTimer watch;
    watch.start();
    waitFor([&] { return watch.elapsed() > 3000; }, 10000);
    const auto longestWait = ping.longestGap();
    watching = false;
    const uint64_t frames = v.feed->frames - framesBefore, shown = v.controller->uploadCount() - shownBefore;
    const uint64_t paints = panel->displayWindow()->framesDrawn() - paintsBefore;
    const auto paintMs = std::chrono::duration_cast<std::chrono::milliseconds>(longestPaint).count();
    std::printf("slow paint: %llu camera frames, %llu shown, %llu paints in %lld ms; longest paint %lld ms, longest "
                "wait for a ping %lld ms; the window answered between %ld of %ld two paints\n",
                (unsigned long long)frames, (unsigned long long)shown, (unsigned long long)paints,
                (long long)watch.elapsed(), (long long)paintMs, (long long)longestWait.count(), answeredBetween,
                checked);
    v.view->onPaint.clear();
    // The camera outran the paints (a sanitizer's camera too, at a quarter of its rate): the case named.
    EXPECT_GT(2 * frames, 3 * paints);
    // Frames waited for a paint under way, one paint each time, and it showed a new one.
    EXPECT_GE(static_cast<int64_t>(paints) * paintMs * 5, watch.elapsed() * 4) << "the paints follow one another";
    EXPECT_GE(shown * 10, paints * 9);
    // The window's events waited behind one paint, not behind the paints that the frames asked for meanwhile (behind
    // two each time, as before, it answered between 18 of 28). A loaded X server that holds a ping back for a paint
    // makes one miss now and then, not the rule.
    EXPECT_GE(checked, 15);
    EXPECT_GE(answeredBetween * 5, checked * 4) << "pings answered between two paints";
    // A desktop's ping asked from outside waits for a paint, now and then two on a loaded machine.
    EXPECT_LT(longestWait.count(), paintMs * 3);
}

int main(int argc, char** argv)
{
    QSurfaceFormat format;
    format.setVersion(3, 3);
    format.setSwapInterval(1);
    QSurfaceFormat::setDefaultFormat(format);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts, true);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    if (!vyn::initLibrary(vyn::InitLibraryConfig{}))
        return 1;
    orvix::set_base_directory(testsupport::dataDir().wstring());
    lvtest::configureVirtualCameras(2, 640, 480, {{2096, 1100}});
    return RUN_ALL_TESTS();
}
