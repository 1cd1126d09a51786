// The drawing functions of the scripts: transform, drawing state, shapes, text, the live frame and the mapping
// between data points (pixels of the displayed picture) and window points.
#include "script/IAppInterface.h"
#include "script/ScriptFunctions.h"
#include "script/ScriptTimeLimit.h"
#include "script/detail/LuaCall.h"

#include "helper/TextUtil.h"
#include "orvix/ClipWindow.h"
#include "orvix/Graphics.h"
#include "orvix/ImageFont.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

namespace app {
namespace {

using namespace script_detail;

constexpr int kMaxCircleSegments = 1024;
constexpr std::size_t kMaxTextCharacters = 1024;
constexpr int kMaxFontPixels = 128;
constexpr std::size_t kMaxFontSizes = 8;
constexpr std::size_t kMaxPushedTransforms = 1024;

orvix::Graphics& renderGraphics(lua_State* L)
{
    ScriptState& state = stateOf(L);
    if (state.phase != ScriptState::Rendering || state.graphics == nullptr) {
        throw ScriptError("Drawing is only available in 'onRender'.");
    }
    return *state.graphics;
}

// Image targets take the overlays only while the scripts allow it.
bool drawsHere(const ScriptState& state)
{
    return state.liveViewTarget || state.overlayEnabled;
}

// Runs one drawing call and counts what it drew against the callback's time limit: the graphics clips every
// primitive to the target, so what lies outside costs nothing, and what shows costs its pixels at its driver's
// price. Nothing is drawn once the limit has passed, and the graphics holds back the primitive that would pass it.
// A primitive that reaches beyond any target is refused by the graphics and stops the script with an error: no
// sound drawing comes near that reach, and the error tells its author what went wrong where drawing nothing
// would not.
template <class Draw> void drawCharged(lua_State* L, orvix::Graphics& graphics, const char* function, Draw&& draw)
{
    const orvix::DrawWork before = graphics.work();
    graphics.limitWork(before.costNs + drawingAllowanceNs(L));
    // The limit is the script's only: the host draws on after it without one.
    struct Unlimited {
        orvix::Graphics& graphics;
        ~Unlimited() { graphics.limitWork(std::numeric_limits<double>::infinity()); }
    } unlimited{graphics};
    draw();
    chargeDrawing(L, before, graphics.work(), graphics.workStopped());
    if (graphics.work().refused != before.refused) {
        throw ScriptError(std::string(function) + ": the drawing reaches beyond any target (coordinates more than " +
                          std::to_string(int(orvix::ClipWindow::kReachPixels)) + " pixels away)");
    }
}

orvix::Vec2<float> mapPoint(const ScriptState& state, float x, float y)
{
    if (state.relativeCoordinates && state.liveViewTarget && state.appInterface != nullptr) {
        return state.appInterface->windowPointFromDataPoint({x, y});
    }
    return {x, y};
}

std::wstring boundedText(lua_State* L, int index, const char* function)
{
    std::string utf8;
    if (!text(L, index, utf8)) {
        throw ScriptError(std::string("bad argument #") + std::to_string(index) + " to '" + function +
                          "' (string expected, got " + luaL_typename(L, index) + ")");
    }
    std::wstring wide = helper::toWide(utf8);
    if (wide.size() > kMaxTextCharacters) {
        throw ScriptError(std::string(function) + ": text longer than " + std::to_string(kMaxTextCharacters) +
                          " characters");
    }
    return wide;
}

struct Box {
    float x, y, width, height;
};

// Rectangle arguments: in relative coordinates both corners are mapped and the box is at least one pixel.
Box readBox(lua_State* L, const ScriptState& state, const char* function)
{
    Box box{finiteFloat(L, 1, function), finiteFloat(L, 2, function), finiteFloat(L, 3, function),
            finiteFloat(L, 4, function)};
    if (state.relativeCoordinates) {
        const auto p1 = mapPoint(state, box.x, box.y);
        const auto p2 = mapPoint(state, box.x + box.width, box.y + box.height);
        box = {p1.x, p1.y, std::max(p2.x - p1.x, 1.0f), std::max(p2.y - p1.y, 1.0f)};
    }
    return box;
}

int setOverlayEnabled(lua_State* L)
{
    stateOf(L).overlayEnabled = lua_toboolean(L, 1) != 0;
    return 0;
}

orvix::Vec2<int> areaSize(lua_State* L)
{
    orvix::Graphics& graphics = renderGraphics(L);
    const ScriptState& state = stateOf(L);
    if (state.relativeCoordinates && state.appInterface != nullptr) {
        return state.appInterface->turnedVideoformatSize();
    }
    const orvix::Rect clip = graphics.clipBounds();
    return {clip.x2 - clip.x1, clip.y2 - clip.y1};
}

int graphicsWidth(lua_State* L)
{
    lua_pushinteger(L, areaSize(L).x);
    return 1;
}

int graphicsHeight(lua_State* L)
{
    lua_pushinteger(L, areaSize(L).y);
    return 1;
}

// Finite arguments can still compose to a matrix beyond float (scale(1e30, 1e30) twice), and the next step to
// NaN: such a matrix never reaches the painter, the transform stays as it was and the script is stopped.
void setTransform(orvix::Graphics& graphics, const orvix::Transform& next, const char* function)
{
    for (const float value : {next.a, next.b, next.c, next.d, next.tx, next.ty}) {
        if (!std::isfinite(value)) {
            throw ScriptError(std::string(function) + ": the resulting transform is not finite");
        }
    }
    graphics.transform = next;
    graphics.transform.updateIdentity();
}

int translate(lua_State* L)
{
    orvix::Graphics& graphics = renderGraphics(L);
    const auto d = mapPoint(stateOf(L), finiteFloat(L, 1, "translate"), finiteFloat(L, 2, "translate"));
    orvix::Transform t = graphics.transform;
    t.tx += t.a * d.x + t.c * d.y;
    t.ty += t.b * d.x + t.d * d.y;
    setTransform(graphics, t, "translate");
    return 0;
}

int scale(lua_State* L)
{
    orvix::Graphics& graphics = renderGraphics(L);
    const float sx = finiteFloat(L, 1, "scale");
    const float sy = finiteFloat(L, 2, "scale");
    orvix::Transform t = graphics.transform;
    t.a *= sx;
    t.b *= sx;
    t.c *= sy;
    t.d *= sy;
    setTransform(graphics, t, "scale");
    return 0;
}

int rotate(lua_State* L)
{
    orvix::Graphics& graphics = renderGraphics(L);
    const float r = finiteFloat(L, 1, "rotate") * 0.017453292f;
    const float c = std::cos(r);
    const float s = std::sin(r);
    const orvix::Transform old = graphics.transform;
    orvix::Transform t = old;
    t.a = old.a * c + old.c * s;
    t.b = old.b * c + old.d * s;
    t.c = old.c * c - old.a * s;
    t.d = old.d * c - old.b * s;
    setTransform(graphics, t, "rotate");
    return 0;
}

int pushMatrix(lua_State* L)
{
    orvix::Graphics& graphics = renderGraphics(L);
    if (graphics.transformStack().size() >= stateOf(L).savedTransformStack.size() + kMaxPushedTransforms) {
        throw ScriptError("pushMatrix: too many saved transforms");
    }
    graphics.pushTransform();
    return 0;
}

int popMatrix(lua_State* L)
{
    orvix::Graphics& graphics = renderGraphics(L);
    // Only what this script pushed: the transforms saved below them belong to the host.
    if (graphics.transformStack().size() <= stateOf(L).savedTransformStack.size()) {
        throw ScriptError("popMatrix: no transform was saved by pushMatrix");
    }
    graphics.popTransform();
    return 0;
}

int setAlpha(lua_State* L)
{
    renderGraphics(L).setAlpha(finiteFloat(L, 1, "setAlpha"));
    return 0;
}

int setColor(lua_State* L)
{
    orvix::Graphics& graphics = renderGraphics(L);
    const auto clamp = [](float v) { return std::clamp(v, 0.0f, 255.0f); };
    graphics.setColorRGB(clamp(finiteFloat(L, 1, "setColor")), clamp(finiteFloat(L, 2, "setColor")),
                         clamp(finiteFloat(L, 3, "setColor")));
    return 0;
}

int setFont(lua_State* L)
{
    orvix::Graphics& graphics = renderGraphics(L);
    ScriptState& state = stateOf(L);
    const double size = number(L, 2);
    int pixels = std::isfinite(size) ? int(std::clamp(size, 1.0, double(kMaxFontPixels))) : 1;
    if (state.fontSizes.count(pixels) == 0 && state.fontSizes.size() >= kMaxFontSizes) {
        // Every size is a font kept in the graphics' cache for good: past a few, the nearest known one serves.
        pixels = *std::min_element(state.fontSizes.begin(), state.fontSizes.end(),
                                   [pixels](int a, int b) { return std::abs(a - pixels) < std::abs(b - pixels); });
    }
    // One font file serves every name.
    if (orvix::ImageFont* font = graphics.getFont("arial.ttf", pixels)) {
        state.fontSizes.insert(pixels);
        graphics.setFont(font);
    }
    return 0;
}

int setLineWidth(lua_State* L)
{
    renderGraphics(L).setLineWidth(finiteFloat(L, 1, "setLineWidth"));
    return 0;
}

int lineWidth(lua_State* L)
{
    lua_pushnumber(L, renderGraphics(L).lineWidth());
    return 1;
}

int drawString(lua_State* L)
{
    orvix::Graphics& graphics = renderGraphics(L);
    ScriptState& state = stateOf(L);
    if (!drawsHere(state)) {
        return 0;
    }
    const std::wstring text = boundedText(L, 1, "drawString");
    const auto p = mapPoint(state, finiteFloat(L, 2, "drawString"), finiteFloat(L, 3, "drawString"));
    drawCharged(L, graphics, "drawString", [&] { graphics.drawText(text, p.x, p.y); });
    return 0;
}

int drawImage(lua_State* L)
{
    orvix::Graphics& graphics = renderGraphics(L);
    ScriptState& state = stateOf(L);
    if (!drawsHere(state) || state.appInterface == nullptr) {
        return 0;
    }
    const auto p = mapPoint(state, finiteFloat(L, 1, "drawImage"), finiteFloat(L, 2, "drawImage"));
    const float sx = finiteFloat(L, 3, "drawImage");
    const float sy = finiteFloat(L, 4, "drawImage");
    const float angle = finiteFloat(L, 5, "drawImage");
    drawCharged(L, graphics, "drawImage",
                [&] { state.appInterface->drawLiveImage(&graphics, p.x, p.y, sx, sy, angle); });
    return 0;
}

int drawFilledRect(lua_State* L)
{
    orvix::Graphics& graphics = renderGraphics(L);
    ScriptState& state = stateOf(L);
    if (!drawsHere(state)) {
        return 0;
    }
    const Box box = readBox(L, state, "drawFilledRect");
    drawCharged(L, graphics, "drawFilledRect", [&] { graphics.fillRectF(box.x, box.y, box.width, box.height); });
    return 0;
}

int drawRect(lua_State* L)
{
    orvix::Graphics& graphics = renderGraphics(L);
    ScriptState& state = stateOf(L);
    if (!drawsHere(state)) {
        return 0;
    }
    const Box b = readBox(L, state, "drawRect");
    const float w = graphics.lineWidth();
    drawCharged(L, graphics, "drawRect", [&] {
        graphics.fillRectF(b.x, b.y, b.width, w);
        graphics.fillRectF(b.x, b.y + b.height - w, b.width, w);
        graphics.fillRectF(b.x, b.y, w, b.height);
        graphics.fillRectF(b.x + b.width - w, b.y, w, b.height);
    });
    return 0;
}

int drawCircle(lua_State* L)
{
    orvix::Graphics& graphics = renderGraphics(L);
    ScriptState& state = stateOf(L);
    if (!drawsHere(state)) {
        return 0;
    }
    const Box b = readBox(L, state, "drawCircle");
    const float rx = b.width * 0.5f;
    const float ry = b.height * 0.5f;
    const float cx = b.x + rx;
    const float cy = b.y + ry;
    // The sum is finite (checked arguments), but may exceed int: clamp before converting.
    const double k = std::trunc(std::min(double(std::fabs(rx)) + std::fabs(ry), double(kMaxCircleSegments)));
    const int n = k >= 12 ? (int(k) & ~3) : 12;
    drawCharged(L, graphics, "drawCircle", [&] {
        float px = cx + rx;
        float py = cy;
        for (int i = 1; i <= n; ++i) {
            const float a = float(i) * 6.2831855f / float(n);
            const float x = i == n ? cx + rx : cx + std::cos(a) * rx;
            const float y = i == n ? cy : cy + std::sin(a) * ry;
            graphics.drawLine(px, py, x, y);
            px = x;
            py = y;
        }
    });
    return 0;
}

int drawLine(lua_State* L)
{
    orvix::Graphics& graphics = renderGraphics(L);
    ScriptState& state = stateOf(L);
    if (!drawsHere(state)) {
        return 0;
    }
    const auto p1 = mapPoint(state, finiteFloat(L, 1, "drawLine"), finiteFloat(L, 2, "drawLine"));
    const auto p2 = mapPoint(state, finiteFloat(L, 3, "drawLine"), finiteFloat(L, 4, "drawLine"));
    drawCharged(L, graphics, "drawLine", [&] { graphics.drawLine(p1.x, p1.y, p2.x, p2.y); });
    return 0;
}

int textSize(lua_State* L)
{
    orvix::Graphics& graphics = renderGraphics(L);
    const std::wstring text = boundedText(L, 1, "textSize");
    orvix::ImageFont* font = graphics.font();
    if (font == nullptr) {
        // A size of 0, 0 would let a script lay out its texts on nothing.
        throw ScriptError("textSize: no font; call setFont first");
    }
    const orvix::Vec2<float> size = font->measure(graphics.driver(), text);
    lua_pushnumber(L, std::floor(size.x));
    lua_pushnumber(L, std::floor(size.y));
    return 2;
}

int windowPointFromDataPoint(lua_State* L)
{
    const ScriptState& state = stateOf(L);
    orvix::Vec2<float> p{float(number(L, 1)), float(number(L, 2))};
    // Outside a render there is no target: the point is mapped as for the live view.
    const bool liveView = state.phase != ScriptState::Rendering || state.liveViewTarget;
    if (liveView && state.appInterface != nullptr) {
        p = state.appInterface->windowPointFromDataPoint(p);
    }
    lua_pushnumber(L, p.x);
    lua_pushnumber(L, p.y);
    return 2;
}

int dataPointFromWindowPoint(lua_State* L)
{
    const ScriptState& state = stateOf(L);
    orvix::Vec2<float> p{float(number(L, 1)), float(number(L, 2))};
    if (state.appInterface != nullptr) {
        p = state.appInterface->dataPointFromWindowPoint(p);
    }
    lua_pushnumber(L, p.x);
    lua_pushnumber(L, p.y);
    return 2;
}

int enableRelativeCoordinates(lua_State* L)
{
    stateOf(L).relativeCoordinates = true;
    return 0;
}

int disableRelativeCoordinates(lua_State* L)
{
    stateOf(L).relativeCoordinates = false;
    return 0;
}

const luaL_Reg kDrawingFunctions[] = {
    {"setOverlayEnabled", guarded<setOverlayEnabled>},
    {"graphicsWidth", guarded<graphicsWidth>},
    {"graphicsHeight", guarded<graphicsHeight>},
    {"translate", guarded<translate>},
    {"scale", guarded<scale>},
    {"rotate", guarded<rotate>},
    {"pushMatrix", guarded<pushMatrix>},
    {"popMatrix", guarded<popMatrix>},
    {"setAlpha", guarded<setAlpha>},
    {"setColor", guarded<setColor>},
    {"setFont", guarded<setFont>},
    {"setLineWidth", guarded<setLineWidth>},
    {"lineWidth", guarded<lineWidth>},
    {"drawString", guarded<drawString>},
    {"drawImage", guarded<drawImage>},
    {"drawRect", guarded<drawRect>},
    {"drawFilledRect", guarded<drawFilledRect>},
    {"drawCircle", guarded<drawCircle>},
    {"drawLine", guarded<drawLine>},
    {"textSize", guarded<textSize>},
    {"windowPointFromDataPoint", guarded<windowPointFromDataPoint>},
    {"dataPointFromWindowPoint", guarded<dataPointFromWindowPoint>},
    {"EnabledRelativeCoordinates", guarded<enableRelativeCoordinates>},
    {"DisableRelativeCoordinates", guarded<disableRelativeCoordinates>},
};

} // namespace

std::span<const luaL_Reg> drawingFunctions()
{
    return kDrawingFunctions;
}

} // namespace app
