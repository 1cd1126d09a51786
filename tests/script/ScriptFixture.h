/*
 * Lets a test run a Lua script against a fake application and look at what it drew, without a
 * window or a device. SetUp points the base directory at the test data, creates the scripts
 * folder, builds the graphics on a recording driver and links the fake to the script state. A test
 * then writes a script, runs it through render and checks the recorded calls, the script's
 * lastError or the captured log. The fake answers from plain fields, so a test changes them before
 * the callback that reads them.
 */
#pragma once
#include "RecordingDriver.h"

#include "script/IAppInterface.h"
#include "script/LuaScript.h"
#include "script/ScriptState.h"

#include "support/LogCapture.h"
#include "support/TempHome.h"

#include "helper/KnownFolders.h"
#include "orvix/Graphics.h"
#include "orvix/Services.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

namespace scripttest {

// An application interface whose answers the test sets.
class FakeAppInterface : public LuaContext::IAppInterface {
public:
    // Empty by default, which a script sees as nil; a filled channel arrives as a table.
    std::vector<float> red, green, blue, gray;
    float zoom = 2.0f;
    int angle = 0;
    // The two flips differ by default, so an answer taken from the wrong one shows.
    bool vflip = false;
    bool hflip = true;
    orvix::Vec2<float> offset{100, 50};
    orvix::Vec2<int> mouse{0, 0};
    int pressedButton = 0;
    // Lies above the key codes the tests use, so no key of theirs is down until a test sets one.
    unsigned downKey = 9999;
    orvix::Vec2<int> formatSize{640, 480};
    int liveImagesDrawn = 0;
    // Runs inside deviceName, on the script's thread.
    std::function<void()> whileNamingTheDevice;

    std::vector<float> histogramRed() override { return red; }
    std::vector<float> histogramGreen() override { return green; }
    std::vector<float> histogramBlue() override { return blue; }
    std::vector<float> histogramGray() override { return gray; }
    float liveViewZoomFactor() override { return zoom; }
    int liveViewAngle() override { return angle; }
    bool liveViewVFlip() override { return vflip; }
    bool liveViewHFlip() override { return hflip; }
    // Zoom about the origin, then shift: simple enough to check by hand.
    orvix::Vec2<float> windowPointFromDataPoint(orvix::Vec2<float> p) override
    {
        // With the default zoom and offset, (10, 10) becomes (120, 70).
        return {p.x * zoom + offset.x, p.y * zoom + offset.y};
    }
    orvix::Vec2<float> dataPointFromWindowPoint(orvix::Vec2<float> p) override
    {
        // The exact inverse of the mapping above, so zoom must not be 0. Results can be negative:
        // (90, 10) gives (-5, -20).
        return {(p.x - offset.x) / zoom, (p.y - offset.y) / zoom};
    }
    orvix::Vec2<int> mousePosition() override { return mouse; }
    bool mouseButtonState(int button) override { return button == pressedButton; }
    bool keyDown(unsigned key) override { return key == downKey; }
    std::wstring deviceName() override
    {
        // Calling an empty std::function throws, and most tests leave it unset.
        if (whileNamingTheDevice)
            whileNamingTheDevice();
        return L"Virtual Colour";
    }
    std::wstring deviceSerial() override { return L"12345"; }
    std::wstring deviceVideoformat() override { return L"BayerRG8"; }
    orvix::Vec2<int> deviceVideoformatSize() override { return formatSize; }
    void drawLiveImage(orvix::Graphics*, float, float, float, float, float) override { ++liveImagesDrawn; }
};

// A temporary user folder with a scripts folder, a graphics that records what it is asked to draw, and a
// script state bound to a fake application.
class ScriptFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Has to be read before the next line replaces it; TearDown puts it back for the tests
        // that follow.
        previousBase_ = orvix::get_base_directory();
        orvix::set_base_directory(testsupport::dataDir().wstring());
        std::filesystem::create_directories(scriptsFolder());
        driver = std::make_shared<orvixtest::RecordingDriver>();
        context = std::make_shared<orvixtest::FixedContext>(640, 480);
        graphics = std::make_unique<orvix::Graphics>(driver, context);
        state.appInterface = &app;
    }
    void TearDown() override { orvix::set_base_directory(previousBase_); }

    std::filesystem::path scriptsFolder() const { return app::LuaScript::scriptsFolder(); }

    std::filesystem::path writeScript(const std::string& name, const std::string& text)
    {
        const auto path = scriptsFolder() / name;
        // The temporary stream is closed at the end of this statement, so the text is on disk
        // before a script loads it. An existing file of that name is replaced.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    // A script whose onRender runs body.
    std::unique_ptr<app::LuaScript> renderScript(const std::string& body, const std::string& name = "test.lua")
    {
        writeScript(name, "function onRender()\n" + body + "\nend\n");
        return std::make_unique<app::LuaScript>(name);
    }

    void render(app::LuaScript& script)
    {
        // Clears the earlier frame's calls, so the checks that follow count one frame only.
        driver->calls.clear();
        script.onRender(state, *graphics);
    }

    // Declared first and so destroyed last, after the members that may use the folder. In the same
    // way app outlives state, which holds a pointer to it.
    testsupport::TempHome home;
    testsupport::LogCapture log;
    FakeAppInterface app;
    app::ScriptState state;
    std::shared_ptr<orvixtest::RecordingDriver> driver;
    std::shared_ptr<orvixtest::FixedContext> context;
    std::unique_ptr<orvix::Graphics> graphics;
    std::wstring previousBase_;
};

} // namespace scripttest
