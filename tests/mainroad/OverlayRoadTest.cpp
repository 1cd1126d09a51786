// The real program with Lua overlays: a shipped script switched on for a virtual camera draws on its live view,
// and a hostile script beside it shows its error on that view while the picture, the other script and the
// program go on.
#include "Road.h"
#include "ScreenReading.h"

#include <nlohmann/json.hpp>

#include <optional>

using nlohmann::json;

namespace mainroad {
namespace {

const std::string cameraName = "Overlay-Cam";
const char* const virtualCameras = R"({"devices": [{"unique_name": "Overlay-Cam", "serial": "OV01"}]})";

bool isMagenta(QRgb p)
{
    return qRed(p) > 200 && qGreen(p) < 80 && qBlue(p) > 200;
}

// The columns and rows of the picture in which most pixels are the crosshair's colour.
struct Cross {
    int columns = 0;
    int rows = 0;
};

// Counted within the camera image where the view shows one, so that a view wider than the image counts the same.
Cross findCross(const QImage& view)
{
    const QRect area = imageArea(view);
    const QImage image = area.isEmpty() ? view : view.copy(area);
    Cross cross;
    for (int x = 0; x < image.width(); ++x) {
        int hits = 0;
        for (int y = 0; y < image.height(); ++y) {
            hits += isMagenta(image.pixel(x, y));
        }
        cross.columns += hits > image.height() / 2;
    }
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        int hits = 0;
        for (int x = 0; x < image.width(); ++x) {
            hits += isMagenta(line[x]);
        }
        cross.rows += hits > image.width() / 2;
    }
    return cross;
}

class OverlayRoad : public Road {
protected:
    void SetUp() override
    {
        Road::SetUp();
        environment_.insert("VYNCORE_TEST_VIRTUAL_DEVICES", virtualCameras);
        std::ofstream(userFolder() / "configuration.json") << json{{"devices", {{{"name", cameraName}}}}}.dump();
        // The crosshair in a colour the test pattern never shows, without its circle, 8 pixels wide.
        const json state = {{"parameters",
                             {{"Color", {{"type", "COLOR"}, {"value", 0xFF00FF}}},
                              {"Line width", {{"type", "INT"}, {"value", 8}}},
                              {"Show circle", {{"type", "BOOL"}, {"value", false}}}}}};
        std::ofstream(userFolder() / (cameraName + "_overlay_crosshair.json")) << state.dump(4);
    }

    void enable(std::initializer_list<const char*> scripts)
    {
        json overlays = json::object();
        for (const char* name : scripts) {
            overlays[name] = {{"enabled", true}};
        }
        std::ofstream(userFolder() / (cameraName + "_overlays.json")) << json{{"overlays", overlays}}.dump(4);
    }

    // The live view once the crosshair shows on it.
    QImage waitForCross(WindowId window, Cross& cross)
    {
        QImage picture;
        waitFor([&] {
            const WindowId view = x11_.largestChild(window);
            picture = view != 0 ? grab(view) : QImage();
            cross = picture.isNull() ? Cross{} : findCross(picture);
            return cross.columns >= 6 && cross.rows >= 6;
        });
        return picture;
    }
};

TEST_F(OverlayRoad, AShippedScriptDrawsItsCrosshairOnTheLiveView)
{
    enable({"crosshair"});
    Program program(environment_);
    const WindowId window = waitForMainWindow(program);
    ASSERT_NE(window, 0u) << log();
    ASSERT_TRUE(waitForMovingImages(window, "overlay_01_streaming")) << log();
    Cross cross;
    const QImage picture = waitForCross(window, cross);
    saveScreenshot(picture, "overlay_02_crosshair");
    // Two bands of the parameter's width (8 pixels, a little more or less where it is scaled to the view).
    EXPECT_GE(cross.columns, 6);
    EXPECT_LE(cross.columns, 12);
    EXPECT_GE(cross.rows, 6);
    EXPECT_LE(cross.rows, 12);
    // The shipped scripts were copied into the user's scripts folder.
    EXPECT_TRUE(fs::exists(userFolder() / "scripts" / "crosshair.lua"));
    x11_.requestClose(window);
    ASSERT_TRUE(program.waitForExit()) << log();
    EXPECT_EQ(program.exitCode(), 0) << log();
    const json overlays = json::parse(readText(userFolder() / (cameraName + "_overlays.json")), nullptr, false);
    EXPECT_EQ(overlays["overlays"]["crosshair"]["enabled"], true) << overlays.dump();
}

TEST_F(OverlayRoad, AHostileScriptShowsItsErrorWhileTheOtherScriptAndTheProgramGoOn)
{
    fs::create_directories(userFolder() / "scripts");
    std::ofstream(userFolder() / "scripts" / "hostile.lua")
        << "function onRender()\n  while true do pcall(function() while true do end end) end\nend\n";
    enable({"crosshair", "hostile"});
    Program program(environment_);
    const WindowId window = waitForMainWindow(program);
    ASSERT_NE(window, 0u) << log();
    ASSERT_TRUE(waitForMovingImages(window, "overlay_03_hostile_streaming")) << log();
    Cross cross;
    const QImage picture = waitForCross(window, cross);
    saveScreenshot(grab(window), "overlay_04_hostile_error");
    EXPECT_GE(cross.columns, 6) << "the crosshair stopped with the hostile script";
    ASSERT_TRUE(waitFor([&] { return log().find("lua script timeout.") != std::string::npos; })) << log();
    // Logged once, though it fails on every frame.
    const std::string text = log();
    EXPECT_EQ(text.find("lua script timeout."), text.rfind("lua script timeout.")) << text;
    x11_.requestClose(window);
    ASSERT_TRUE(program.waitForExit()) << log();
    EXPECT_EQ(program.exitCode(), 0) << log();
}

TEST_F(OverlayRoad, TheUserWidensTheCrosshairInTheOverlayPanel)
{
    // A copy of the crosshair named to come first in the panel's list, so that the panel opens on it.
    fs::create_directories(userFolder() / "scripts");
    fs::copy_file(fs::path(VANTREL_DATA_DIR) / "crosshair.lua", userFolder() / "scripts" / "a-cross.lua");
    fs::copy_file(userFolder() / (cameraName + "_overlay_crosshair.json"),
                  userFolder() / (cameraName + "_overlay_a-cross.json"));
    enable({"a-cross"});
    Program program(environment_);
    const WindowId window = waitForMainWindow(program);
    ASSERT_NE(window, 0u) << log();
    const QRect geometry(100, 60, 1700, 900);
    x11_.moveResize(window, geometry);
    ASSERT_TRUE(waitFor([&] { return x11_.geometry(window) == geometry; }));
    Cross cross;
    waitForCross(window, cross);
    ASSERT_LE(cross.columns, 12);

    const auto clickText = [&](const QString& text, const QRect& within) {
        std::optional<QPoint> at;
        if (!waitFor([&] { return (at = findText(grab(window).copy(within), text)).has_value(); })) {
            saveScreenshot(grab(window), ("overlay_not_found_" + text.toStdString()).c_str());
            return false;
        }
        const QPoint p = *at + within.topLeft() + x11_.geometry(window).topLeft();
        return xdotool({"mousemove", "--sync", QString::number(p.x()), QString::number(p.y()), "click", "1"});
    };
    ASSERT_TRUE(clickText("View", {0, 36, 300, 24}));
    ASSERT_TRUE(clickText("Overlay", {0, 60, geometry.width(), 90}));
    ASSERT_TRUE(waitFor([&] { return findText(grab(window), "Line width").has_value(); }))
        << "the panel lists no parameters";
    saveScreenshot(grab(window), "overlay_05_panel");

    // The line width's spin box lies right of its label in the dock's default width: the user types 20 there.
    std::optional<QPoint> label = findText(grab(window), "Line width");
    ASSERT_TRUE(label.has_value());
    // Typed once the field shows it has the keyboard (its cursor and frame light up), as a user would: keys typed
    // before a loaded program took the click would go to the widget that had the keyboard.
    const QPoint inWindow = *label + QPoint(200, 0);
    const QRect fieldArea(inWindow.x() - 40, inWindow.y() - 12, 80, 24);
    const QPoint field = inWindow + x11_.geometry(window).topLeft();
    // The field's look under the pointer, before the click: hovered, not focused.
    ASSERT_TRUE(xdotool({"mousemove", "--sync", QString::number(field.x()), QString::number(field.y())}));
    QImage unfocused;
    ASSERT_TRUE(waitFor([&] {
        const QImage before = unfocused;
        unfocused = region(grab(window), fieldArea);
        return changedPixels(before, unfocused) == 0;
    }));
    ASSERT_TRUE(xdotool({"click", "1"}));
    ASSERT_TRUE(xdotool({"windowfocus", "--sync", QString::number(window)}));
    if (!waitFor([&] { return changedPixels(region(grab(window), fieldArea), unfocused) > 10; })) {
        saveScreenshot(grab(window), "overlay_not_focused");
        FAIL() << "the line width's field does not take the keyboard";
    }
    ASSERT_TRUE(xdotool({"key", "ctrl+a"}));
    ASSERT_TRUE(xdotool({"type", "--delay", "50", "20"}));
    ASSERT_TRUE(xdotool({"key", "Return"}));
    EXPECT_TRUE(waitFor([&] {
        const QImage view = grab(x11_.largestChild(window));
        cross = findCross(view);
        return cross.columns >= 16;
    })) << cross.columns;
    saveScreenshot(grab(window), "overlay_06_widened");

    // The edited value is the script's own: it is kept for the camera when the program closes.
    x11_.requestClose(window);
    ASSERT_TRUE(program.waitForExit()) << log();
    EXPECT_EQ(program.exitCode(), 0) << log();
    const json state = json::parse(readText(userFolder() / (cameraName + "_overlay_a-cross.json")), nullptr, false);
    EXPECT_EQ(state["parameters"]["Line width"]["value"], 20) << state.dump();
}

} // namespace
} // namespace mainroad
