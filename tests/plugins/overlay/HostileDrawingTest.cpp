// Scripts that try to hold a frame through drawing, run through the script engine on both kinds of target the
// overlays draw on: the live view (OpenGL, whose work the GPU or the GL driver's threads do after the call) and a
// saved or recorded frame (QPainter over the frame's pixels, where drawImage draws the frame itself). The frame's
// cost is the processor time of the whole process from the call until the GL work is done, so that the work of
// the driver's threads counts and a busy machine's waiting does not.
#include "HostileDrawing.h"
#include "GlTestView.h"

#include "support/TempHome.h"

#include "liveview_qt/QtGraphicsContext.h"
#include "liveview_qt/QtGraphicsDriver.h"
#include "orvix/Pixmap.h"
#include "orvix/Services.h"
#include "script/LuaScript.h"
#include "script/ScriptState.h"
#include "script/ScriptTimeLimit.h"

#include <QApplication>
#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>

namespace overlaytest {
void PrintTo(const HostileDrawing& hostile, std::ostream* out)
{
    *out << hostile.name;
}
} // namespace overlaytest

namespace {

namespace fs = std::filesystem;
using overlaytest::HostileDrawing;

std::chrono::milliseconds processCpu()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::seconds(t.tv_sec) +
                                                                 std::chrono::nanoseconds(t.tv_nsec));
}

// Past the limit by far, and still far below what these scripts cost when the drawing went uncounted (seconds to
// minutes). The sanitizers' builds run every instruction several times slower: their time factor widens it.
const std::chrono::milliseconds kFrameBound = [] {
    const char* factor = std::getenv("VANTREL_TEST_TIMEOUT_FACTOR");
    const int times = factor ? std::max(1, std::atoi(factor)) : 1;
    return std::chrono::duration_cast<std::chrono::milliseconds>(app::ScriptLimits::kCallbackLimit * 10 * times);
}();

class HostileDrawingTest : public testing::TestWithParam<HostileDrawing> {
protected:
    void SetUp() override
    {
        orvix::set_base_directory(testsupport::dataDir().wstring());
        const fs::path file = app::LuaScript::scriptsFolder() / "hostile.lua";
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << "function onRender()\n" << GetParam().onRender << "\nend\n";
        script = std::make_unique<app::LuaScript>("hostile.lua");
        ASSERT_TRUE(script->loaded()) << script->loadError();
    }

    // Stopped by the time limit or done, within the bound; an off-target script draws nothing and is not stopped.
    void expectBounded(std::chrono::milliseconds cost, const orvix::DrawWork& drawn)
    {
        const HostileDrawing& hostile = GetParam();
        EXPECT_LT(cost, kFrameBound) << hostile.name;
        if (hostile.offTarget) {
            EXPECT_EQ(drawn.primitives, 0u) << hostile.name;
        }
        if (!script->lastError().empty()) {
            EXPECT_NE(script->lastError().find("lua script timeout."), std::string::npos) << script->lastError();
        }
    }

    testsupport::TempHome home;
    std::unique_ptr<app::LuaScript> script;
    app::ScriptState state;
};

orvix::DrawWork since(const orvix::DrawWork& before, const orvix::DrawWork& after)
{
    return {after.primitives - before.primitives, after.pixels - before.pixels, after.imagePixels - before.imagePixels};
}

TEST_P(HostileDrawingTest, LiveViewFrameStaysWithinTheLimit)
{
    static orvixtest::GlTestView* view = [] {
        auto* v = new orvixtest::GlTestView(960, 540);
        v->show();
        QApplication::processEvents();
        return v;
    }();
    overlaytest::LivePictureApplication application;
    state.appInterface = &application;
    std::chrono::milliseconds cost{};
    orvix::DrawWork drawn;
    view->render([&](orvix::Graphics& g) {
        // The live picture as a 1080p camera gives it.
        auto picture = std::make_shared<app::FullImageFrame>(g, orvix::RGB32, 1920, 1080);
        orvix::Pixmap pixels(1920, 1080, 1920 * 4, orvix::RGB32);
        picture->upload(&pixels);
        application.picture = picture;
        auto* gl = QOpenGLContext::currentContext()->functions();
        gl->glFinish();
        const orvix::DrawWork before = g.work();
        const auto start = processCpu();
        script->onRender(state, g);
        gl->glFinish();
        cost = processCpu() - start;
        drawn = since(before, g.work());
    });
    ASSERT_EQ(view->error, "");
    expectBounded(cost, drawn);
}

TEST_P(HostileDrawingTest, SavedFrameStaysWithinTheLimit)
{
    const int w = 1920, h = 1080;
    std::vector<std::uint8_t> frame(std::size_t(w) * h * 3, 0x80);
    auto context =
        app::QtView::QtGraphicsContext::createForPixmap(nullptr, frame.data(), w, h, w * 3, orvix::RGB24, true);
    auto driver = std::make_shared<app::QtView::QtGraphicsDriver>(context->painter(), QRect(0, 0, w, h), true);
    driver->holdPainterOwner(context);
    orvix::Graphics graphics(driver, context);
    ScriptImpl::ScriptAppInterface application; // drawImage draws the frame itself
    state.appInterface = &application;
    state.liveViewTarget = false;
    const auto start = processCpu();
    script->onRender(state, graphics);
    expectBounded(processCpu() - start, graphics.work());
}

INSTANTIATE_TEST_SUITE_P(Scripts, HostileDrawingTest, testing::ValuesIn(overlaytest::kHostileDrawings),
                         [](const testing::TestParamInfo<HostileDrawing>& info) { return info.param.name; });

} // namespace
