// The drawing, parameter and application functions as scripts call them.
#include "ScriptFixture.h"

#include <gmock/gmock.h>

using testing::ElementsAre;
using testing::HasSubstr;

namespace scripttest {
namespace {

// Each expectRenders call writes and loads a new script, but state, app and driver live for the
// whole test, so a flag set between two calls applies to the second. Lua asserts in the body work
// as checks, because a failed one makes lastError non-empty.
class ScriptFunctionsTest : public ScriptFixture {
protected:
    // Runs body in onRender and expects no error.
    void expectRenders(const std::string& body)
    {
        auto script = renderScript(body);
        render(*script);
        EXPECT_EQ(script->lastError(), "") << body;
    }
};

// The four arguments are a box, not a centre and radii: (0, 0, 4, 4) has its centre at (2, 2), and
// the outline starts at the right-most point (4, 2). A box without height still gives 12 lines.
TEST_F(ScriptFunctionsTest, CircleSegmentsFollowTheRadii)
{
    struct Case {
        const char* call;
        std::size_t lines;
        const char* start; // the right-most point
    };
    // The space at the end of each start text closes the last number, so "4 2 " does not match a y
    // of 25.
    const Case cases[] = {{"drawCircle(0, 0, 4, 4)", 12, "drawLine 4 2 "},
                          {"drawCircle(0, 0, 30, 20)", 24, "drawLine 30 10 "},
                          {"drawCircle(0, 0, 27, 0)", 12, "drawLine 27 0 "}};
    for (const Case& c : cases) {
        expectRenders(c.call);
        const auto drawn = driver->callsStarting("drawLine");
        // Has to stop the test on a wrong count, since front() on an empty list is undefined.
        ASSERT_EQ(drawn.size(), c.lines) << c.call;
        EXPECT_THAT(drawn.front(), testing::StartsWith(c.start)) << c.call;
    }
    // The outline closes: the last line ends where the first began.
    expectRenders("drawCircle(0, 0, 30, 20)");
    EXPECT_THAT(driver->callsStarting("drawLine").back(), HasSubstr(" 30 10 1"));
}

TEST_F(ScriptFunctionsTest, RectangleOutlineLiesInsideAndRelativeBoxesKeepOnePixel)
{
    // The outline is four filled strips as thick as the line. With width 2 the bottom one starts
    // at y = 10 + 8 - 2 = 16 and the right one at x = 10 + 20 - 2 = 28, so nothing sticks out of
    // the box.
    expectRenders("setLineWidth(2) drawRect(10, 10, 20, 8)");
    EXPECT_THAT(driver->callsStarting("fillRect"),
                ElementsAre("fillRect 10 10 20 2", "fillRect 10 16 20 2", "fillRect 10 10 2 8", "fillRect 28 10 2 8"));
    // Off the live view, relative coordinates are not mapped: the position stays (10, 10), and the
    // empty box grows to one pixel.
    state.liveViewTarget = false;
    expectRenders("EnabledRelativeCoordinates() drawFilledRect(10, 10, 0, 0)");
    EXPECT_THAT(driver->callsStarting("fillRect"), ElementsAre("fillRect 10 10 1 1"));
    state.liveViewTarget = true;
    // On the live view the corner becomes (10 * 2 + 100, 10 * 2 + 50) = (120, 70), and the size is
    // only scaled, 5 * 2 = 10, without the offset.
    expectRenders("EnabledRelativeCoordinates() drawFilledRect(10, 10, 5, 5)");
    EXPECT_THAT(driver->callsStarting("fillRect"), ElementsAre("fillRect 120 70 10 10"));
}

TEST_F(ScriptFunctionsTest, ColourIsClamped)
{
    expectRenders("setColor(300, -5, 128) drawLine(0, 0, 1, 1)");
    // Looks for the colour among the recorded calls, as the frame may set others too.
    EXPECT_THAT(driver->callsStarting("setColor"), testing::Contains("setColor 255 0 128"));
}

TEST_F(ScriptFunctionsTest, AreaSizeInRelativeCoordinatesIsTheTurnedFrame)
{
    // Differs from the 640 by 480 of the drawing context, so the two answers cannot be confused.
    // At 90 degrees the width and height of the frame change places.
    app.formatSize = {1920, 1080};
    app.angle = 90;
    expectRenders("assert(graphicsWidth() == 640 and graphicsHeight() == 480) EnabledRelativeCoordinates() "
                  "assert(graphicsWidth() == 1080 and graphicsHeight() == 1920)");
}

TEST_F(ScriptFunctionsTest, TranslateMapsAPointOnlyOnTheLiveView)
{
    // The shift is mapped like a point, offset included: 100 * 2 + 100 = 300 and 50 * 2 + 50 =
    // 150. With the live view off, the same script shifts by a plain 100.
    expectRenders("EnabledRelativeCoordinates() translate(100, 50) drawLine(0, 0, 1, 0)");
    EXPECT_EQ(driver->lastTransform.tx, 300.0f);
    EXPECT_EQ(driver->lastTransform.ty, 150.0f);
    state.liveViewTarget = false;
    expectRenders("EnabledRelativeCoordinates() translate(100, 50) drawLine(0, 0, 1, 0)");
    EXPECT_EQ(driver->lastTransform.tx, 100.0f);
}

TEST_F(ScriptFunctionsTest, OverlaySwitchStopsImageTargetsOnly)
{
    state.liveViewTarget = false;
    // The line is counted by the driver and the image by the fake application, so each needs its
    // own check. liveImagesDrawn is not reset between the two scripts; the final 1 is the total of
    // both.
    expectRenders("setOverlayEnabled(false) drawLine(0, 0, 1, 1) drawImage(0, 0, 1, 1, 0)");
    EXPECT_TRUE(driver->callsStarting("drawLine").empty());
    EXPECT_EQ(app.liveImagesDrawn, 0);
    state.liveViewTarget = true;
    expectRenders("drawLine(0, 0, 1, 1) drawImage(0, 0, 1, 1, 0)");
    EXPECT_EQ(driver->callsStarting("drawLine").size(), 1u);
    EXPECT_EQ(app.liveImagesDrawn, 1);
}

// One run of both callbacks. The two middle fields are Lua bodies, either of which may be empty;
// error is a piece of the expected text, or empty when neither callback may fail.
struct ParameterCase {
    const char* what;
    const char* onInitialize;
    const char* onRender;
    const char* error;
};

// Some results are easy to misread. A maximum of 10.5 reads as 0, yet the default 5 is still
// returned, so a default is not clipped to its limits. 2^32 + 1 keeps its low 32 bits, 1. The
// colour 0xFF8000 splits into 0xFF = 255, 0x80 = 128 and 0. A getter without a name gives false or
// 0, while an unknown name or one of another kind is an error. addListParamater is spelled here as
// scripts must call it.
const ParameterCase kParameterCases[] = {
    {"int declared and read", "addIntParameter('Threshold', 0, 255, 128)",
     "assert(getIntParameter('Threshold') == 128)", ""},
    {"second declaration keeps the first", "addIntParameter('T', 0, 255, 128) addIntParameter('T', 0, 10, 5)",
     "assert(getIntParameter('T') == 128)", ""},
    {"fraction reads as zero", "addIntParameter('T', 0, 10.5, 5)", "assert(getIntParameter('T') == 5)", ""},
    {"low 32 bits count", "addIntParameter('T', 0, 10, 2^32 + 1)", "assert(getIntParameter('T') == 1)", ""},
    {"float", "addFloatParameter('F', 0, 1, 0.25)", "assert(getFloatParameter('F') == 0.25)", ""},
    {"bool", "addBoolParameter('B', true)", "assert(getBoolParameter('B') == true)", ""},
    {"colour", "addColorParameter('C', 0xFF8000)",
     "local r, g, b = getColorParameter('C') assert(r == 255 and g == 128 and b == 0)", ""},
    {"list", "addListParamater('Mode', 'Fast', {'Fast', 'Slow'})", "assert(getListParameter('Mode') == 'Fast')", ""},
    {"list with a number as value", "addListParamater('Mode', 5, {'Fast'})", "",
     "bad argument #2 to 'addListParamater' (string expected, got number)"},
    {"list with a table item", "addListParamater('Mode', 'a', {'a', {}})", "", "item 2 is not a string"},
    {"getter without name", "", "assert(getBoolParameter() == false and getIntParameter() == 0)", ""},
    {"declared in onRender is ignored", "", "addIntParameter('T', 0, 1, 1) getIntParameter('T')",
     "Unknown int Parameters: T"},
    {"other kind", "addBoolParameter('B', true)", "getIntParameter('B')", "Unknown int Parameters: B"},
    {"same name other kind", "addBoolParameter('B', true) addIntParameter('B', 0, 1, 1)", "",
     "Parameter already exists with different type: B"},
};

// Derives from ScriptFixture directly: expectRenders would fail the cases that are meant to end in
// an error.
class ParameterFunctionsTest : public ScriptFixture, public testing::WithParamInterface<ParameterCase> {};

TEST_P(ParameterFunctionsTest, DeclaresAndReads)
{
    const ParameterCase& c = GetParam();
    writeScript("p.lua", std::string("function onInitialize() ") + c.onInitialize + " end\nfunction onRender() " +
                             c.onRender + " end\n");
    app::LuaScript script("p.lua");
    script.onInitialize(state);
    std::string errors = script.lastError(); // the render starts a fresh error text
    render(script);
    // Joins the texts of both callbacks, since a case may fail in either; the check does not tell
    // which one it was.
    errors += script.lastError();
    if (std::string(c.error).empty()) {
        EXPECT_EQ(errors, "") << c.what;
    } else {
        EXPECT_THAT(errors, HasSubstr(c.error)) << c.what;
    }
}

INSTANTIATE_TEST_SUITE_P(Parameters, ParameterFunctionsTest, testing::ValuesIn(kParameterCases));

TEST_F(ScriptFunctionsTest, DeclaredParametersHaveTheirLimitsAndEditsReachTheScript)
{
    // The parameter is passed on as the line's first coordinate, so the recorded call shows the
    // value the script read.
    writeScript("p.lua", "function onInitialize() addIntParameter('Threshold', 0, 255, 128) end\n"
                         "function onRender() drawLine(getIntParameter('Threshold'), 0, 0, 0) end\n");
    app::LuaScript script("p.lua");
    script.onInitialize(state);
    auto parameters = script.getParameters();
    ASSERT_EQ(parameters.size(), 1u);
    // The cast gives null for a parameter of another kind, and the ASSERT below stops the test
    // before it is used.
    auto threshold = std::dynamic_pointer_cast<helper::IntParameter>(parameters[0]);
    ASSERT_TRUE(threshold);
    EXPECT_EQ(threshold->getMin(), 0);
    EXPECT_EQ(threshold->getMax(), 255);
    EXPECT_EQ(threshold->getDefault(), 128);
    // The value lies above the maximum of 255. The script reads it as 255 in the next frame,
    // without a new onInitialize.
    threshold->setValue(300);
    render(script);
    EXPECT_THAT(driver->callsStarting("drawLine"), ElementsAre("drawLine 255 0 0 0 1"));
}

TEST_F(ScriptFunctionsTest, ApplicationAnswersAsScriptsNeedThem)
{
    app.gray.assign(256, 1.0f);
    // Marks the last entry, which is index 256 in Lua, where tables count from 1.
    app.gray[255] = 7.0f;
    app.pressedButton = 1;
    app.downKey = 30;
    app.angle = 90;
    // Left of and above the image: in relative coordinates this would be ((90 - 100) / 2, (10 -
    // 50) / 2) = (-5, -20), and the script must get (0, 0).
    app.mouse = {90, 10};
    // The order matters for the mouse: its window position is read before
    // EnabledRelativeCoordinates and its image position after. Only the gray channel was filled,
    // so the red one is nil.
    expectRenders(R"lua(
        assert(deviceName() == "Virtual Colour" and deviceSerial() == "12345")
        assert(deviceVideoformat() == "BayerRG8")
        local w, h = deviceVideoformatSize() assert(w == 640 and h == 480)
        assert(liveViewZoomFactor() == 2 and liveViewAngle() == 90)
        assert(liveViewHFlip() == true and liveViewVFlip() == false)
        assert(mouseDown(1) == true and mouseDown(3) == false and mouseDown(0) == false)
        assert(keyDown(KEY_A) == true and keyDown(KEY_B) == false)
        local gray = getHistogramChannelGray() assert(#gray == 256 and gray[256] == 7)
        assert(getHistogramChannelRed() == nil)
        local x, y = mousePosition() assert(x == 90 and y == 10)
        EnabledRelativeCoordinates()
        x, y = mousePosition() assert(x == 0 and y == 0, x .. "," .. y)
        assert(type(getString("Menu/Items/Overlay")) == "string")
    )lua");
}

TEST_F(ScriptFunctionsTest, WithoutApplicationTheQueriesGiveEmptyAnswers)
{
    // The queries must then return empty text, false, zero or nil, and the script must run to its
    // end without an error.
    state.appInterface = nullptr;
    expectRenders(R"lua(
        assert(deviceName() == "" and keyDown(1) == false and mouseDown(1) == false)
        local w, h = deviceVideoformatSize() assert(w == 0 and h == 0)
        assert(getHistogramChannelGray() == nil)
    )lua");
}

} // namespace
} // namespace scripttest
