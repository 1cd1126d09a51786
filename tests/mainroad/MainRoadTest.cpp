// The real program, started as a separate process with a fresh user folder, driven through the display as a user
// would: it opens the camera its configuration names, streams, closes from the window manager's close request,
// writes its files, exits 0, and comes back with the same camera and the same window.
#include "Road.h"
#include "ScreenReading.h"

#include <nlohmann/json.hpp>

#include <optional>

namespace fs = std::filesystem;
using nlohmann::json;

namespace mainroad {
namespace {

const std::string cameraName = "MainRoad-Cam";
// One virtual colour camera and no network transports: the road does not depend on what else is on the machine.
const char* const virtualCameras = R"({"devices": [{"unique_name": "MainRoad-Cam", "serial": "MR01"}]})";

// The user's pointer and keyboard, through the display's test extension.
bool xdotool(const QStringList& arguments)
{
    return QProcess::execute("xdotool", arguments) == 0;
}

bool click(X11Session& x11, WindowId window, QPoint at)
{
    at += x11.geometry(window).topLeft();
    return xdotool({"mousemove", "--sync", QString::number(at.x()), QString::number(at.y()), "click", "1"});
}

QImage region(const QImage& image, const QRect& rect) { return image.copy(rect); }

class MainRoad : public Road {
protected:
    void SetUp() override
    {
        Road::SetUp();
        environment_.insert("VYNCORE_TEST_VIRTUAL_DEVICES", virtualCameras);
    }

    // A frame on its way when the stream was paused may still be drawn: the picture that then stands still.
    QImage settledPicture(WindowId view)
    {
        QImage picture = grab(view);
        const bool settled = waitFor([&] {
            QThread::msleep(100);
            QImage next = grab(view);
            const bool same = changedPixels(picture, next) == 0;
            picture = std::move(next);
            return same;
        });
        return settled ? picture : QImage();
    }

    // In the snapshot's save dialog: the name, then "Files of type" opened and PNG picked by its first letters.
    bool saveAsPng(Program& program, WindowId dialog, const QString& name, const char* screenshot)
    {
        // Without a window manager nothing gives the dialog the keyboard: the test does, as a click on it would.
        if (!xdotool({"windowfocus", "--sync", QString::number(dialog)}) ||
            !xdotool({"type", "--delay", "50", name})) {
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
    {
        std::ofstream(userFolder() / "configuration.json") << json{{"devices", {{{"name", cameraName}}}}}.dump();
    }
    const QRect moved(200, 150, 1100, 800);
    {
        Program program(environment_);
        const WindowId window = waitForMainWindow(program);
        ASSERT_NE(window, 0u) << "no main window titled " << mainWindowTitle << "\n" << log();
        ASSERT_TRUE(waitFor([&] { return log().find("Device Opened: Virtual Color Camera(MR01)") != std::string::npos; }))
            << log();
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
    environment_.insert("VYNCORE_TEST_VIRTUAL_DEVICES",
                        R"({"devices": [{"unique_name": "MainRoad-Cam", "serial": "MR01", "lose_after_frames": 150}]})");
    {
        std::ofstream(userFolder() / "configuration.json") << json{{"devices", {{{"name", cameraName}}}}}.dump();
    }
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
    if (QProcess::execute("xdotool", {"version"}) != 0) {
        GTEST_SKIP() << "xdotool is not installed";
    }
    {
        std::ofstream(userFolder() / "configuration.json") << json{{"devices", {{{"name", cameraName}}}}}.dump();
    }
    Program program(environment_);
    const WindowId window = waitForMainWindow(program);
    ASSERT_NE(window, 0u) << log();
    ASSERT_TRUE(waitForMovingImages(window, "20_before_pause")) << log();
    // The window's size fixes the ribbon's layout: the places below are those of the default 1024x768 window,
    // whose device tab scrolls with every button at its full width (the pause button after "Select Device").
    ASSERT_EQ(x11_.geometry(window).size(), QSize(1024, 768));
    const QRect pauseButton(800, 70, 40, 76);
    const QImage stopCaption = region(grab(window), pauseButton);

    // Pause: the button's caption changes, and the image stands still while frames would have come.
    ASSERT_TRUE(click(x11_, window, pauseButton.center()));
    ASSERT_TRUE(waitFor([&] { return changedPixels(region(grab(window), pauseButton), stopCaption) > 20; }))
        << "the pause button's caption does not change";
    const WindowId view = x11_.largestChild(window);
    const QImage paused = settledPicture(view);
    ASSERT_FALSE(paused.isNull()) << "the image never stands still after the pause";
    // At 60 frames a second, two seconds would show a hundred new frames.
    const auto watched = std::chrono::seconds(2);
    bool moved = false;
    waitFor([&] { return moved = changedPixels(paused, grab(view)) > 0; }, watched);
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
    })) << "no snapshot at " << shot << "\n"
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
    EXPECT_TRUE(waitFor([&] { return changedPixels(region(grab(window), pauseButton), stopCaption) == 0; }))
        << "the pause button's caption does not come back";
    EXPECT_TRUE(waitForMovingImages(window, "24_resumed"));

    x11_.requestClose(window);
    ASSERT_TRUE(program.waitForExit()) << log();
    EXPECT_EQ(program.exitCode(), 0) << log();
}

} // namespace
} // namespace mainroad
