// The script object: loading, the three callbacks, their errors, the constants and the render state.
#include "ScriptFixture.h"

#include "script/ScriptTimeLimit.h"

#include <gmock/gmock.h>

#include <chrono>
#include <cstdlib>

using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

namespace scripttest {
namespace {

using LuaScriptTest = ScriptFixture;

// A script without onRender still loads; the gap shows only when a frame asks for the callback.
// lastError then carries the text on each frame, while the log takes it once.
TEST_F(LuaScriptTest, MissingOnRenderIsReportedOnEveryFrame)
{
    writeScript("empty.lua", "function onInitialize() end\n");
    app::LuaScript script("empty.lua");
    ASSERT_TRUE(script.loaded());
    for (int frame = 0; frame < 2; ++frame) {
        render(script);
        EXPECT_EQ(script.lastError(), "LUA: function 'onRender' is not implemented.");
    }
    EXPECT_EQ(log.texts("error").size(), 1u); // logged once
}

// A script that does not compile is not loaded and keeps its message in loadError, unlike one
// whose top-level code fails while running. hasError is true for it although no callback has run.
TEST_F(LuaScriptTest, SyntaxErrorLeavesTheScriptUnloaded)
{
    writeScript("syntax.lua", "function onRender(\n");
    app::LuaScript script("syntax.lua");
    EXPECT_FALSE(script.loaded());
    EXPECT_THAT(script.loadError(), StartsWith("LUA: Syntax error during pre-compilation.\n[string \"syntax.lua\"]"));
    EXPECT_TRUE(script.hasError());
}

// Brackets, tables, blocks and calls nested past what the compiler takes: refused as such, not as a lack of memory.
TEST_F(LuaScriptTest, TooDeeplyNestedScriptIsRefusedSayingSo)
{
    // Wraps the text in a thousand open and close pairs, from the inside out. With "(" the 1000
    // opening characters come first, so insert(1000, "1") puts an operand in the middle; empty
    // brackets would be a plain syntax error. Empty tables, blocks and calls are valid as they
    // are.
    const auto twice = [](const char* open, const char* close) {
        std::string text;
        for (int i = 0; i < 1000; ++i)
            text = open + text + close;
        return text;
    };
    const std::string scripts[] = {"return " + twice("(", ")").insert(1000, "1"), "local t = " + twice("{", "}"),
                                   twice("do ", " end"), "return " + twice("f(", ")")};
    for (const std::string& text : scripts) {
        writeScript("deep.lua", text);
        app::LuaScript script("deep.lua");
        EXPECT_FALSE(script.loaded());
        EXPECT_THAT(script.loadError(), HasSubstr("deep.lua: the script is nested too deeply")) << text.substr(0, 20);
        EXPECT_THAT(script.loadError(), Not(HasSubstr("memory")));
    }
}

// The script's own text is compiled within a callback's limit, as load compiles: one too large for it, or one that
// costs far more than its size (labels, each compared with those before it), is stopped (unbounded, 0.5 to 1 s
// each, while the manager's lock holds the frames), and a large one of data or comments loads.
TEST_F(LuaScriptTest, ScriptTextIsCompiledWithinTheLimit)
{
    // Each label gets its own number because Lua refuses a repeated label in the same block, which
    // would end the compile early with another error.
    std::string labels;
    for (int i = 1; i <= 30000; ++i)
        labels += "x = 1 ::a" + std::to_string(i) + ":: ";
    std::string ordinary;
    for (int i = 0; i < 3000000; ++i)
        ordinary += "x = 1 ";
    std::string data = "t = {";
    for (int i = 1; i <= 20000; ++i)
        data += std::to_string(i) + ",";
    std::string comments;
    for (int i = 0; i < 60000; ++i)
        comments += "-- a comment line of some length, as a long header or notes would have\n";
    struct Case {
        const char* what;
        std::string text;
        const char* error; // empty: it loads
    };
    const Case cases[] = {
        {"18 MB of ordinary text", ordinary, "cannot be compiled (lua script timeout.)"},
        {"400 KB of labels", labels, "cannot be compiled (lua script timeout.)"},
        {"110 KB of data", data + "}\nfunction onRender() end\n", ""},
        {"4 MB of comments", comments + "function onRender() end\n", ""},
    };
    // When set, it multiplies the time bound and lets the two loading cases pass even if they did
    // not load. It has to be a positive whole number: atoi gives 0 for other text, and no time is
    // below 0.
    const char* const factor = std::getenv("VANTREL_TEST_TIMEOUT_FACTOR");
    for (const Case& c : cases) {
        writeScript("large.lua", c.text);
        // The constructor compiles the script, so the two readings enclose the compile but not the
        // writing of the file.
        const std::int64_t before = app::threadCpuNs();
        app::LuaScript script("large.lua");
        const auto spent = std::chrono::nanoseconds(app::threadCpuNs() - before);
        if (std::string(c.error).empty()) {
            EXPECT_TRUE(script.loaded() || factor != nullptr) << c.what << ": " << script.loadError();
        } else {
            EXPECT_FALSE(script.loaded()) << c.what;
            EXPECT_THAT(script.loadError(), HasSubstr(std::string("large.lua: ") + c.error)) << c.what;
            EXPECT_LT(spent, app::ScriptLimits::kCallbackLimit * 3 * (factor ? std::atoi(factor) : 1)) << c.what;
        }
    }
}

TEST_F(LuaScriptTest, TopLevelFailureKeepsWhatWasDefinedBeforeIt)
{
    // KEY_ESC is 1 inside onRender but cannot be used in arithmetic while the chunk itself runs,
    // so the second line raises an error. By then the first line has defined onRender, which stays
    // callable.
    writeScript("top.lua", "function onRender() drawLine(0, 0, 1, 1) end\nlocal k = KEY_ESC + 1\n");
    app::LuaScript script("top.lua");
    ASSERT_TRUE(script.loaded());
    render(script);
    EXPECT_EQ(script.lastError(), "");
    EXPECT_EQ(driver->callsStarting("drawLine").size(), 1u);
}

// The view shows the script's own mistake, not its consequence: a callback the chunk never reached defining.
TEST_F(LuaScriptTest, CallbackMissingBecauseTheChunkFailedReportsTheChunksError)
{
    // The failing line now comes first, so onRender is never defined, and the text has no
    // onInitialize at all. Both calls below look for missing callbacks.
    writeScript("early.lua", "local k = KEY_ESC + 1\nfunction onRender() end\n");
    app::LuaScript script("early.lua");
    ASSERT_TRUE(script.loaded());
    script.onInitialize(state);
    render(script);
    EXPECT_THAT(script.lastError(), StartsWith("[string \"early.lua\"]:1: attempt to perform arithmetic"));
    EXPECT_THAT(script.lastError(), Not(HasSubstr("not implemented")));
    EXPECT_TRUE(script.hasError());
}

TEST_F(LuaScriptTest, ErrorsCarryTheChunkNameAndLine)
{
    auto script = renderScript("error('bad thing')");
    render(*script);
    EXPECT_THAT(script->lastError(), StartsWith("[string \"test.lua\"]:2: bad thing"));
    EXPECT_THAT(log.texts("error").at(0), StartsWith("LUA: error running function onRender: [string"));
}

TEST_F(LuaScriptTest, ErrorObjectThatIsNoTextStillShows)
{
    // Lua adds the chunk name and line to string messages only, so for a table the text can tell
    // no more than its type.
    auto script = renderScript("error({})");
    render(*script);
    EXPECT_EQ(script->lastError(), "error object is a table value");
}

TEST_F(LuaScriptTest, ScriptsDoNotShareGlobals)
{
    // Both scripts are loaded before either renders. With shared globals, b would find the x that
    // a had set, and its assert would fail. A failed Lua assert lands in lastError, so the joined
    // text is empty only if both passed.
    writeScript("a.lua", "x = 1 function onRender() assert(x == 1) x = 2 end");
    writeScript("b.lua", "function onRender() assert(x == nil) end");
    app::LuaScript a("a.lua");
    app::LuaScript b("b.lua");
    render(a);
    render(b);
    EXPECT_EQ(a.lastError() + b.lastError(), "");
}

TEST_F(LuaScriptTest, KeyCodesFollowTheInputEventCodes)
{
    // The last line pins down the spelling: the names are KEY_NUM_1 and KEY_DELETE_, while KEY_1
    // and KEY_DELETE stay undefined.
    auto script = renderScript(R"lua(
        assert(KEY_RESERVED == 0 and KEY_ESC == 1 and KEY_NUM_1 == 2 and KEY_NUM_0 == 11)
        assert(KEY_ENTER == 28 and KEY_KPASTERISK == 55 and KEY_SCROLLLOCK == 70 and KEY_F11 == 87)
        assert(KEY_F12 == 88 and KEY_SYSRQ == 99 and KEY_RIGHTALT == 100 and KEY_HOME == 102)
        assert(KEY_DELETE_ == 111 and KEY_PAUSE == 119 and KEY_F13 == 183 and KEY_F24 == 194)
        assert(KEY_DELETE == nil and KEY_1 == nil and KEY_KP1 == nil)
    )lua");
    render(*script);
    EXPECT_EQ(script->lastError(), "");
}

// The host draws on after the scripts (the live view's overview lines among it) with its own state.
TEST_F(LuaScriptTest, TransformStackAndLineWidthAreRestoredAfterOnRender)
{
    // The host starts with a shift, one pushed level and a line width of 2, so a mere reset to
    // defaults would not pass as a restore.
    graphics->translate(5.0f, 6.0f);
    graphics->pushTransform();
    graphics->setLineWidth(2.0f);
    const orvix::Transform before = graphics->transform;
    // Three pushes and one pop leave two levels too many, and the transform and line width are
    // changed as well. The frame still ends without an error.
    auto script = renderScript("pushMatrix() pushMatrix() pushMatrix() popMatrix() translate(10, 20) scale(2, 2) "
                               "rotate(45) setLineWidth(1e30)");
    render(*script);
    EXPECT_EQ(script->lastError(), "");
    EXPECT_EQ(graphics->transform.tx, before.tx);
    EXPECT_EQ(graphics->transform.a, before.a);
    EXPECT_EQ(graphics->transformStack().size(), 1u);
    EXPECT_TRUE(graphics->transform.notIdentity);
    EXPECT_EQ(graphics->lineWidth(), 2.0f);
}

TEST_F(LuaScriptTest, DrawingOutsideOnRenderIsALuaError)
{
    writeScript("init.lua", R"lua(
        function onInitialize()
            local x, y = windowPointFromDataPoint(1, 2)
            assert(x == 102 and y == 54)
            EnabledRelativeCoordinates()
            drawLine(0, 0, 1, 1)
        end
        function onClose() graphicsWidth() end
    )lua");
    app::LuaScript script("init.lua");
    script.onInitialize(state);
    EXPECT_THAT(script.lastError(), HasSubstr("Drawing is only available in 'onRender'."));
    EXPECT_THAT(script.lastError(), HasSubstr("init.lua\"]:6:"));
    script.onClose(state);
    EXPECT_THAT(script.lastError(), HasSubstr("init.lua\"]:8: Drawing is only available"));
    // The phase has to return to Idle even though both callbacks ended in an error.
    EXPECT_EQ(state.phase, app::ScriptState::Idle);
}

TEST_F(LuaScriptTest, StringWithoutFontIsALuaError)
{
    auto script = renderScript("drawString('abc', 1, 1)");
    render(*script);
    EXPECT_THAT(script->lastError(), HasSubstr("Invalid font."));
}

TEST_F(LuaScriptTest, FontSizesAreBoundedPerManager)
{
    auto script = renderScript("for size = 1, 300 do setFont('arial', size) end local w, h = textSize('Hg') "
                               "assert(h > 0)");
    render(*script); // loads the fonts, which a slow machine may not finish within one callback's time
    render(*script);
    EXPECT_EQ(script->lastError(), "");
    // The 300 requested sizes leave 8 entries. They are kept in the state, which both frames
    // share, not in the script.
    EXPECT_EQ(state.fontSizes.size(), 8u);
}

TEST_F(LuaScriptTest, ClosedScriptIsNoLongerLoaded)
{
    auto script = renderScript("drawLine(0, 0, 1, 1)");
    script->close();
    EXPECT_FALSE(script->loaded());
    std::string error;
    // After close, asking for onRender by name returns false instead of running the function the
    // script had.
    EXPECT_FALSE(script->callFunction("onRender", error));
}

} // namespace
} // namespace scripttest
