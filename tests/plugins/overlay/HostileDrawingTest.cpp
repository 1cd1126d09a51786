// Scripts that try to hold a frame through drawing, run through the script engine on both kinds of target the
// overlays draw on: the live view (OpenGL, whose work the GPU or the GL driver's threads do after the call) and a
// saved or recorded frame (QPainter over the frame's pixels, where drawImage draws the frame itself), beside
// ordinary scripts that draw much on 12 and 20 MP frames and must not be stopped. The frame's cost is the
// processor time of the whole process from the call until the GL work is done, so that the work of the driver's
// and Qt's helper threads counts and a busy machine's waiting does not.
#include "HostileDrawing.h"
#include "GlTestView.h"

#include "support/TempHome.h"

#include "helper/TextUtil.h"
#include "liveview_qt/QtGraphicsContext.h"
#include "liveview_qt/QtGraphicsDriver.h"
#include "orvix/Pixmap.h"
#include "orvix/Services.h"
#include "script/LuaScript.h"
#include "script/ScriptFolderWatcher.h"
#include "script/ScriptManager.h"
#include "script/ScriptState.h"
#include "script/ScriptTimeLimit.h"

#include <QApplication>
#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string_view>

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

// The sanitizers' builds run every instruction several times slower; their time factor widens the bounds.
const int kTimeFactor = [] {
    const char* factor = std::getenv("VANTREL_TEST_TIMEOUT_FACTOR");
    return factor ? std::max(1, std::atoi(factor)) : 1;
}();

// Past the limit by far, and still far below what these scripts cost when the drawing went uncounted (seconds to
// minutes).
const std::chrono::milliseconds kFrameBound =
    std::chrono::duration_cast<std::chrono::milliseconds>(app::ScriptLimits::kCallbackLimit * 10 * kTimeFactor);

// The script in the user's scripts folder, under the name given.
std::unique_ptr<app::LuaScript> writeScript(const std::string& file, const HostileDrawing& drawing)
{
    orvix::set_base_directory(testsupport::dataDir().wstring());
    const fs::path path = app::LuaScript::scriptsFolder() / file;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << overlaytest::scriptText(drawing);
    return std::make_unique<app::LuaScript>(file);
}

orvix::DrawWork since(const orvix::DrawWork& before, const orvix::DrawWork& after)
{
    return {after.primitives - before.primitives, after.pixels - before.pixels, after.imagePixels - before.imagePixels,
            after.costNs - before.costNs};
}

// What one frame of a script took: the process's processor time and what was drawn.
struct Frame {
    std::chrono::milliseconds cost{};
    orvix::DrawWork drawn;
};

orvixtest::GlTestView& liveView()
{
    static orvixtest::GlTestView* view = [] {
        auto* v = new orvixtest::GlTestView(960, 540);
        v->show();
        QApplication::processEvents();
        return v;
    }();
    return *view;
}

// The live picture as a camera of that size and layout gives it, drawn by the script's drawImage.
void showLivePicture(overlaytest::LivePictureApplication& application, orvix::Graphics& g, orvix::PixelFormat format,
                     int width, int height)
{
    if (application.picture && application.picture->format() == format &&
        application.picture->size() == orvix::Vec2<int>{width, height})
        return;
    const int bytes = format == orvix::RGB32 ? 4 : 1;
    application.picture = std::make_shared<app::FullImageFrame>(g, format, width, height);
    orvix::Pixmap pixels(width, height, width * bytes, format);
    application.picture->upload(&pixels);
}

// One frame of the live view with each script in turn, f telling each one's result.
void onLiveView(const std::vector<app::LuaScript*>& scripts, orvix::PixelFormat format, int width, int height,
                const std::function<void(app::LuaScript&, const Frame&)>& f)
{
    overlaytest::LivePictureApplication application;
    app::ScriptState state;
    state.appInterface = &application;
    for (app::LuaScript* script : scripts) {
        Frame frame;
        liveView().render([&](orvix::Graphics& g) {
            showLivePicture(application, g, format, width, height);
            auto* gl = QOpenGLContext::currentContext()->functions();
            gl->glFinish();
            const orvix::DrawWork before = g.work();
            const auto start = processCpu();
            script->onRender(state, g);
            gl->glFinish();
            frame.cost = processCpu() - start;
            frame.drawn = since(before, g.work());
        });
        ASSERT_EQ(liveView().error, "");
        f(*script, frame);
    }
}

// One saved or recorded frame of that size with the script: drawImage draws the frame itself.
Frame onSavedFrame(app::LuaScript& script, int width, int height, orvix::PixelFormat format = orvix::RGB24)
{
    const int bytes = format == orvix::RGB32 ? 4 : 3;
    const bool swap = format == orvix::RGB24;
    std::vector<std::uint8_t> pixels(std::size_t(width) * std::size_t(height) * std::size_t(bytes), 0x80);
    auto context = app::QtView::QtGraphicsContext::createForPixmap(nullptr, pixels.data(), width, height, width * bytes,
                                                                   format, swap);
    auto driver = std::make_shared<app::QtView::QtGraphicsDriver>(context->painter(), QRect(0, 0, width, height), swap);
    driver->holdPainterOwner(context);
    orvix::Graphics graphics(driver, context);
    ScriptImpl::ScriptAppInterface application;
    app::ScriptState state;
    state.appInterface = &application;
    state.liveViewTarget = false;
    const auto start = processCpu();
    script.onRender(state, graphics);
    return {processCpu() - start, graphics.work()};
}

// Stopped by the time limit or refused, or done, within the bound; an off-target script draws nothing.
void expectBounded(const HostileDrawing& hostile, const app::LuaScript& script, const Frame& frame)
{
    EXPECT_LT(frame.cost, kFrameBound) << hostile.name;
    if (hostile.offTarget) {
        EXPECT_EQ(frame.drawn.primitives, 0u) << hostile.name;
    }
    if (!script.lastError().empty()) {
        // Alternatives: which bound a script meets first can depend on the frame's size.
        bool matched = false;
        std::string_view rest = hostile.error;
        while (!matched) {
            const std::size_t bar = rest.find('|');
            matched = script.lastError().find(rest.substr(0, bar)) != std::string::npos;
            if (bar == std::string_view::npos)
                break;
            rest.remove_prefix(bar + 1);
        }
        EXPECT_TRUE(matched) << hostile.name << ": " << script.lastError();
    }
}

class HostileDrawingTest : public testing::TestWithParam<HostileDrawing> {
protected:
    void SetUp() override
    {
        script = writeScript("hostile.lua", GetParam());
        ASSERT_TRUE(script->loaded()) << script->loadError();
    }

    testsupport::TempHome home;
    std::unique_ptr<app::LuaScript> script;
};

TEST_P(HostileDrawingTest, LiveViewFrameStaysWithinTheLimit)
{
    onLiveView({script.get()}, orvix::RGB32, 1920, 1080,
               [&](app::LuaScript& s, const Frame& frame) { expectBounded(GetParam(), s, frame); });
}

TEST_P(HostileDrawingTest, SavedFrameStaysWithinTheLimit)
{
    expectBounded(GetParam(), *script, onSavedFrame(*script, 1920, 1080));
}

INSTANTIATE_TEST_SUITE_P(Scripts, HostileDrawingTest, testing::ValuesIn(overlaytest::kHostileDrawings),
                         [](const testing::TestParamInfo<HostileDrawing>& info) { return info.param.name; });

// Sound drawings over the live view come out pixel for pixel as the driver draws them whole, unclipped: a picture
// filling the view, one enlarged and turned past it, a translucent rectangle and a wide line partly off it; the
// picture 1e30 times enlarged beside them is refused and leaves the frame as it was.
TEST(SoundDrawingOnTheLiveView, IsDrawnAsTheDriverDrawsItWhole)
{
    testsupport::TempHome home;
    struct PictureApplication : ScriptImpl::ScriptAppInterface {
        orvix::Image* picture = nullptr;
        void drawLiveImage(orvix::Graphics* g, float x, float y, float sx, float sy, float angle) override
        {
            if (g != nullptr && picture != nullptr)
                g->drawImageRotated(picture, x, y, sx, sy, angle);
        }
    } application;
    std::shared_ptr<orvix::Image> picture;
    // The whole picture straight to the driver under the transform the graphics gives it.
    const auto wholePicture = [&](orvix::Graphics& g, float x, float y, float scale, float degrees) {
        orvix::Transform t;
        t.compose(1, 0, 0, 1, x, y);
        const float r = degrees * 0.017453292f;
        t.compose(std::cos(r), std::sin(r), -std::sin(r), std::cos(r), 0, 0);
        t.compose(scale, 0, 0, scale, 0, 0);
        t.compose(1, 0, 0, 1, -480, -270);
        t.updateIdentity();
        g.driver()->setTransform(t);
        g.driver()->drawImageRegion(picture.get(), 0, 0, 0, 0, 960, 540);
    };
    const auto wholeFill = [](orvix::Graphics& g, float x, float y, float w, float h) {
        g.setColorRGB(255, 0, 0);
        g.setAlpha(0.5f);
        g.driver()->setTransform(orvix::Transform{});
        g.driver()->fillRect(x, y, w, h);
    };
    struct Case {
        const char* what;
        const char* onRender;
        std::function<void(orvix::Graphics&)> whole;
    };
    const Case cases[] = {
        {"picture filling the view", "drawImage(480, 270, 1, 1, 0)",
         [&](orvix::Graphics& g) { wholePicture(g, 480, 270, 1, 0); }},
        {"picture enlarged and turned past the view", "drawImage(400, 300, 3, 3, 30)",
         [&](orvix::Graphics& g) { wholePicture(g, 400, 300, 3, 30); }},
        {"translucent rectangle partly off the view over the picture",
         "drawImage(480, 270, 1, 1, 0) setColor(255, 0, 0) setAlpha(0.5) drawFilledRect(-100, -50, 580, 320) "
         "drawImage(0, 0, 1e30, 1e30)",
         [&](orvix::Graphics& g) {
             wholePicture(g, 480, 270, 1, 0);
             wholeFill(g, -100, -50, 580, 320);
         }},
        {"wide line across the view", "setColor(0, 255, 0) setLineWidth(9) drawLine(-300, 100, 1300, 400)",
         [&](orvix::Graphics& g) {
             g.setColorRGB(0, 255, 0);
             g.driver()->setTransform(orvix::Transform{});
             g.driver()->drawLine(-300, 100, 1300, 400, 9);
         }},
    };
    for (const Case& c : cases) {
        auto script = writeScript("sound.lua", {"sound", c.onRender});
        app::ScriptState state;
        state.appInterface = &application;
        const auto scene = [&](const std::function<void(orvix::Graphics&)>& draw) {
            return liveView().render([&](orvix::Graphics& g) {
                if (!picture) {
                    // Ramps across and down, and a pattern that shows a shift of one pixel.
                    orvix::Pixmap pixels(960, 540, 960 * 4, orvix::RGB32);
                    for (int y = 0; y < 540; ++y)
                        for (int x = 0; x < 960; ++x) {
                            std::uint8_t* p = pixels.data() + (std::size_t(y) * 960 + std::size_t(x)) * 4;
                            p[0] = std::uint8_t((x ^ y) & 0xFF), p[1] = std::uint8_t(y * 255 / 539);
                            p[2] = std::uint8_t(x * 255 / 959), p[3] = 255;
                        }
                    picture = g.createImage(960, 540, orvix::RGB32, orvix::TX_TEXTURE);
                    picture->upload(pixels, 0u);
                    picture->setOffset(480, 270);
                    application.picture = picture.get();
                }
                g.setBlendMode(orvix::BLEND_ALPHA);
                g.setColorRGB(255, 255, 255);
                g.setAlpha(1.0f);
                draw(g);
            });
        };
        // A sanitizer's build, drawing with softpipe on its own thread, needs more of the limit.
        const QImage drawn = scene(
            [&](orvix::Graphics& g) { script->onRender(state, g, app::ScriptLimits::kCallbackLimit * kTimeFactor); });
        const QImage whole = scene(c.whole);
        ASSERT_EQ(liveView().error, "") << c.what;
        ASSERT_EQ(drawn.size(), whole.size());
        int differing = 0;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x) {
                const QColor a = drawn.pixelColor(x, y), b = whole.pixelColor(x, y);
                differing += std::abs(a.red() - b.red()) > 2 || std::abs(a.green() - b.green()) > 2 ||
                             std::abs(a.blue() - b.blue()) > 2;
            }
        EXPECT_EQ(differing, 0) << c.what;
        const bool refusedToo = std::string(c.onRender).find("1e30") != std::string::npos;
        EXPECT_EQ(script->lastError().find(overlaytest::kBeyondAnyTarget) != std::string::npos, refusedToo)
            << c.what << ": " << script->lastError();
        drawn.save(QString("sound_drawing_%1.png").arg(int(&c - cases)));
    }
}

struct LargeFrame {
    const char* name;
    int width, height;
};

void PrintTo(const LargeFrame& frame, std::ostream* out)
{
    *out << frame.name;
}

// On 12 and 20 MP frames, saved or recorded and as the live view's Bayer picture, the ordinary scripts run to their
// end and the hostile ones beside them stay bounded. The sanitizers' builds run them for their own checks only:
// their slowness, and Mesa's softpipe there, which decodes a Bayer picture a hundred times slower than the drivers
// the prices are for, hold a frame past any bound the normal build keeps.
class LargeFrameDrawingTest : public testing::TestWithParam<LargeFrame> {
protected:
    void SetUp() override
    {
        const auto load = [&](const auto& drawings, std::vector<std::unique_ptr<app::LuaScript>>& into) {
            for (const HostileDrawing& drawing : drawings) {
                into.push_back(writeScript(std::string(drawing.name) + ".lua", drawing));
                ASSERT_TRUE(into.back()->loaded()) << into.back()->loadError();
            }
        };
        load(overlaytest::kOrdinaryDrawings, ordinary);
        load(overlaytest::kHostileDrawings, hostile);
    }

    static std::vector<app::LuaScript*> pointers(const std::vector<std::unique_ptr<app::LuaScript>>& scripts)
    {
        std::vector<app::LuaScript*> out;
        for (const auto& s : scripts)
            out.push_back(s.get());
        return out;
    }

    void expectOrdinary(const app::LuaScript& script, const Frame& frame, std::size_t i)
    {
        if (kTimeFactor > 1)
            return;
        EXPECT_EQ(script.lastError(), "") << overlaytest::kOrdinaryDrawings[i].name << " on " << GetParam().name;
        EXPECT_GT(frame.drawn.primitives, 0u) << overlaytest::kOrdinaryDrawings[i].name;
    }
    void expectHostile(const app::LuaScript& script, const Frame& frame, std::size_t i)
    {
        if (kTimeFactor == 1)
            expectBounded(overlaytest::kHostileDrawings[i], script, frame);
    }

    testsupport::TempHome home;
    std::vector<std::unique_ptr<app::LuaScript>> ordinary, hostile;
};

TEST_P(LargeFrameDrawingTest, OnASavedFrame)
{
    for (std::size_t i = 0; i < ordinary.size(); ++i)
        expectOrdinary(*ordinary[i], onSavedFrame(*ordinary[i], GetParam().width, GetParam().height), i);
    for (std::size_t i = 0; i < hostile.size(); ++i)
        expectHostile(*hostile[i], onSavedFrame(*hostile[i], GetParam().width, GetParam().height), i);
}

TEST_P(LargeFrameDrawingTest, OnTheLiveView)
{
    std::size_t i = 0;
    onLiveView(pointers(ordinary), orvix::RGGB8, GetParam().width, GetParam().height,
               [&](app::LuaScript& s, const Frame& frame) { expectOrdinary(s, frame, i++); });
    i = 0;
    onLiveView(pointers(hostile), orvix::RGGB8, GetParam().width, GetParam().height,
               [&](app::LuaScript& s, const Frame& frame) { expectHostile(s, frame, i++); });
}

INSTANTIATE_TEST_SUITE_P(Sizes, LargeFrameDrawingTest,
                         testing::Values(LargeFrame{"12MP", 4000, 3000}, LargeFrame{"20MP", 5472, 3648}),
                         [](const testing::TestParamInfo<LargeFrame>& info) { return info.param.name; });

// Large primitives that cost Qt's pooled threads little (glyphs turned edge on, enlarged along their edge) teach
// the price of a pixel what they cost, but it never falls below what the dearest pictures cost: a 20 MP picture
// turned and enlarged after twelve of them is refused before it is drawn, not charged once drawn (0.2 to 0.6 s of
// the process's time). The ordinary overlay on such a frame after it still runs whole.
TEST(TrainedPrices, StillRefuseATurned20MPPictureBeforeItIsDrawn)
{
    testsupport::TempHome home;
    const int w = 5472, h = 3648;
    auto trainer = writeScript("trainer.lua", {"trainer", "setColor(255, 255, 255) setFont('arial', 128) "
                                                          "pushMatrix() translate(2736, 1824) rotate(45) "
                                                          "scale(20, 0.02) for i = 1, 12 do drawString('W', -50, 0) "
                                                          "end popMatrix() drawImage(2736, 1824, 1.5, 1.5, 10)"});
    const std::string ordinaryText = overlaytest::kOrdinaryOverlays[0].scripts[0];
    std::ofstream(app::LuaScript::scriptsFolder() / "ordinary.lua", std::ios::binary | std::ios::trunc) << ordinaryText;
    app::LuaScript ordinary("ordinary.lua");
    ASSERT_TRUE(ordinary.loaded()) << ordinary.loadError();
    for (const orvix::PixelFormat format : {orvix::RGB24, orvix::RGB32}) {
        const Frame frame = onSavedFrame(*trainer, w, h, format);
        EXPECT_NE(trainer->lastError().find("lua script timeout."), std::string::npos) << trainer->lastError();
        EXPECT_LT(frame.drawn.imagePixels, std::uint64_t(w) * h / 2) << "the picture was drawn, format " << format;
        if (kTimeFactor == 1) {
            // The script's thread spends the limit, and the copy of the frame the picture is made from.
            EXPECT_LT(frame.cost, app::ScriptLimits::kCallbackLimit * 3) << "format " << format;
        }

        const Frame sound = onSavedFrame(ordinary, w, h, format);
        if (kTimeFactor == 1) {
            EXPECT_EQ(ordinary.lastError(), "") << "format " << format;
            EXPECT_GT(sound.drawn.primitives, 30u) << "format " << format;
        }
    }
}

struct OrdinaryCase {
    LargeFrame frame;
    orvix::PixelFormat format;
    const char* formatName;
    int bytesPerPixel;
    // The painter first blends large fills into such a frame itself (their edges between pixels), so that its
    // slow generic path sets the price of the fills that follow: the driver's own fills must not take it.
    bool afterPainterFill = false;
};

void PrintTo(const OrdinaryCase& c, std::ostream* out)
{
    *out << c.frame.name << "_" << c.formatName << (c.afterPainterFill ? "_AfterPainterFill" : "");
}

// The ordinary overlay on a saved or recorded frame of each size and of the layouts frames come in, drawn as
// the device controller has it drawn (a graphics over the frame's own memory, the scripts through their manager, as
// for a frame that is no live view): it runs whole, as one script or as two sharing the frame's limit, and its
// text shows, white over the dimmed picture.
class OrdinaryOverlayTest : public testing::TestWithParam<OrdinaryCase> {
protected:
    testsupport::TempHome home;
};

TEST_P(OrdinaryOverlayTest, RunsWholeOnSavedAndRecordedFrames)
{
    if (kTimeFactor > 1)
        GTEST_SKIP() << "a sanitizer build draws a 20 MP frame past any limit";
    const OrdinaryCase& c = GetParam();
    const int w = c.frame.width, h = c.frame.height;
    const int stride = w * c.bytesPerPixel;
    const bool swap = c.format == orvix::RGB24 || c.format == orvix::RGB64;
    const auto graphicsOver = [&](std::vector<std::uint8_t>& pixels) {
        auto context =
            app::QtView::QtGraphicsContext::createForPixmap(nullptr, pixels.data(), w, h, stride, c.format, swap);
        auto driver = std::make_shared<app::QtView::QtGraphicsDriver>(context->painter(), QRect(0, 0, w, h), swap);
        driver->holdPainterOwner(context);
        return std::make_unique<orvix::Graphics>(driver, context);
    };
    if (c.afterPainterFill) {
        std::vector<std::uint8_t> pixels(std::size_t(stride) * std::size_t(h), 0x80);
        auto graphics = graphicsOver(pixels);
        graphics->setBlendMode(orvix::BLEND_ALPHA);
        graphics->setAlpha(0.3f);
        for (int i = 0; i < 4; ++i)
            graphics->fillRectF(0.5f, 0.5f, float(w - 1), float(h - 1));
    }
    for (const overlaytest::OrdinaryOverlay& overlay : overlaytest::kOrdinaryOverlays) {
        std::vector<std::string> names;
        for (std::size_t i = 0; i < overlay.scripts.size(); ++i) {
            names.push_back(std::string(overlay.name) + "_" + std::to_string(i));
            const fs::path path = app::LuaScript::scriptsFolder() / (names.back() + ".lua");
            fs::create_directories(path.parent_path());
            std::ofstream(path, std::ios::binary | std::ios::trunc) << overlay.scripts[i];
        }
        orvix::set_base_directory(testsupport::dataDir().wstring());
        app::ScriptFolderWatcher watcher(app::LuaScript::scriptsFolder(), home.path() / "none");
        app::ScriptManager manager(watcher);
        ScriptImpl::ScriptAppInterface application;
        manager.appInterface = &application;
        for (const std::string& name : names)
            manager.setEnabled(name, true);

        std::vector<std::uint8_t> pixels(std::size_t(stride) * std::size_t(h), 0x80);
        // A 16-bit camera's colour frames come opaque.
        for (std::size_t i = 7; c.format == orvix::RGB64 && i < pixels.size(); i += 8)
            pixels[i - 1] = pixels[i] = 0xFF;
        manager.onRender(graphicsOver(pixels).get(), false);
        EXPECT_EQ(helper::toUtf8(manager.errorSummary()), "") << overlay.name;
        // The frame's middle keeps the first dimming only, its edges both; the text is white over the top band.
        const QImage frame(pixels.data(), w, h, stride, app::QtView::PixelFormatToQImageFormat(c.format));
        const auto gray = [&](int x, int y) { return qGray(frame.pixel(x, y)); };
        EXPECT_NEAR(gray(w / 2, h / 2), 0x80 * 7 / 10, 6) << overlay.name;
        EXPECT_NEAR(gray(10, 10), 0x80 * 7 * 4 / 100, 6) << overlay.name;
        int white = 0;
        for (int y = h / 4 - 160; y < h / 4; ++y)
            for (int x = w / 4; x < w / 4 + 400; ++x)
                white += gray(x, y) > 230 ? 1 : 0;
        EXPECT_GT(white, 2000) << overlay.name << ": the text is missing";
    }
}

INSTANTIATE_TEST_SUITE_P(FramesAndLayouts, OrdinaryOverlayTest,
                         testing::Values(OrdinaryCase{{"12MP", 4000, 3000}, orvix::RGB24, "RGB24", 3},
                                         OrdinaryCase{{"20MP", 5472, 3648}, orvix::RGB24, "RGB24", 3},
                                         OrdinaryCase{{"12MP", 4000, 3000}, orvix::RGB32, "RGB32", 4},
                                         OrdinaryCase{{"20MP", 5472, 3648}, orvix::RGB32, "RGB32", 4},
                                         OrdinaryCase{{"12MP", 4000, 3000}, orvix::MONO8, "MONO8", 1},
                                         OrdinaryCase{{"20MP", 5472, 3648}, orvix::MONO8, "MONO8", 1},
                                         OrdinaryCase{{"12MP", 4000, 3000}, orvix::MONO16, "MONO16", 2},
                                         OrdinaryCase{{"20MP", 5472, 3648}, orvix::MONO16, "MONO16", 2},
                                         OrdinaryCase{{"12MP", 4000, 3000}, orvix::RGB64, "RGB64", 8},
                                         OrdinaryCase{{"20MP", 5472, 3648}, orvix::RGB64, "RGB64", 8},
                                         OrdinaryCase{{"20MP", 5472, 3648}, orvix::RGB64, "RGB64", 8, true}),
                         [](const testing::TestParamInfo<OrdinaryCase>& info) {
                             return std::string(info.param.frame.name) + "_" + info.param.formatName +
                                    (info.param.afterPainterFill ? "_AfterPainterFill" : "");
                         });

// Ten copies of a script that keeps just under its own limit, on the live view frame after frame through one
// script manager: the frame is held about as long as one script may hold it, and the GUI thread keeps answering.
TEST(ScriptsOfOneView, TenCopiesNearTheLimitLeaveTheGuiThreadAnswering)
{
    testsupport::TempHome home;
    for (int i = 0; i < 10; ++i)
        writeScript("near" + std::to_string(i) + ".lua", {"near", overlaytest::kNearTheLimit});
    app::ScriptFolderWatcher watcher(app::LuaScript::scriptsFolder(), home.path() / "none");
    app::ScriptManager manager(watcher);
    for (int i = 0; i < 10; ++i)
        manager.setEnabled("near" + std::to_string(i), true);
    overlaytest::LivePictureApplication application;
    manager.appInterface = &application;

    overlaytest::GuiThreadAnswers answers;
    std::chrono::nanoseconds longestFrame{0};
    for (int frame = 0; frame < 10; ++frame) {
        liveView().render([&](orvix::Graphics& g) {
            showLivePicture(application, g, orvix::RGB32, 1920, 1080);
            const std::int64_t start = app::threadCpuNs();
            manager.onRender(&g, true);
            longestFrame = std::max(longestFrame, std::chrono::nanoseconds(app::threadCpuNs() - start));
        });
        QApplication::processEvents();
    }
    answers.finish();
    EXPECT_GE(answers.answers(), 10) << "the GUI thread answered between the frames";
    EXPECT_LT(answers.longestWait(), kFrameBound * 2);
    // Each frame would take the GUI thread's processor for ten limits without one limit shared by the scripts.
    EXPECT_LT(longestFrame, app::ScriptLimits::kCallbackLimit * 3);
    EXPECT_NE(manager.errorSummary().find(L"lua script timeout."), std::wstring::npos);
}

} // namespace
