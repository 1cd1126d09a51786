// The real program, started as a separate process with a fresh user folder, driven through the display as a user
// would: it opens the camera its configuration names, streams, closes from the window manager's close request,
// writes its files, exits 0, and comes back with the same camera and the same window.
#include "Road.h"
#include "support/VideoProbe.h"

#include <nlohmann/json.hpp>

#include <QFontDatabase>
#include <QThread>

#include <cstdio>
#include <optional>

namespace fs = std::filesystem;
using nlohmann::json;

namespace mainroad {
namespace {

const std::string cameraName = "MainRoad-Cam";
// One virtual colour camera and no network transports: the road does not depend on what else is on the machine.
const char* const virtualCameras = R"({"devices": [{"unique_name": "MainRoad-Cam", "serial": "MR01"}]})";

class MainRoad : public Road {
protected:
    void SetUp() override
    {
        Road::SetUp();
        environment_.insert("VYNCORE_TEST_VIRTUAL_DEVICES", virtualCameras);
    }

    // The configuration that opens the road's camera at start.
    void configureCamera()
    {
        std::ofstream(userFolder() / "configuration.json") << json{{"devices", {{{"name", cameraName}}}}}.dump();
    }

    // The held picture is drawn a moment after the pause: the picture that then stands still. On a busy machine the
    // view may go without a redraw for longer than a frame's time, so the picture must stay the same for a whole
    // second (several in a sanitizer build, which redraws several times slower). The view is looked up at every
    // look: while the window lays itself out, the one found before may not be readable.
    QImage settledPicture(WindowId window)
    {
        QImage picture = grab(x11_.largestChild(window));
        int sameLooks = 0;
        const bool settled = waitFor([&] {
            QThread::msleep(100 * VANTREL_TEST_TIMEOUT_FACTOR);
            QImage next = grab(x11_.largestChild(window));
            sameLooks = !next.isNull() && changedPixels(picture, next) == 0 ? sameLooks + 1 : 0;
            picture = std::move(next);
            return sameLooks >= 10;
        });
        return settled ? picture : QImage();
    }

    // In the snapshot's save dialog: the name, then "Files of type" opened and PNG picked by its first letters.
    bool saveAsPng(Program& program, WindowId dialog, const QString& name, const char* screenshot)
    {
        // Without a window manager nothing gives the dialog the keyboard: the test does, as a click on it would.
        if (!xdotool({"windowfocus", "--sync", QString::number(dialog)}) || !xdotool({"type", "--delay", "50", name})) {
            return false;
        }
        const QRect rect = x11_.geometry(dialog);
        if (!click(x11_, dialog, QPoint(rect.width() / 2, rect.height() - 25)) ||
            !waitFor([&] { return x11_.topLevels(program.pid()).size() > 2; })) {
            return false;
        }
        if (!xdotool({"type", "--delay", "50", "PNG"}) || !xdotool({"key", "Return"}) ||
            !waitFor([&] { return x11_.topLevels(program.pid()).size() == 2; })) {
            return false;
        }
        saveScreenshot(grab(dialog), screenshot);
        return xdotool({"key", "Return"});
    }
};

TEST_F(MainRoad, StreamsClosesAndComesBackWithTheSameCameraAndWindow)
{
    configureCamera();
    const QRect moved(200, 150, 1100, 800);
    {
        Program program(environment_);
        const WindowId window = waitForMainWindow(program);
        ASSERT_NE(window, 0u) << "no main window titled " << mainWindowTitle << "\n" << log();
        ASSERT_TRUE(waitFor([&] {
            return log().find("Device Opened: Virtual Color Camera(MR01)") != std::string::npos;
        })) << log();
        EXPECT_TRUE(waitForMovingImages(window, "01_streaming")) << "the live view shows no moving camera image";
        // No selection dialog when the configuration names a camera that is there.
        EXPECT_EQ(x11_.topLevels(program.pid()).size(), 1u);

        // The user drags and resizes the window, then closes it from the window manager.
        x11_.moveResize(window, moved);
        ASSERT_TRUE(waitFor([&] { return x11_.geometry(window) == moved; }))
            << "geometry stays " << x11_.geometry(window).x() << "," << x11_.geometry(window).y();
        saveScreenshot(grab(window), "02_moved");
        x11_.requestClose(window);
        ASSERT_TRUE(program.waitForExit()) << "the program did not exit after the close request\n" << log();
        EXPECT_EQ(program.exitCode(), 0) << log();
        EXPECT_NE(program.output().find("mainview_on_load"), std::string::npos);
    }

    const json windowSettings = json::parse(readText(userFolder() / "window_settings.json"), nullptr, false);
    ASSERT_FALSE(windowSettings.is_discarded()) << readText(userFolder() / "window_settings.json");
    EXPECT_EQ(windowSettings["position-size"]["position"], (json{{"x", moved.x()}, {"y", moved.y()}}))
        << windowSettings.dump();
    EXPECT_EQ(windowSettings["position-size"]["size"], (json{{"x", moved.width()}, {"y", moved.height()}}))
        << windowSettings.dump();
    const json configuration = json::parse(readText(userFolder() / "configuration.json"), nullptr, false);
    ASSERT_FALSE(configuration.is_discarded()) << readText(userFolder() / "configuration.json");
    ASSERT_EQ(configuration["devices"].size(), 1u) << configuration.dump();
    EXPECT_EQ(configuration["devices"][0]["name"], cameraName);

    // Started again: the camera reopens from the configuration, in the window where the user left it.
    Program program(environment_);
    const WindowId window = waitForMainWindow(program);
    ASSERT_NE(window, 0u) << log();
    ASSERT_TRUE(waitFor([&] { return log().find("Device Opened: Virtual Color Camera(MR01)") != std::string::npos; }))
        << log();
    EXPECT_TRUE(waitForMovingImages(window, "03_restarted")) << "no moving camera image after the restart";
    EXPECT_EQ(x11_.geometry(window), moved);
    EXPECT_EQ(x11_.topLevels(program.pid()).size(), 1u);
    x11_.requestClose(window);
    ASSERT_TRUE(program.waitForExit()) << log();
    EXPECT_EQ(program.exitCode(), 0) << log();
}

TEST_F(MainRoad, ACameraLostWhileStreamingIsReportedAndItsTabCloses)
{
    // The virtual camera's loss hook: it is gone after a few seconds of frames.
    environment_.insert(
        "VYNCORE_TEST_VIRTUAL_DEVICES",
        R"({"devices": [{"unique_name": "MainRoad-Cam", "serial": "MR01", "lose_after_frames": 150}]})");
    configureCamera();
    Program program(environment_);
    const WindowId window = waitForMainWindow(program);
    ASSERT_NE(window, 0u) << log();
    EXPECT_TRUE(waitForMovingImages(window, "10_before_loss")) << log();

    WindowId box = 0;
    ASSERT_TRUE(waitFor([&] {
        const auto found = x11_.topLevels(program.pid(), "Error");
        box = found.empty() ? 0 : found.front();
        return box != 0;
    })) << "no error box after the camera was lost\n"
        << log();
    // Painted, the box is mostly its plain background; before, it shows the camera image beneath it.
    EXPECT_TRUE(waitFor([&] { return plainShare(grab(box)) > 0.3; })) << "the error box is never painted";
    saveScreenshot(grab(window), "11_lost_message");

    // OK, as the window manager's close: the camera's tab goes, and the program keeps running.
    x11_.requestClose(box);
    ASSERT_TRUE(waitFor([&] { return x11_.topLevels(program.pid(), "Error").empty(); })) << log();
    EXPECT_TRUE(waitFor([&] {
        const WindowId view = x11_.largestChild(window);
        return view == 0 || colourCount(grab(view)) < 16;
    })) << "the lost camera's image is still shown";
    saveScreenshot(grab(window), "12_lost_tab_gone");
    EXPECT_TRUE(program.running());

    x11_.requestClose(window);
    ASSERT_TRUE(program.waitForExit()) << log();
    EXPECT_EQ(program.exitCode(), 0) << log();
}

TEST_F(MainRoad, PauseFreezesTheImageAndASnapshotIsSavedAsPng)
{
    if (!xdotool({"version"})) {
        GTEST_SKIP() << "xdotool is not installed";
    }
    configureCamera();
    Program program(environment_);
    const WindowId window = waitForMainWindow(program);
    ASSERT_NE(window, 0u) << log();
    ASSERT_TRUE(waitForMovingImages(window, "20_before_pause")) << log();
    // The window's size fixes the ribbon's layout: the places below are those of the default 1024x768 window,
    // whose device tab scrolls with every button at its full width (the pause button after "Select Device").
    ASSERT_EQ(x11_.geometry(window).size(), QSize(1024, 768));
    const QRect pauseButton(800, 70, 40, 76);
    const QRect caption(776, 120, 88, 26);
    const auto captionShows = [&](const QString& text) {
        return waitFor([&] { return findText(region(grab(window), caption), text).has_value(); });
    };
    // A slow build lays the ribbon out after the first frames are shown.
    ASSERT_TRUE(captionShows("Stop")) << "the pause button does not show \"Stop\"";
    const QImage stopCaption = region(grab(window), pauseButton);

    // Pause: the button's caption changes, and the image stands still while frames would have come.
    ASSERT_TRUE(click(x11_, window, pauseButton.center()));
    ASSERT_TRUE(captionShows("Start")) << "the pause button's caption does not change";
    const QImage paused = settledPicture(window);
    ASSERT_FALSE(paused.isNull()) << "the image never stands still after the pause";
    // At 60 frames a second, two seconds would show a hundred new frames.
    const auto watched = std::chrono::seconds(2);
    bool moved = false;
    waitFor(
        [&] {
            const QImage now = grab(x11_.largestChild(window));
            return moved = !now.isNull() && changedPixels(paused, now) > 0;
        },
        watched);
    EXPECT_FALSE(moved) << "the image moves while paused";
    saveScreenshot(grab(window), "21_paused");

    // Snap from the title bar: the save dialog takes a PNG name, and the file holds the camera's picture.
    const fs::path shot = home_.path() / "Pictures" / "shot.png";
    ASSERT_TRUE(click(x11_, window, QPoint(193, 18)));
    WindowId dialog = 0;
    ASSERT_TRUE(waitFor([&] {
        for (const WindowId w : x11_.topLevels(program.pid())) {
            if (w != window) {
                dialog = w;
            }
        }
        return dialog != 0;
    })) << "no save dialog\n"
        << log();
    EXPECT_TRUE(waitFor([&] { return plainShare(grab(dialog)) > 0.3; }));
    saveScreenshot(grab(dialog), "22_save_dialog");
    ASSERT_TRUE(saveAsPng(program, dialog, "shot", "22_save_dialog_png"));
    ASSERT_TRUE(waitFor([&] {
        QImage saved;
        return fs::exists(shot) && saved.load(QString::fromStdString(shot.string())) && !saved.isNull();
    })) << "no snapshot at "
        << shot << "\n"
        << log();
    const QImage saved(QString::fromStdString(shot.string()));
    EXPECT_EQ(saved.size(), QSize(640, 480));
    EXPECT_GE(colourCount(saved), 16) << "the snapshot holds no camera image";
    saveScreenshot(saved, "23_snapshot_read_back");
    // It is the frozen picture, not a frame that came after: the moving white square is where the view shows it
    // (the view shows the image at its own size).
    const QRect area = imageArea(paused);
    ASSERT_EQ(area.size(), saved.size());
    const auto squareSaved = whiteSquareCentre(saved.convertToFormat(QImage::Format_RGB32), saved.rect());
    const auto squareShown = whiteSquareCentre(paused, area);
    ASSERT_TRUE(squareSaved && squareShown);
    EXPECT_LE((*squareShown - area.topLeft() - *squareSaved).manhattanLength(), 1)
        << "square at " << squareSaved->x() << "," << squareSaved->y() << " in the file, "
        << (*squareShown - area.topLeft()).x() << "," << (*squareShown - area.topLeft()).y() << " in the view";

    // Resume: the caption comes back and the image moves again.
    ASSERT_TRUE(click(x11_, window, pauseButton.center()));
    // Off the button, whose hover colour would differ from the caption seen before.
    const QPoint away = x11_.geometry(window).topLeft() + QPoint(700, 18);
    ASSERT_TRUE(xdotool({"mousemove", "--sync", QString::number(away.x()), QString::number(away.y())}));
    EXPECT_TRUE(captionShows("Stop") &&
                waitFor([&] { return changedPixels(region(grab(window), pauseButton), stopCaption) == 0; }))
        << "the pause button's caption does not come back";
    EXPECT_TRUE(waitForMovingImages(window, "24_resumed"));

    x11_.requestClose(window);
    ASSERT_TRUE(program.waitForExit()) << log();
    EXPECT_EQ(program.exitCode(), 0) << log();
}

// The user's road from a fresh start: the device dialog, the pointer, the view's zoom and orientation, a paused
// snapshot, a new resolution and pixel format, a configuration saved, the camera closed and the configuration
// loaded, the window closed and the program started again. Every step is checked on what the user sees.
class UserRoad : public MainRoad {
protected:
    void SetUp() override
    {
        MainRoad::SetUp();
        if (!xdotool({"version"})) {
            GTEST_SKIP() << "xdotool is not installed";
        }
    }

    // The user makes the window wide enough for the whole device tab of the ribbon, which scrolls otherwise.
    static constexpr QSize windowSize{1800, 900};

    QRect statusBar() const { return {0, windowSize.height() - 22, windowSize.width(), 22}; }
    QRect ribbon() const { return {0, 60, windowSize.width(), 90}; }
    QImage statusStrip(WindowId window) { return region(grab(window), statusBar()); }
    bool statusShows(WindowId window, const QString& text) { return findText(statusStrip(window), text).has_value(); }
    bool waitForStatus(WindowId window, const QString& text)
    {
        return waitFor([&] { return statusShows(window, text); });
    }

    bool ribbonTab(WindowId window, const QString& name) { return clickText(window, name, {0, 36, 300, 24}); }
    bool ribbonButton(WindowId window, const QString& caption) { return clickText(window, caption, ribbon()); }
    bool ribbonShows(WindowId window, const QString& caption)
    {
        return findText(region(grab(window), ribbon()), caption).has_value();
    }

    // A title-bar button is drawn dimmed until the camera it acts on is ready, and takes no click till then; the
    // full-screen button beside it is never disabled and sets the brightness of an enabled icon.
    bool waitForTitleButtonEnabled(WindowId window, QPoint button)
    {
        const auto brightest = [](const QImage& picture, QPoint centre) {
            int most = 0;
            for (int y = centre.y() - 10; y < centre.y() + 10; ++y) {
                for (int x = centre.x() - 10; x < centre.x() + 10; ++x) {
                    most = std::max(most, qGray(picture.pixel(x, y)));
                }
            }
            return most;
        };
        const QPoint fullScreen(160, 18);
        return waitFor([&] {
            const QImage picture = grab(window);
            return !picture.isNull() && brightest(picture, button) >= brightest(picture, fullScreen) * 4 / 5;
        });
    }

    // The program's one other top-level window: a dialog, a message box or an open menu.
    WindowId waitForOther(Program& program, WindowId window, const std::string& title = {})
    {
        WindowId other = 0;
        waitFor([&] {
            for (const WindowId w : x11_.topLevels(program.pid(), title)) {
                if (w != window) {
                    other = w;
                }
            }
            return other != 0;
        });
        return other;
    }
    bool waitForOnlyMainWindow(Program& program)
    {
        return waitFor([&] { return x11_.topLevels(program.pid()).size() == 1; });
    }

    // Opens a ribbon list button's menu and picks the entry with that text.
    bool choose(Program& program, WindowId window, const QString& caption, const QString& entry)
    {
        std::optional<QPoint> at;
        if (!waitFor([&] { return (at = findText(region(grab(window), ribbon()), caption)).has_value(); })) {
            return false;
        }
        return choose(program, window, ribbon().topLeft() + *at, entry);
    }
    bool choose(Program& program, WindowId window, QPoint button, const QString& entry)
    {
        // The ribbon lays its buttons out again when a caption or a device's controls change: the button is
        // clicked once the ribbon stands still, and a menu without the entry (another button's) is closed and
        // the click tried again.
        for (int attempt = 0; attempt < 3; ++attempt) {
            QImage before = region(grab(window), ribbon());
            waitFor([&] {
                QThread::msleep(150);
                QImage now = region(grab(window), ribbon());
                const bool still = changedPixels(before, now) == 0;
                before = std::move(now);
                return still;
            });
            if (!click(x11_, window, button)) {
                return false;
            }
            const WindowId menu = waitForOther(program, window);
            if (menu == 0) {
                continue;
            }
            std::optional<QPoint> at;
            waitFor([&] { return (at = findText(grab(menu), entry)).has_value(); }, std::chrono::seconds(10));
            saveScreenshot(grab(menu), ("menu_for_" + QString(entry).replace(':', '-').toStdString()).c_str());
            if (at) {
                return click(x11_, menu, *at) && waitForOnlyMainWindow(program);
            }
            xdotool({"key", "Escape"});
            waitForOnlyMainWindow(program);
            saveScreenshot(grab(window), ("wrong_menu_for_" + QString(entry).replace(':', '-').toStdString()).c_str());
        }
        return false;
    }

    // Types into a file dialog: without a window manager nothing gives it the keyboard, so the test does.
    bool typeInto(WindowId dialog, const QString& text)
    {
        return xdotool({"windowfocus", "--sync", QString::number(dialog)}) &&
               xdotool({"type", "--delay", "50", text}) && xdotool({"key", "Return"});
    }

    bool pointAt(WindowId window, QPoint at)
    {
        at += x11_.geometry(window).topLeft();
        return xdotool({"mousemove", "--sync", QString::number(at.x()), QString::number(at.y())});
    }

    // Points at a pixel of the camera image shown 1:1 until the status bar names it. The image's place is looked up
    // again at every try: the ribbon can still gain its scroll bar (and the view lose its height) after the first
    // frames are shown, on a loaded machine seconds later.
    bool pointAtPixel(WindowId window, QPoint pixel)
    {
        const QString text = QString("X,Y = (%1,%2)").arg(pixel.x()).arg(pixel.y());
        return waitFor([&] {
            const QRect image = imageArea(viewPicture(window)).translated(viewInWindow(window).topLeft());
            return pointAt(window, image.topLeft() + pixel) &&
                   waitFor([&] { return statusShows(window, text); }, std::chrono::seconds(2));
        });
    }

    // The live view: its picture, where the camera image lies in it, and the image's place in the window.
    QImage viewPicture(WindowId window) { return grab(x11_.largestChild(window)); }
    QRect viewInWindow(WindowId window)
    {
        return x11_.geometry(x11_.largestChild(window)).translated(-x11_.geometry(window).topLeft());
    }
    // The image stops changing size once the view has followed a command.
    QRect settledImageArea(WindowId window, const std::function<bool(const QRect&)>& wanted)
    {
        QRect area;
        waitFor([&] {
            const QRect seen = imageArea(viewPicture(window));
            const bool same = seen == area;
            area = seen;
            return same && wanted(area);
        });
        return area;
    }
};

// One step of the zoom ladder shows as the image's size: a pixel or two of rounding either way.
bool sizeNear(const QSize& seen, const QSize& expected)
{
    return std::abs(seen.width() - expected.width()) <= 2 && std::abs(seen.height() - expected.height()) <= 2;
}

std::string describe(const QRect& r)
{
    return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
           std::to_string(r.height());
}

std::string describe(const Orientation& o)
{
    auto step = [](QPoint p) { return "(" + std::to_string(p.x()) + "," + std::to_string(p.y()) + ")"; };
    return "red grows " + step(o.redGrows) + ", green grows " + step(o.greenGrows);
}

fs::path findFile(const fs::path& folder, const std::string& name)
{
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.path().filename() == name) {
            return entry.path();
        }
    }
    return {};
}

TEST_F(UserRoad, FromTheDeviceDialogThroughViewSnapshotFormatsAndConfigurationToTheRestart)
{
    // Upright: red grows to the right, green downwards. Turned right by 90 degrees the camera's left edge is at
    // the top. The mirror applies to the camera's image before the turn: its left and right edges change places,
    // which on the turned screen is top and bottom.
    const Orientation upright{{1, 0}, {0, 1}};
    const Orientation turned{{0, 1}, {-1, 0}};
    const Orientation turnedAndMirrored{{0, -1}, {-1, 0}};
    // The zoom list opens from its arrow; the title bar's buttons show icons only.
    const QPoint zoomList(91, 108);
    const QPoint titleBarSnap(193, 18);
    const QPoint titleBarClose(windowSize.width() - 29, 17);

    QRect windowGeometry;
    QRect imageBeforeClose;
    {
        Program program(environment_);
        const WindowId window = placedMainWindow(program, windowSize);
        ASSERT_NE(window, 0u) << log();
        windowGeometry = mainWindowPlace(windowSize);

        // No configuration: the device dialog comes up over the window and lists the virtual camera.
        const WindowId dialog = waitForOther(program, window, "Select Device");
        ASSERT_NE(dialog, 0u) << "no device dialog on a fresh start\n" << log();
        std::optional<QPoint> row;
        ASSERT_TRUE(waitFor([&] { return (row = findText(grab(dialog), "MR01")).has_value(); }))
            << "the dialog does not list the camera";
        saveScreenshot(grab(dialog), "30_device_dialog");
        const QPoint rowOnScreen = *row + x11_.geometry(dialog).topLeft();
        ASSERT_TRUE(xdotool({"mousemove", "--sync", QString::number(rowOnScreen.x()), QString::number(rowOnScreen.y()),
                             "click", "--repeat", "2", "1"}));
        ASSERT_TRUE(waitForOnlyMainWindow(program)) << "the dialog stays open after the double click";
        ASSERT_TRUE(waitForMovingImages(window, "31_opened_from_dialog")) << log();
        EXPECT_TRUE(waitForStatus(window, "Virtual Color Camera (MR01)")) << "no device text in the status bar";
        EXPECT_TRUE(waitForStatus(window, "BayerRG8 (640x480)")) << "no format text in the status bar";

        // The pointer over the image: the status bar names the camera pixel under it, and its colour.
        const QRect image = imageArea(viewPicture(window));
        ASSERT_EQ(image.size(), QSize(640, 480)) << describe(image);
        EXPECT_TRUE(pointAtPixel(window, {100, 60})) << "the pointer's pixel is not shown";
        const QImage colourAtFirst = statusStrip(window);
        EXPECT_TRUE(pointAtPixel(window, {600, 440}));
        EXPECT_TRUE(statusShows(window, "RGB = ("));
        saveScreenshot(grab(window), "32_pointer");
        const QRect colourLabel(statusBar().width() - 180, 0, 180, statusBar().height());
        EXPECT_GT(changedPixels(region(colourAtFirst, colourLabel), region(statusStrip(window), colourLabel)), 20)
            << "the colour text does not follow the pointer";

        // Zoom: the list's fixed factor, one step in, and the fit, each in the status bar and in the image's size.
        ASSERT_TRUE(ribbonTab(window, "View"));
        ASSERT_TRUE(choose(program, window, zoomList, "1:1"));
        EXPECT_TRUE(waitForStatus(window, "Zoom: 100%"));
        ASSERT_TRUE(ribbonButton(window, "Zoom In"));
        EXPECT_TRUE(waitForStatus(window, "Zoom: 125%"));
        QRect area = settledImageArea(window, [](const QRect& a) { return a.width() == 800; });
        EXPECT_EQ(area.width(), 800) << describe(area);
        saveScreenshot(grab(window), "33_zoom_in");
        ASSERT_TRUE(choose(program, window, zoomList, "Fit"));
        // The fit fills the view's height less 8 pixels.
        const QRect view = viewInWindow(window);
        const int fitPercent = int(float(view.height() - 8) / 480.0f * 100.0f);
        EXPECT_TRUE(waitForStatus(window, QString("Zoom: %1%").arg(fitPercent))) << fitPercent;
        area =
            settledImageArea(window, [&](const QRect& a) { return std::abs(a.height() - (view.height() - 8)) <= 2; });
        EXPECT_LE(std::abs(area.height() - (view.height() - 8)), 2) << describe(area);
        saveScreenshot(grab(window), "34_fit");

        // Half size, turned right and mirrored: the whole picture stays in the view for the checks.
        ASSERT_TRUE(choose(program, window, zoomList, "1:2"));
        EXPECT_TRUE(waitForStatus(window, "Zoom: 50%"));
        area = settledImageArea(window, [](const QRect& a) { return sizeNear(a.size(), {320, 240}); });
        EXPECT_EQ(orientationOf(viewPicture(window), area), upright)
            << describe(orientationOf(viewPicture(window), area));
        ASSERT_TRUE(ribbonButton(window, "Rotate Right"));
        area = settledImageArea(window, [](const QRect& a) { return sizeNear(a.size(), {240, 320}); });
        EXPECT_TRUE(sizeNear(area.size(), {240, 320})) << describe(area);
        EXPECT_EQ(orientationOf(viewPicture(window), area), turned)
            << describe(orientationOf(viewPicture(window), area));
        saveScreenshot(grab(window), "35_rotated");
        const QRect flipButton(330, 70, 116, 78);
        const QImage flipUnchecked = region(grab(window), flipButton);
        ASSERT_TRUE(ribbonButton(window, "Flip Horizontal"));
        EXPECT_TRUE(waitFor([&] { return orientationOf(viewPicture(window), area) == turnedAndMirrored; }))
            << describe(orientationOf(viewPicture(window), area));
        // Checked, the button keeps its own look once the pointer has left it.
        ASSERT_TRUE(pointAt(window, {700, 18}));
        EXPECT_TRUE(waitFor([&] { return changedPixels(region(grab(window), flipButton), flipUnchecked) > 200; }))
            << "the flip button does not show checked";
        saveScreenshot(grab(window), "36_rotated_and_mirrored");

        // Paused, the snapshot is the picture the view holds, turned and mirrored as the view shows it.
        // The moving white square proves which frame was saved, so the pause is taken again while the frozen
        // picture shows it cut at the image's edge (the square wraps around there).
        ASSERT_TRUE(ribbonTab(window, "Device"));
        QImage frozen;
        std::optional<QPoint> squareShown;
        for (int pauses = 0; pauses < 5 && !squareShown; ++pauses) {
            if (pauses > 0) {
                ASSERT_TRUE(ribbonButton(window, "Start"));
                ASSERT_TRUE(waitFor([&] { return ribbonShows(window, "Stop"); }));
            }
            ASSERT_TRUE(ribbonButton(window, "Stop"));
            ASSERT_TRUE(waitFor([&] { return ribbonShows(window, "Start"); })) << "the pause button's caption stays";
            frozen = settledPicture(window);
            ASSERT_FALSE(frozen.isNull()) << "the image never stands still after the pause";
            squareShown = whiteSquareCentre(frozen, area);
            const int margin = area.width() / 16;
            if (squareShown && !area.adjusted(margin, margin, -margin, -margin).contains(*squareShown)) {
                squareShown.reset();
            }
        }
        ASSERT_TRUE(squareShown) << "the white square is never whole in the frozen picture";
        ASSERT_TRUE(click(x11_, window, titleBarSnap));
        WindowId saveDialog = waitForOther(program, window);
        ASSERT_NE(saveDialog, 0u) << "no save dialog";
        EXPECT_TRUE(waitFor([&] { return findText(grab(saveDialog), "Bitmap").has_value(); }))
            << "a fresh start does not offer the bitmap type first";
        ASSERT_TRUE(saveAsPng(program, saveDialog, "turned", "37_snapshot_dialog"));
        const fs::path turned = home_.path() / "Pictures" / "turned.png";
        QImage saved;
        ASSERT_TRUE(waitFor([&] { return saved.load(QString::fromStdString(turned.string())); }))
            << "no snapshot at " << turned << "\n"
            << log();
        saved = saved.convertToFormat(QImage::Format_RGB32);
        saveScreenshot(saved, "38_snapshot_turned_and_mirrored");
        EXPECT_EQ(saved.size(), QSize(480, 640));
        EXPECT_EQ(orientationOf(saved, saved.rect()), turnedAndMirrored)
            << describe(orientationOf(saved, saved.rect()));
        // The moving white square sits where the frozen view shows it.
        const auto squareSaved = whiteSquareCentre(saved, saved.rect());
        ASSERT_TRUE(squareSaved);
        const QPoint shownInImage = (*squareShown - area.topLeft()) * saved.width() / area.width();
        EXPECT_LE((shownInImage - *squareSaved).manhattanLength(), 4)
            << "the snapshot is another frame than the frozen view: square at " << squareSaved->x() << ","
            << squareSaved->y() << " in the file, " << shownInImage.x() << "," << shownInImage.y() << " in the view";
        // The next snapshot dialog remembers the type.
        ASSERT_TRUE(click(x11_, window, titleBarSnap));
        saveDialog = waitForOther(program, window);
        ASSERT_NE(saveDialog, 0u);
        EXPECT_TRUE(waitFor([&] { return findText(grab(saveDialog), "PNG Files").has_value(); }))
            << "the next dialog does not offer PNG first";
        ASSERT_TRUE(xdotool({"windowfocus", "--sync", QString::number(saveDialog)}));
        ASSERT_TRUE(xdotool({"key", "Escape"}));
        ASSERT_TRUE(waitForOnlyMainWindow(program));

        // Resumed, then a smaller resolution: the stream goes on at the new size and the view fits it again.
        ASSERT_TRUE(ribbonButton(window, "Start"));
        ASSERT_TRUE(waitFor([&] { return ribbonShows(window, "Stop"); }));
        ASSERT_TRUE(choose(program, window, "Resolution", "320x240"));
        EXPECT_TRUE(waitForStatus(window, "BayerRG8 (320x240)")) << "the format text keeps the old size";
        // Turned, the image is 320 high and 240 wide; the refit leaves 15 pixels of the view free.
        const float refit = std::min(float(view.height() - 15) / 320.0f, float(view.width() - 15) / 240.0f);
        const QSize refitted(int(240 * refit), int(320 * refit));
        area = settledImageArea(window, [&](const QRect& a) { return sizeNear(a.size(), refitted); });
        EXPECT_TRUE(sizeNear(area.size(), refitted)) << describe(area);
        EXPECT_TRUE(waitForStatus(window, QString("Zoom: %1%").arg(int(refit * 100.0f))));
        EXPECT_TRUE(waitForMovingImages(window, "39_resolution_320x240"));

        // Another pixel format: colour still, and the image keeps moving.
        ASSERT_TRUE(choose(program, window, "Pixel Format", "BGR8"));
        EXPECT_TRUE(waitForStatus(window, "BGR8 (320x240)")) << "the format text keeps the old pixel format";
        EXPECT_TRUE(waitForMovingImages(window, "40_pixel_format_bgr8"));
        area = settledImageArea(window, [&](const QRect& a) { return sizeNear(a.size(), refitted); });
        EXPECT_EQ(orientationOf(viewPicture(window), area), turnedAndMirrored);
        imageBeforeClose = area;

        // The set-up saved under a name of the user's.
        ASSERT_TRUE(ribbonButton(window, "Save Configuration"));
        WindowId fileDialog = waitForOther(program, window, "Save Configuration...");
        ASSERT_NE(fileDialog, 0u) << "no dialog to save the configuration";
        EXPECT_TRUE(waitFor([&] { return plainShare(grab(fileDialog)) > 0.3; }));
        saveScreenshot(grab(fileDialog), "41_save_configuration");
        ASSERT_TRUE(typeInto(fileDialog, "setup"));
        ASSERT_TRUE(waitForOnlyMainWindow(program));
        fs::path setup;
        ASSERT_TRUE(waitFor([&] { return !(setup = findFile(home_.path(), "setup.json")).empty(); }))
            << "no setup.json\n"
            << log();
        // The dialog opened in the Documents folder, which a fresh user does not have yet.
        EXPECT_EQ(setup.parent_path(), home_.path() / "Documents");
        json written;
        ASSERT_TRUE(waitFor([&] {
            written = json::parse(readText(setup), nullptr, false);
            return !written.is_discarded() && written.contains("devices");
        })) << readText(setup);
        ASSERT_EQ(written["devices"].size(), 1u) << written.dump();
        const json& state = written["devices"][0]["scrollZoom"];
        EXPECT_EQ(state["rotation"], 90.0) << state.dump();
        EXPECT_EQ(state["horizontal_flip"], true) << state.dump();
        EXPECT_EQ(state["vertical_flip"], false) << state.dump();

        // Closed, the camera's tab and its status texts are gone.
        ASSERT_TRUE(ribbonButton(window, "Close Device"));
        EXPECT_TRUE(waitFor([&] {
            const WindowId v = x11_.largestChild(window);
            return v == 0 || colourCount(grab(v)) < 16;
        })) << "the closed camera's image is still shown";
        EXPECT_TRUE(waitFor([&] { return !statusShows(window, "Virtual Color Camera (MR01)"); }));
        // The device settings went with it: no pause button any more.
        EXPECT_TRUE(waitFor([&] { return !ribbonShows(window, "Stop"); }));
        saveScreenshot(grab(window), "42_device_closed");

        // Loaded again: the camera comes back streaming, turned, mirrored and zoomed as it was saved.
        ASSERT_TRUE(ribbonButton(window, "Load Configuration"));
        fileDialog = waitForOther(program, window, "Load Configuration...");
        ASSERT_NE(fileDialog, 0u) << "no dialog to load a configuration";
        ASSERT_TRUE(typeInto(fileDialog, QString::fromStdString(setup.string())));
        ASSERT_TRUE(waitFor([&] {
            return log().find("Device Opened: Virtual Color Camera(MR01)", log().find("onLoadConfig")) !=
                   std::string::npos;
        })) << log();
        EXPECT_TRUE(waitForMovingImages(window, "43_configuration_loaded"));
        EXPECT_TRUE(waitForStatus(window, "BGR8 (320x240)"));
        area = settledImageArea(window, [&](const QRect& a) { return a == imageBeforeClose; });
        EXPECT_EQ(area, imageBeforeClose) << describe(area) << " instead of " << describe(imageBeforeClose);
        EXPECT_EQ(orientationOf(viewPicture(window), area), turnedAndMirrored)
            << describe(orientationOf(viewPicture(window), area));

        // Closed from the title bar: both files are written and the program ends.
        ASSERT_TRUE(click(x11_, window, titleBarClose));
        ASSERT_TRUE(program.waitForExit()) << log();
        EXPECT_EQ(program.exitCode(), 0) << log();
    }
    const json windowSettings = json::parse(readText(userFolder() / "window_settings.json"), nullptr, false);
    EXPECT_EQ(windowSettings["position-size"]["size"],
              (json{{"x", windowGeometry.width()}, {"y", windowGeometry.height()}}))
        << readText(userFolder() / "window_settings.json");
    const json configuration = json::parse(readText(userFolder() / "configuration.json"), nullptr, false);
    ASSERT_FALSE(configuration.is_discarded()) << readText(userFolder() / "configuration.json");
    ASSERT_EQ(configuration["devices"].size(), 1u) << configuration.dump();
    EXPECT_EQ(configuration["devices"][0]["name"], cameraName);
    EXPECT_EQ(configuration["devices"][0]["scrollZoom"]["rotation"], 90.0) << configuration.dump();
    EXPECT_EQ(configuration["settings"]["image_type"], ".png") << configuration.dump();

    // Started again: no dialog, the same window, and the camera as it was left.
    Program program(environment_);
    const WindowId window = waitForMainWindow(program);
    ASSERT_NE(window, 0u) << log();
    ASSERT_TRUE(waitForMovingImages(window, "44_restarted"));
    EXPECT_EQ(x11_.topLevels(program.pid()).size(), 1u) << "a dialog came up although the camera reopened";
    EXPECT_EQ(x11_.geometry(window), windowGeometry);
    EXPECT_TRUE(waitForStatus(window, "BGR8 (320x240)"));
    const QRect area = settledImageArea(window, [&](const QRect& a) { return a == imageBeforeClose; });
    EXPECT_EQ(area, imageBeforeClose) << describe(area) << " instead of " << describe(imageBeforeClose);
    EXPECT_EQ(orientationOf(viewPicture(window), area), turnedAndMirrored);
    x11_.requestClose(window);
    ASSERT_TRUE(program.waitForExit()) << log();
    EXPECT_EQ(program.exitCode(), 0) << log();
}

// A machine without a web browser: Help does not stay silent but tells where the user guide is.
TEST_F(UserRoad, HelpWithoutABrowserTellsWhereTheGuideIs)
{
    testsupport::TempDir noPrograms;
    QProcessEnvironment environment = environment_;
    environment.insert("PATH", QString::fromStdString(noPrograms.path().string()));
    environment.remove("BROWSER");
    configureCamera(); // a camera to open, so that the device dialog does not stand in front
    Program program(environment);
    const WindowId window = placedMainWindow(program, windowSize);
    ASSERT_NE(window, 0u) << log();
    ASSERT_TRUE(waitForMovingImages(window, "55_help_streaming")) << log();

    // The title bar's Help button: the first of the two round buttons left of the window's own.
    ASSERT_TRUE(click(x11_, window, QPoint(windowSize.width() - 162, 17)));
    const WindowId box = waitForOther(program, window, "Help");
    ASSERT_NE(box, 0u) << "no box for a guide that nothing opens\n" << log();
    EXPECT_TRUE(waitFor([&] { return findText(grab(box), "No web browser could be started").has_value(); }));
    saveScreenshot(grab(box), "55_help_without_browser");
    const fs::path guide = fs::canonical(fs::path(VANTREL_PROGRAM).parent_path()) / "doc" / "index.html";
    EXPECT_NE(log().find("no application opens " + guide.string()), std::string::npos) << log();
    x11_.requestClose(box);
    ASSERT_TRUE(waitForOnlyMainWindow(program));
    x11_.requestClose(window);
    ASSERT_TRUE(program.waitForExit()) << log();
    EXPECT_EQ(program.exitCode(), 0) << log();
}

TEST_F(UserRoad, ASnapBeforeAnyFrameIsRefusedWithAMessage)
{
    // The camera's stored state puts it in trigger mode: it streams but delivers no frame until triggered.
    {
        configureCamera();
        std::ofstream(userFolder() / (cameraName + ".json"))
            << json{{"format", "vyncore-device-state"}, {"version", 1}, {"features", {{"TriggerMode", "On"}}}}.dump();
    }
    Program program(environment_);
    const WindowId window = waitForMainWindow(program);
    ASSERT_NE(window, 0u) << log();
    ASSERT_TRUE(waitFor([&] { return log().find("Device Opened: Virtual Color Camera(MR01)") != std::string::npos; }))
        << log();

    // Snap from the title bar once it is enabled (the log tells of the open before the window takes the camera): a
    // message instead of the save dialog, and nothing saved.
    const QPoint titleBarSnap(193, 18);
    ASSERT_TRUE(waitForTitleButtonEnabled(window, titleBarSnap)) << log();
    ASSERT_TRUE(click(x11_, window, titleBarSnap));
    const WindowId box = waitForOther(program, window, "Error");
    ASSERT_NE(box, 0u) << "no message for a snap without a frame\n" << log();
    EXPECT_TRUE(waitFor([&] {
        return findText(grab(box), "Failed to snap Image. No images received so yet.").has_value();
    })) << "the message does not say why";
    saveScreenshot(grab(window), "50_snap_without_frame");
    x11_.requestClose(box);
    ASSERT_TRUE(waitForOnlyMainWindow(program));
    EXPECT_FALSE(fs::exists(home_.path() / "Pictures")) << "a folder for a snapshot that was never taken";

    x11_.requestClose(window);
    ASSERT_TRUE(program.waitForExit()) << log();
    EXPECT_EQ(program.exitCode(), 0) << log();
}

// The mean brightness of a picture's part, 0 to 255.
double brightness(const QImage& image, const QRect& area)
{
    double sum = 0;
    long count = 0;
    for (int y = area.top(); y <= area.bottom(); y += 2) {
        const auto* p = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = area.left(); x <= area.right(); x += 2) {
            sum += (qRed(p[x]) + qGreen(p[x]) + qBlue(p[x])) / 3.0;
            ++count;
        }
    }
    return count == 0 ? 0.0 : sum / double(count);
}

// Where a slider's handle sits on a row of the picture, between two places: the first run of one colour that is
// lighter than the dock's ground (the groove is barely lighter, the letters of labels are not one colour).
std::optional<int> sliderHandle(const QImage& picture, int y, int from, int to)
{
    const auto* row = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
    const auto sum = [](QRgb c) { return qRed(c) + qGreen(c) + qBlue(c); };
    const int ground = sum(row[from]);
    for (int x = from; x + 8 < to; ++x) {
        const bool lighter = sum(row[x]) > ground + 40 && sum(row[x]) < 3 * 160;
        if (lighter && std::all_of(row + x, row + x + 8, [&](QRgb c) { return c == row[x]; })) {
            return x + 4;
        }
    }
    return std::nullopt;
}

TEST_F(UserRoad, TheContextMenuShowsTheSettingsWhereGainBrightensTheImageAndTheGenICamTree)
{
    configureCamera();
    Program program(environment_);
    const WindowId window = placedMainWindow(program, windowSize);
    ASSERT_NE(window, 0u) << log();
    ASSERT_TRUE(waitForMovingImages(window, "60_streaming")) << log();

    // A right click on the image, without a drag: the context menu.
    const QRect view = viewInWindow(window);
    auto openContextMenu = [&](const char* screenshot) -> WindowId {
        const QPoint at = x11_.geometry(window).topLeft() + view.center();
        if (!xdotool({"mousemove", "--sync", QString::number(at.x()), QString::number(at.y()), "click", "3"})) {
            return 0;
        }
        const WindowId menu = waitForOther(program, window);
        if (menu != 0) {
            waitFor([&] { return findText(grab(menu), "Show GenICam Settings").has_value(); });
            saveScreenshot(grab(window), screenshot);
            saveScreenshot(grab(menu), (std::string(screenshot) + "_menu").c_str());
        }
        return menu;
    };
    WindowId menu = openContextMenu("61_context_menu");
    ASSERT_NE(menu, 0u) << "no context menu on a right click\n" << log();
    std::optional<QPoint> entry;
    ASSERT_TRUE(waitFor([&] { return (entry = findText(grab(menu), "Show Settings")).has_value(); }))
        << "the menu has no \"Show Settings\"";
    EXPECT_TRUE(findText(grab(menu), "Show GenICam Settings").has_value());
    ASSERT_TRUE(click(x11_, menu, *entry));
    ASSERT_TRUE(waitForOnlyMainWindow(program));

    // The property dock on the left, with its buttons: the view makes room for it.
    ASSERT_TRUE(waitFor([&] { return viewInWindow(window).left() > view.left() + 100; }))
        << "the view keeps its place: " << describe(viewInWindow(window));
    const QRect left(0, 150, viewInWindow(window).left(), windowSize.height() - 150 - 22);
    EXPECT_TRUE(waitFor([&] { return findText(region(grab(window), left), "Update").has_value(); }))
        << "no \"Update\" button";
    EXPECT_TRUE(findText(region(grab(window), left), "Reset").has_value()) << "no \"Reset\" button";
    EXPECT_TRUE(findText(region(grab(window), left), "Device Properties").has_value()) << "no dock title";
    saveScreenshot(grab(window), "62_property_dock");

    // Gain's slider dragged to its right end and beyond: its value text shows the camera's highest gain, and the
    // image brightens.
    std::optional<QPoint> gainText;
    ASSERT_TRUE(waitFor([&] { return (gainText = findText(region(grab(window), left), "0 dB")).has_value(); }))
        << "no gain of 0 dB in the dock";
    const QPoint gainRow = left.topLeft() + *gainText;
    const std::optional<int> handle = sliderHandle(grab(window), gainRow.y(), left.left(), gainRow.x() - 40);
    ASSERT_TRUE(handle.has_value()) << "no slider handle in the gain row";
    const auto imageBrightness = [&] {
        const QImage picture = viewPicture(window);
        return brightness(picture, imageArea(picture));
    };
    const double before = imageBrightness();
    const QPoint grip = x11_.geometry(window).topLeft() + QPoint(*handle, gainRow.y());
    ASSERT_TRUE(xdotool({"mousemove", "--sync", QString::number(grip.x()), QString::number(grip.y()), "mousedown", "1",
                         "mousemove", "--sync", QString::number(grip.x() + 6), QString::number(grip.y()), "mousemove",
                         "--sync", QString::number(grip.x() + 300), QString::number(grip.y()), "mouseup", "1"}));
    const QRect gainRowStrip(left.left(), gainRow.y() - 12, left.width(), 24);
    EXPECT_TRUE(waitFor([&] { return findText(region(grab(window), gainRowStrip), "48 dB").has_value(); }))
        << "the gain's value text does not show the highest gain";
    double after = 0;
    EXPECT_TRUE(waitFor([&] { return (after = imageBrightness()) > before + 40; }))
        << "the image does not brighten: " << before << " then " << after;
    saveScreenshot(grab(window), "63_gain_raised");

    // "Update" reads the camera back: the raised gain stays.
    ASSERT_TRUE(clickText(window, "Update", left));
    ASSERT_TRUE(pointAt(window, {700, 18}));
    EXPECT_TRUE(findText(region(grab(window), gainRowStrip), "48 dB").has_value()) << "the camera lost the gain";

    // The GenICam tree from the context menu: a second dock, in a tab beside the properties.
    menu = openContextMenu("64_context_menu_again");
    ASSERT_NE(menu, 0u) << log();
    ASSERT_TRUE(waitFor([&] { return (entry = findText(grab(menu), "Show GenICam Settings")).has_value(); }));
    ASSERT_TRUE(click(x11_, menu, *entry));
    ASSERT_TRUE(waitForOnlyMainWindow(program));
    // The docks share the left side: their tabs at its foot, the tree's on top.
    const auto dockSide = [&] { return QRect(0, 150, viewInWindow(window).left(), windowSize.height() - 150 - 22); };
    QRect dockArea = dockSide();
    const QRect tabStrip(0, dockArea.bottom() - 40, dockArea.width(), 40);
    EXPECT_TRUE(waitFor([&] { return findText(region(grab(window), dockArea), "GenICam Properties").has_value(); }))
        << "no GenICam dock";
    EXPECT_TRUE(waitFor([&] {
        const QImage tabs = region(grab(window), tabStrip);
        return findText(tabs, "Device Properties").has_value() && findText(tabs, "GenICam Properties").has_value();
    })) << "the two docks are not tabs of one place";
    saveScreenshot(grab(window), "65_genicam_dock");

    // The tree's search finds the gain, which the camera holds as the slider left it.
    const int treeFont = 13;
    // The docks' side widens to the tree's width once the tabs are laid out: a moment later in a slow build.
    ASSERT_TRUE(waitFor([&] {
        dockArea = dockSide();
        return (entry = findText(region(grab(window), dockArea), "Search Properties (Ctrl-F)", treeFont)).has_value();
    })) << "no search field in the tree";
    // Typed once the field shows it has the keyboard (its frame lights up), as a user would: keys typed before the
    // program took the click would go to the view, which had the keyboard since the context menu.
    const QRect field(dockArea.left() + entry->x() - 130, dockArea.top() + entry->y() - 12, 260, 24);
    const QImage unfocused = region(grab(window), field);
    ASSERT_TRUE(click(x11_, window, dockArea.topLeft() + *entry));
    ASSERT_TRUE(waitFor([&] { return changedPixels(region(grab(window), field), unfocused) > 100; }))
        << "the search field does not take the keyboard";
    ASSERT_TRUE(xdotool({"type", "--delay", "50", "Gain"}));
    EXPECT_TRUE(waitFor([&] {
        const QImage tree = region(grab(window), dockArea);
        return findText(tree, "Gain Auto", treeFont).has_value() && findText(tree, "48 dB", treeFont).has_value() &&
               !findText(tree, "Serial Number", treeFont).has_value();
    })) << "the search does not narrow the tree to the gain, or the camera does not hold the slider's gain";
    saveScreenshot(grab(window), "66_genicam_gain");

    // Back on the properties' tab, "Reset" puts the camera back to its defaults.
    ASSERT_TRUE(clickText(window, "Device Properties", tabStrip));
    // The docks' side is as wide as the wider dock now.
    const QRect widerGainRow(0, gainRowStrip.top(), dockArea.width(), gainRowStrip.height());
    ASSERT_TRUE(clickText(window, "Reset", dockArea));
    EXPECT_TRUE(waitFor([&] { return findText(region(grab(window), widerGainRow), "0 dB").has_value(); }))
        << "the gain's value text does not go back to 0 dB";
    EXPECT_TRUE(waitFor([&] { return (after = imageBrightness()) < before + 10; }))
        << "the image stays bright: " << before << " then " << after;
    saveScreenshot(grab(window), "67_reset");

    x11_.requestClose(window);
    ASSERT_TRUE(program.waitForExit()) << log();
    EXPECT_EQ(program.exitCode(), 0) << log();
}

// Capture from the ribbon on a fresh account, which has no Documents and no Pictures folder yet: a clip recorded
// with Start and Stop of the video tab into Documents, decoded back, and a timed sequence of three images from the
// sequence timer's dock into Pictures, where the user guide says they go. The settings page and both sequence docks
// are shown on the way.
// The log's line of a recording's end: the frames its file keeps and those it dropped.
struct RecordingEnd {
    int kept = 0;
    int dropped = 0;
};

std::optional<RecordingEnd> recordingEnd(const std::string& log, const fs::path& clip)
{
    const std::string start = "Recording " + clip.string() + " ended: ";
    const auto at = log.find(start);
    if (at == std::string::npos) {
        return std::nullopt;
    }
    RecordingEnd end;
    if (std::sscanf(log.c_str() + at + start.size(), "%d frames kept, %d dropped", &end.kept, &end.dropped) != 2) {
        return std::nullopt;
    }
    return end;
}

TEST_F(UserRoad, RecordsAClipFromTheRibbonAndTakesATimedSequence)
{
    const fs::path shots = home_.path() / "Pictures";
    {
        configureCamera();
        const json sequence{{"parameters",
                             {{"imageFiletype", {{"type", 5}, {"value", "PNG"}}},
                              {"intervallSeconds", {{"type", 1}, {"value", 1}}},
                              {"endAfterFramesEnabled", {{"type", 3}, {"value", true}}},
                              {"endFrames", {{"type", 1}, {"value", 3}}}}}};
        std::ofstream(userFolder() / (cameraName + "_sequence2.json")) << sequence.dump();
    }
    Program program(environment_);
    const WindowId window = placedMainWindow(program, windowSize);
    ASSERT_NE(window, 0u) << log();
    ASSERT_TRUE(waitForMovingImages(window, "70_capture_streaming")) << log();
    const QRect belowRibbon(0, ribbon().bottom() + 1, windowSize.width(), statusBar().top() - ribbon().bottom() - 1);

    // The video tab: Start records into the Documents folder until Stop.
    ASSERT_TRUE(clickText(window, "Video Capture", {0, 36, 600, 24}));
    // The device tab has a "Settings" of its own: the video tab's is clicked once that tab is shown.
    ASSERT_TRUE(waitFor([&] { return ribbonShows(window, "Codec"); }));
    ASSERT_TRUE(ribbonButton(window, "Settings"));
    ASSERT_TRUE(waitFor([&] { return findText(region(grab(window), belowRibbon), "Hardware Encoding").has_value(); }))
        << "no settings page";
    saveScreenshot(grab(window), "71_video_settings");
    const fs::path clip = home_.path() / "Documents" / "video_MR01.mp4";
    ASSERT_FALSE(fs::exists(clip.parent_path()));
    ASSERT_FALSE(fs::exists(shots));
    ASSERT_TRUE(ribbonButton(window, "Start"));
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(waitFor([&] { return fs::exists(clip) && fs::file_size(clip) > 0; })) << log();
    QThread::msleep(3000);
    saveScreenshot(grab(window), "72_recording");
    ASSERT_TRUE(ribbonButton(window, "Stop"));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ASSERT_TRUE(waitFor([&] { return testsupport::isFinishedMp4(clip); })) << log();
    const testsupport::DecodedVideo video = testsupport::decodeVideo(clip);
    ASSERT_TRUE(video.opened);
    EXPECT_EQ(video.width, 640);
    EXPECT_EQ(video.height, 480);
    // Frames keep their capture times: the file's rate is the one delivered, at most the camera's; a loaded
    // machine may drop frames on the way, never add any, and the clip lasts no longer than the recording ran
    // (its last frame lasting one gap of the delivered rate). The clip holds what the recording's end counted as
    // kept of the frames the camera delivered to it (kept and dropped), at whatever speed this machine encodes.
    EXPECT_LE(av_q2d(video.rate), 60.5);
    EXPECT_LE(video.frames, int(60 * seconds) + 5) << seconds << " s";
    const std::optional<RecordingEnd> ended = recordingEnd(log(), clip);
    ASSERT_TRUE(ended) << log();
    const int kept = ended->kept, dropped = ended->dropped;
    EXPECT_EQ(video.frames, kept) << dropped << " dropped";
    EXPECT_GT(kept, 0);
    EXPECT_GE(kept + dropped, 3 * 10) << "the camera delivered the recording no more than 10 frames a second";
    EXPECT_LT(video.durationSeconds, seconds + 0.5);

    // The capture tab: the sequence timer's Start takes three images a second apart, as the settings file says.
    ASSERT_TRUE(ribbonTab(window, "Capture"));
    ASSERT_TRUE(ribbonButton(window, "Sequence Settings"));
    ASSERT_TRUE(waitFor([&] { return findText(region(grab(window), belowRibbon), "Target Directory").has_value(); }))
        << "no sequence settings";
    saveScreenshot(grab(window), "73_sequence_settings");
    ASSERT_TRUE(ribbonButton(window, "Sequence Timer"));
    ASSERT_TRUE(waitFor([&] { return findText(region(grab(window), belowRibbon), "Image_0.png").has_value(); }))
        << "the timer does not name the next file";
    saveScreenshot(grab(window), "74_sequence_timer");
    ASSERT_TRUE(clickText(window, "Start", belowRibbon));
    EXPECT_TRUE(waitFor([&] {
        return fs::exists(shots / "Image_0.png") && fs::exists(shots / "Image_1.png") &&
               fs::exists(shots / "Image_2.png");
    })) << log();
    EXPECT_TRUE(waitFor([&] { return findText(region(grab(window), belowRibbon), "Image_3.png").has_value(); }))
        << "the timer does not move on to the next file";
    EXPECT_FALSE(fs::exists(shots / "Image_3.png")) << "the sequence does not end after three images";
    saveScreenshot(grab(window), "75_sequence_done");

    x11_.requestClose(window);
    ASSERT_TRUE(program.waitForExit()) << log();
    EXPECT_EQ(program.exitCode(), 0) << log();
}

} // namespace

namespace {

// The histogram dock beside the live view, then a region of interest drawn on the view that the camera takes
// as its format, and its undo.
TEST_F(UserRoad, TheHistogramDockAndARegionOfInterestTheCameraTakes)
{
    const QPoint zoomList(91, 108);
    Program program(environment_);
    const WindowId window = placedMainWindow(program, windowSize);
    ASSERT_NE(window, 0u) << log();
    const WindowId dialog = waitForOther(program, window, "Select Device");
    ASSERT_NE(dialog, 0u) << log();
    std::optional<QPoint> row;
    ASSERT_TRUE(waitFor([&] { return (row = findText(grab(dialog), "MR01")).has_value(); }));
    const QPoint rowOnScreen = *row + x11_.geometry(dialog).topLeft();
    ASSERT_TRUE(xdotool({"mousemove", "--sync", QString::number(rowOnScreen.x()), QString::number(rowOnScreen.y()),
                         "click", "--repeat", "2", "1"}));
    ASSERT_TRUE(waitForOnlyMainWindow(program));
    ASSERT_TRUE(waitForMovingImages(window, "70_opened")) << log();
    ASSERT_TRUE(waitForStatus(window, "BayerRG8 (640x480)"));

    // The dock shows its rows and the histogram of the colour camera.
    ASSERT_TRUE(ribbonTab(window, "View"));
    ASSERT_TRUE(ribbonButton(window, "Histogram"));
    EXPECT_TRUE(waitFor([&] { return findText(grab(window), "Display Mode").has_value(); })) << "no histogram dock";
    ASSERT_TRUE(choose(program, window, zoomList, "1:1"));
    EXPECT_TRUE(waitForStatus(window, "Zoom: 100%"));
    saveScreenshot(grab(window), "71_histogram_dock");

    // ROI: its dialog opens beside the view; the image is shown 1:1 once the view has settled.
    ASSERT_TRUE(ribbonTab(window, "Device"));
    ASSERT_TRUE(ribbonButton(window, "ROI"));
    EXPECT_TRUE(waitFor([&] { return findText(grab(window), "Auto Center").has_value(); })) << "no ROI dialog";
    const QRect view = viewInWindow(window);
    const QRect image =
        settledImageArea(window, [](const QRect& a) { return a.size() == QSize(640, 480); }).translated(view.topLeft());
    ASSERT_EQ(image.size(), QSize(640, 480)) << describe(image);
    const QPoint from = image.topLeft() + QPoint(101, 61), to = image.topLeft() + QPoint(303, 202);
    auto screen = [&](QPoint p) {
        p += x11_.geometry(window).topLeft();
        return QStringList{QString::number(p.x()), QString::number(p.y())};
    };
    ASSERT_TRUE(xdotool(QStringList{"mousemove", "--sync"} + screen(from)));
    ASSERT_TRUE(xdotool({"mousedown", "1"}));
    // The view samples the buttons at each frame it draws: the drag goes on once a frame was drawn with the button
    // down where it was pressed (on a loaded machine the press was seen only halfway).
    const QImage pressed = viewPicture(window);
    ASSERT_TRUE(waitFor([&] { return changedPixels(pressed, viewPicture(window)) > 0; }));
    ASSERT_TRUE(xdotool(QStringList{"mousemove", "--sync"} + screen((from + to) / 2)));
    ASSERT_TRUE(xdotool(QStringList{"mousemove", "--sync"} + screen(to)));
    ASSERT_TRUE(xdotool({"mouseup", "1"}));
    // The red outline on the view: its right edge crosses the row through the middle of the region.
    auto outlineShown = [&] {
        const QImage v = viewPicture(window);
        const QPoint row = image.topLeft() - view.topLeft() + QPoint(0, 130);
        for (int x = 290; x <= 310; ++x) {
            const QRgb c = v.pixel(row.x() + x, row.y());
            if (qRed(c) > 220 && qGreen(c) < 40 && qBlue(c) < 40)
                return true;
        }
        return false;
    };
    EXPECT_TRUE(waitFor(outlineShown)) << "no rectangle drawn";
    saveScreenshot(grab(window), "72_roi_drawn");

    // A click into the rectangle: the camera takes it (sizes in the camera's steps of 8 and 4). The live view samples
    // its buttons once per frame, so the button is released once the press has shown: the rectangle goes.
    ASSERT_TRUE(xdotool(QStringList{"mousemove", "--sync"} + screen((from + to) / 2)));
    ASSERT_TRUE(xdotool({"mousedown", "1"}));
    EXPECT_TRUE(waitFor([&] { return !outlineShown(); })) << "the rectangle stays after the click";
    ASSERT_TRUE(xdotool({"mouseup", "1"}));
    // Drawn away from the origin, the size steps down: the region ends at or before the released pixel, each end
    // found within a pixel of where it was aimed.
    const QStringList taken{"(192x136)", "(192x140)", "(200x136)", "(200x140)", "(200x144)", "(208x140)"};
    QString seen;
    EXPECT_TRUE(waitFor([&] {
        for (const auto& size : taken)
            if (statusShows(window, "BayerRG8 " + size))
                return !(seen = size).isEmpty();
        return false;
    })) << "the camera did not take the region\n"
        << log();
    EXPECT_TRUE(waitForMovingImages(window, "73_roi_applied"));

    ASSERT_TRUE(ribbonButton(window, "Undo ROI"));
    EXPECT_TRUE(waitForStatus(window, "BayerRG8 (640x480)")) << "undo did not return to the full frame";
    saveScreenshot(grab(window), "74_roi_undone");
}

} // namespace

namespace {

bool nearWhite(QRgb c)
{
    return qRed(c) > 225 && qGreen(c) > 225 && qBlue(c) > 225;
}

// How much of a horizontal line from x1 to x2 (inclusive) shows white within a pixel above or below row y.
double whiteShare(const QImage& picture, int y, int x1, int x2)
{
    int white = 0;
    for (int x = x1; x <= x2; ++x) {
        white +=
            nearWhite(picture.pixel(x, y - 1)) || nearWhite(picture.pixel(x, y)) || nearWhite(picture.pixel(x, y + 1));
    }
    return double(white) / double(x2 - x1 + 1);
}

// Measuring on the live view of a calibrated microscope: a line and a circle drawn with the pointer show their
// calibrated labels, the keys undo and redo them, a measure-objects file brings them back, and a snapshot holds
// them.
class MeasureRoad : public UserRoad {
protected:
    void SetUp() override
    {
        UserRoad::SetUp();
        if (IsSkipped()) {
            return;
        }
        std::ofstream(userFolder() / "configuration.json") << json{{"devices", {{{"name", cameraName}}}}}.dump();
        // Ten image pixels to the millimetre, two decimal places.
        const json microscopes{
            {"microscopes",
             {{{"name", "Bench"},
               {"selected-magnification", "10x"},
               {"magnifications",
                {{{"name", "10x"}, {"unit", "Millimeter"}, {"dots-per-unit", 10.0}, {"decimal-planes", 2}}}}}}},
            {"selected-microscope", "Bench"}};
        std::ofstream(userFolder() / ("measure-config-" + cameraName + ".json")) << microscopes.dump();
        QFontDatabase::addApplicationFont(VANTREL_DATA_DIR "/arial.ttf");
    }

    // The live view reads its buttons once per painted frame: a press is held until two frames were painted,
    // so that the view has seen it, and released the same way.
    bool holdThenRelease(WindowId window, const QString& down, const QString& up, const QStringList& what)
    {
        const auto twoFrames = [&] {
            for (int painted = 0; painted < 2; ++painted) {
                const QImage before = viewPicture(window);
                if (!waitFor([&] { return changedPixels(before, viewPicture(window)) > 0; })) {
                    return false;
                }
            }
            return true;
        };
        return xdotool(QStringList{down} + what) && twoFrames() && xdotool(QStringList{up} + what) && twoFrames();
    }
    bool clickView(WindowId window, QPoint inWindow)
    {
        return pointAt(window, inWindow) && holdThenRelease(window, "mousedown", "mouseup", {"1"});
    }

    // A label's value as the overlay draws it: in the shipped label font at the appearance's default size. The
    // values and units are read; the words before them are drawn with other hinting than the test's own.
    std::optional<QPoint> findLabel(const QImage& picture, const QString& text)
    {
        return findText(picture, text, 13, "Liberation Sans");
    }
};

TEST_F(MeasureRoad, ALineAndACircleAreMeasuredUndoneRedoneSavedLoadedAndSnapped)
{
    const QPoint zoomList(91, 108);
    const QPoint titleBarSnap(193, 18);
    Program program(environment_);
    const WindowId window = placedMainWindow(program, windowSize);
    ASSERT_NE(window, 0u) << log();
    ASSERT_TRUE(waitForMovingImages(window, "80_measure_streaming")) << log();
    ASSERT_TRUE(ribbonTab(window, "View"));
    ASSERT_TRUE(choose(program, window, zoomList, "1:1"));
    ASSERT_TRUE(waitForStatus(window, "Zoom: 100%"));
    const QRect view = viewInWindow(window);
    const QRect image =
        settledImageArea(window, [](const QRect& a) { return a.size() == QSize(640, 480); }).translated(view.topLeft());
    ASSERT_EQ(image.size(), QSize(640, 480)) << describe(image);
    // Image pixels to the view's picture and to the window.
    const auto inView = [&](QPoint p) { return image.topLeft() - view.topLeft() + p; };
    const auto inWindow = [&](QPoint p) { return image.topLeft() + p; };

    // A line of 200 image pixels: 20 mm.
    ASSERT_TRUE(ribbonTab(window, "Measure"));
    ASSERT_TRUE(ribbonButton(window, "Line"));
    ASSERT_TRUE(clickView(window, inWindow({100, 100})));
    ASSERT_TRUE(clickView(window, inWindow({300, 100})));
    // The new object is selected and drawn in the selection's colour: a click beside it shows it as it stays.
    ASSERT_TRUE(clickView(window, inWindow({600, 20})));
    // The label covers the line's start: its end shows.
    const auto lineShown = [&] {
        return whiteShare(viewPicture(window), inView({0, 100}).y(), inView({240, 0}).x(), inView({290, 0}).x()) > 0.9;
    };
    EXPECT_TRUE(waitFor(lineShown)) << "no line drawn";
    EXPECT_TRUE(waitFor([&] { return findLabel(viewPicture(window), "20.00 mm").has_value(); }))
        << "no calibrated length";
    saveScreenshot(grab(window), "81_measure_line");

    // A circle of radius 60 image pixels around (450, 300): 6 mm.
    ASSERT_TRUE(choose(program, window, "Circle", "Circle"));
    ASSERT_TRUE(clickView(window, inWindow({450, 300})));
    ASSERT_TRUE(clickView(window, inWindow({510, 300})));
    ASSERT_TRUE(clickView(window, inWindow({600, 20})));
    const auto circleShown = [&] {
        const QImage v = viewPicture(window);
        const QPoint top = inView({450, 240}), bottom = inView({450, 360});
        return nearWhite(v.pixel(top)) || nearWhite(v.pixel(top + QPoint(0, 1))) || nearWhite(v.pixel(bottom)) ||
               nearWhite(v.pixel(bottom - QPoint(0, 1)));
    };
    EXPECT_TRUE(waitFor(circleShown)) << "no circle drawn";
    EXPECT_TRUE(waitFor([&] {
        const QImage v = viewPicture(window);
        return findLabel(v, "6.00 mm").has_value() && findLabel(v, "12.00 mm").has_value();
    })) << "no calibrated radius and diameter";
    saveScreenshot(grab(window), "82_measure_circle");

    // Ctrl+Z takes the circle away, Ctrl+Y brings it back; the line stays.
    ASSERT_TRUE(pointAt(window, inWindow({600, 20})));
    ASSERT_TRUE(xdotool({"keydown", "ctrl"}));
    EXPECT_TRUE(holdThenRelease(window, "keydown", "keyup", {"z"}));
    EXPECT_TRUE(waitFor([&] { return !circleShown(); })) << "Ctrl+Z did not undo the circle";
    EXPECT_TRUE(lineShown());
    saveScreenshot(grab(window), "83_measure_undone");
    EXPECT_TRUE(holdThenRelease(window, "keydown", "keyup", {"y"}));
    ASSERT_TRUE(xdotool({"keyup", "ctrl"}));
    EXPECT_TRUE(waitFor(circleShown)) << "Ctrl+Y did not redo the circle";
    saveScreenshot(grab(window), "84_measure_redone");

    // Saved, both undone, and loaded again from the file.
    const fs::path objects = home_.path() / "objects.tvko";
    ASSERT_TRUE(ribbonButton(window, "Save"));
    WindowId fileDialog = waitForOther(program, window);
    ASSERT_NE(fileDialog, 0u) << "no dialog to save the objects";
    ASSERT_TRUE(typeInto(fileDialog, QString::fromStdString(objects.string())));
    ASSERT_TRUE(waitForOnlyMainWindow(program));
    ASSERT_TRUE(waitFor([&] { return fs::exists(objects); })) << log();
    const json saved = json::parse(readText(objects), nullptr, false);
    ASSERT_FALSE(saved.is_discarded()) << readText(objects);
    EXPECT_EQ(saved["objects"].size(), 2u) << saved.dump();
    ASSERT_TRUE(xdotool({"keydown", "ctrl"}));
    EXPECT_TRUE(holdThenRelease(window, "keydown", "keyup", {"z"}));
    EXPECT_TRUE(waitFor([&] { return !circleShown(); }));
    EXPECT_TRUE(holdThenRelease(window, "keydown", "keyup", {"z"}));
    ASSERT_TRUE(xdotool({"keyup", "ctrl"}));
    EXPECT_TRUE(waitFor([&] { return !lineShown() && !findLabel(viewPicture(window), "20.00 mm"); }))
        << "Ctrl+Z did not undo the line";
    ASSERT_TRUE(ribbonButton(window, "Load"));
    fileDialog = waitForOther(program, window);
    ASSERT_NE(fileDialog, 0u) << "no dialog to load objects";
    ASSERT_TRUE(typeInto(fileDialog, QString::fromStdString(objects.string())));
    ASSERT_TRUE(waitForOnlyMainWindow(program));
    EXPECT_TRUE(waitFor([&] { return lineShown() && circleShown(); })) << "the file did not bring the objects back";
    EXPECT_TRUE(waitFor([&] { return findLabel(viewPicture(window), "20.00 mm").has_value(); }));
    saveScreenshot(grab(window), "85_measure_loaded");

    // A snapshot holds the objects and their labels where the image has them.
    ASSERT_TRUE(click(x11_, window, titleBarSnap));
    const WindowId saveDialog = waitForOther(program, window);
    ASSERT_NE(saveDialog, 0u) << "no save dialog";
    ASSERT_TRUE(saveAsPng(program, saveDialog, "measured", "86_measure_snapshot_dialog"));
    const fs::path shot = home_.path() / "Pictures" / "measured.png";
    QImage snapshot;
    ASSERT_TRUE(waitFor([&] { return snapshot.load(QString::fromStdString(shot.string())); })) << log();
    snapshot = snapshot.convertToFormat(QImage::Format_RGB32);
    saveScreenshot(snapshot, "87_measure_snapshot");
    ASSERT_EQ(snapshot.size(), QSize(640, 480));
    EXPECT_GT(whiteShare(snapshot, 100, 240, 290), 0.9) << "no line in the snapshot";
    EXPECT_TRUE(nearWhite(snapshot.pixel(450, 240)) || nearWhite(snapshot.pixel(450, 241)) ||
                nearWhite(snapshot.pixel(450, 360)) || nearWhite(snapshot.pixel(450, 359)))
        << "no circle in the snapshot";
    EXPECT_TRUE(findLabel(snapshot, "20.00 mm").has_value()) << "no label in the snapshot";

    x11_.requestClose(window);
    ASSERT_TRUE(program.waitForExit()) << log();
    EXPECT_EQ(program.exitCode(), 0) << log();
}

} // namespace
} // namespace mainroad
