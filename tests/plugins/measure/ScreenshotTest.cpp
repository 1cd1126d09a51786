// Objects, labels and the scale bar as the user sees them: on a live view and drawn into a saved frame, through
// the QPainter back end; both pictures are written to <build>/tests/screenshots for a look.
#include "PluginHost.h"

#include "HandMadeObjects.h"
#include "plugins/measure/ObjectLayer.h"
#include "plugins/measure/Settings.h"
#include "plugins/measure/Units.h"

#include "liveview_qt/QtGraphicsContext.h"
#include "liveview_qt/QtGraphicsDriver.h"
#include "orvix/Graphics.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <filesystem>

using namespace Measure;

namespace {

// An RGB32 picture painted through QPainter, as the program draws snapshots.
struct Canvas {
    Canvas(int w, int h) : w(w), h(h), bytes(std::size_t(w) * h * 4, 0)
    {
        for (std::size_t i = 0; i < bytes.size(); i += 4) {
            bytes[i] = bytes[i + 1] = bytes[i + 2] = 70;
            bytes[i + 3] = 255;
        }
        auto context =
            app::QtView::QtGraphicsContext::createForPixmap(nullptr, bytes.data(), w, h, w * 4, orvix::RGB32, false);
        auto driver = std::make_shared<app::QtView::QtGraphicsDriver>(context->painter(), QRect(0, 0, w, h), false);
        driver->holdPainterOwner(context);
        graphics = std::make_shared<orvix::Graphics>(driver, context);
    }
    QImage image()
    {
        graphics->flush();
        graphics.reset();
        return QImage(bytes.data(), w, h, w * 4, QImage::Format_RGB32).copy();
    }
    // Pixels that differ from the grey background inside the rectangle.
    int marked(const QImage& picture, QRect r)
    {
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                n += picture.pixel(x, y) != qRgb(70, 70, 70);
        return n;
    }
    int w, h;
    std::vector<uint8_t> bytes;
    std::shared_ptr<orvix::Graphics> graphics;
};

void save(const QImage& picture, const char* name)
{
    const std::filesystem::path folder = std::filesystem::current_path() / "screenshots";
    std::filesystem::create_directories(folder);
    picture.save(QString::fromStdString((folder / name).string()));
}

} // namespace

TEST(MeasureScreenshots, LiveViewAndSnapshotShowTheSameMeasurements)
{
    measuretest::Host host;
    auto& plugin = *host.plugin;
    const auto& view = host.view;
    const auto device = host.context.device->deviceInfo();
    auto workspace = host.workspace;
    ASSERT_TRUE(workspace);
    workspace->selectedConfiguration()->setUnit(Millimeter);
    workspace->selectedConfiguration()->setDotsPerUnit(10);
    workspace->addObject(std::make_shared<LineObject>(workspace.get(), std::vector<Point>{{60, 400}, {360, 400}}));
    workspace->addObject(std::make_shared<CircleObject>(workspace.get(), std::vector<Point>{{450, 150}, {520, 150}}));

    Canvas live(800, 600);
    plugin.render(view.get(), device, *live.graphics);
    const QImage onView = live.image();
    save(onView, "measure_liveview.png");
    // The line runs at view y 460 from x 140 to 440; the circle's outline passes (600, 210).
    EXPECT_GT(live.marked(onView, QRect(200, 458, 200, 5)), 300);
    EXPECT_GT(live.marked(onView, QRect(596, 200, 8, 20)), 5);
    EXPECT_EQ(live.marked(onView, QRect(300, 250, 40, 40)), 0);

    Canvas snapshot(640, 480);
    plugin.render(nullptr, device, *snapshot.graphics);
    const QImage inFrame = snapshot.image();
    save(inFrame, "measure_snapshot.png");
    EXPECT_GT(snapshot.marked(inFrame, QRect(120, 398, 200, 5)), 300);
    EXPECT_GT(snapshot.marked(inFrame, QRect(516, 140, 8, 20)), 5);
    // The scale bar sits bottom left in both.
    EXPECT_GT(live.marked(onView, QRect(12, 600 - 52, 100, 40)), 200);
    EXPECT_GT(snapshot.marked(inFrame, QRect(12, 480 - 52, 100, 40)), 200);
}

// Many objects, more than a frame may draw itself, show all over the picture on the live view (through the object
// layer, once its picture is complete) and in a saved frame: every third of the picture has them.
TEST(MeasureScreenshots, ManyObjectsShowAllOverTheViewAndTheSavedFrame)
{
    measuretest::Host host;
    const auto device = host.context.device->deviceInfo();
    const auto file = host.home.path() / "lines.tvko";
    measuretest::writeHandMade(file, measuretest::HandMade::Lines, 30000, 640, 480);
    ASSERT_EQ(host.workspace->readObjectsFile(file.string()), "");
    QImage onView, first;
    // The view paints frame after frame until the layer's picture is the view's; until then it says that it draws,
    // above the picture at the top left.
    const QRect word(8, 8, 300, 20);
    for (int frame = 0; frame < 2000 && onView.isNull(); ++frame) {
        const bool complete = host.workspace->layer && host.workspace->layer->complete();
        Canvas live(800, 600);
        host.plugin->render(host.view.get(), device, *live.graphics);
        if (complete) {
            onView = live.image();
        } else {
            if (first.isNull()) {
                first = live.image();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    ASSERT_FALSE(onView.isNull());
    ASSERT_FALSE(first.isNull());
    save(first, "measure_many_liveview_drawing.png");
    save(onView, "measure_many_liveview.png");
    Canvas blank(1, 1);
    EXPECT_GT(blank.marked(first, word), 1000);
    EXPECT_EQ(blank.marked(onView, word), 0);
    Canvas snapshot(640, 480);
    host.plugin->render(nullptr, device, *snapshot.graphics);
    const QImage inFrame = snapshot.image();
    save(inFrame, "measure_many_snapshot.png");
    // The picture lies from (80, 60) to (720, 540) in the view, and is the whole saved frame.
    for (int third = 0; third < 3; ++third) {
        EXPECT_GT(snapshot.marked(onView, QRect(100, 70 + third * 160, 600, 140)), 20000) << third;
        EXPECT_GT(snapshot.marked(inFrame, QRect(20, 10 + third * 160, 600, 140)), 20000) << third;
    }
}

TEST(MeasureScreenshots, ShiftShowsTheWindowEdgesAreLookedForInAroundThePointer)
{
    measuretest::Host host;
    auto& plugin = *host.plugin;
    const auto& view = host.view;
    const auto device = host.context.device->deviceInfo();
    orvix::MouseState pointer{};
    pointer.x = 400;
    pointer.y = 300;
    pointer.left = pointer.right = pointer.middle = 1;
    plugin.mouseEnter(view.get(), pointer);
    plugin.mouseMove(view.get(), pointer);

    // 256 image pixels at zoom 1: from 272 to 528 across, tinted yellow; nothing beyond it, nothing without Shift.
    const auto yellowAt = [](const QImage& picture, int x, int y) {
        const QColor c = picture.pixelColor(x, y);
        return c.red() > 90 && c.green() > 90 && c.blue() < 70;
    };
    Canvas without(800, 600);
    plugin.render(view.get(), device, *without.graphics);
    const QImage plain = without.image();
    EXPECT_FALSE(yellowAt(plain, 300, 300));

    view->keys->down.insert(orvix::KEY_LEFTSHIFT);
    plugin.keyDown(view.get());
    Canvas held(800, 600);
    plugin.render(view.get(), device, *held.graphics);
    const QImage aid = held.image();
    save(aid, "measure_shift_aid.png");
    for (const QPoint inside : {QPoint(280, 180), QPoint(520, 420), QPoint(400, 300)}) {
        EXPECT_TRUE(yellowAt(aid, inside.x(), inside.y())) << inside.x() << "," << inside.y();
    }
    for (const QPoint outside : {QPoint(260, 300), QPoint(540, 300), QPoint(400, 160)}) {
        EXPECT_FALSE(yellowAt(aid, outside.x(), outside.y())) << outside.x() << "," << outside.y();
    }

    view->keys->down.clear();
    plugin.keyUp(view.get());
    Canvas released(800, 600);
    plugin.render(view.get(), device, *released.graphics);
    EXPECT_FALSE(yellowAt(released.image(), 300, 300));
}

namespace {

// A scene of many overlapping objects of every kind drawn on top of each other, each with its label and handles.
Scene crowdedScene(std::uint32_t labelBackColor)
{
    Scene scene;
    scene.settings.showScaleBar = false;
    scene.settings.labelBackColor = labelBackColor;
    const auto object = [&](std::vector<Point> points, const std::wstring& text) {
        ObjectDrawing d;
        d.points = std::move(points);
        d.outline = true;
        d.labelText = text;
        d.labelPosition = d.points.front();
        d.labelVisible = true;
        scene.objects.push_back(d);
        return &scene.objects.back();
    };
    for (int i = 0; i < 600; ++i) {
        const float x = 30.5f + (i % 40) * 7.3f, y = 20.25f + (i / 40) * 5.1f;
        object({{x, y}, {x + 25, y + 6}}, L"Length: " + std::to_wstring(i) + L".25 px\n");
    }
    for (int i = 0; i < 40; ++i) {
        const Point c{420.0f + (i % 8) * 23.5f, 60.0f + (i / 8) * 31.0f};
        ObjectDrawing* d = object({c, {c.x + 45, c.y}}, L"Area: 1.00 px\nPerimeter: 2.00 px\nRadius: 45.00 px\n");
        d->outline = false;
        d->circle = true;
        d->centre = c;
        d->radius = 45;
        d->selected = i == 7;
        d->hoveredVertex = i == 9 ? 1 : -1;
    }
    std::vector<Point> ring;
    for (int k = 0; k < 3000; ++k) {
        ring.push_back({200 + 120 * std::cos(k * 0.0020944f), 400 + 120 * std::sin(k * 0.0020944f)});
    }
    object(ring, L"Perimeter: 753.98 px\nArea: 45238.93 px\n")->closed = true;
    for (int i = 0; i < 12; ++i) {
        ObjectDrawing* angle =
            object({{500.0f + i * 9, 400}, {540.0f + i * 9, 430}, {580.0f + i * 9, 390}}, L"Angle: 80.00\u00B0");
        angle->arc = true;
        ObjectDrawing* note = object({{480.0f + i * 11.5f, 470.0f + i * 6}}, L"A note\nwritten on two lines");
        note->outline = note->handles = false;
    }
    return scene;
}

} // namespace

// Leaving out what later labels and handles paint over changes no pixel: a crowded frame drawn at once is the picture
// of its objects drawn one after the other, with labels that hide what lies under them and with see-through ones,
// while the frame drawn at once hands the driver a fraction of the drawing.
TEST(MeasureScreenshots, ACrowdedFrameIsThePictureOfItsObjectsDrawnOneByOne)
{
    orvix::set_base_directory(testsupport::dataDir().wstring());
    for (const std::uint32_t back : {0xFF2D2D30u, 0x802D2D30u}) {
        const Scene scene = crowdedScene(back);
        const OverlayRenderer::Target target{[](Point p) { return p; }, {800, 600}};
        Canvas atOnce(800, 600);
        OverlayRenderer().draw(*atOnce.graphics, scene, target);
        const auto drawnAtOnce = atOnce.graphics->work().primitives;
        const QImage whole = atOnce.image();
        Canvas oneByOne(800, 600);
        for (const ObjectDrawing& d : scene.objects) {
            Scene single = scene;
            single.objects = {d};
            OverlayRenderer().draw(*oneByOne.graphics, single, target);
        }
        const auto drawnOneByOne = oneByOne.graphics->work().primitives;
        const QImage pieces = oneByOne.image();
        save(whole, back >> 24 == 0xFF ? "measure_crowded.png" : "measure_crowded_translucent.png");
        long differing = 0;
        for (int y = 0; y < 600; ++y) {
            for (int x = 0; x < 800; ++x) {
                differing += whole.pixel(x, y) != pieces.pixel(x, y);
            }
        }
        EXPECT_EQ(differing, 0) << std::hex << back;
        // See-through labels hide nothing; handles still do.
        EXPECT_LT(drawnAtOnce * (back >> 24 == 0xFF ? 3 : 1), drawnOneByOne) << std::hex << back;
    }
}

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
