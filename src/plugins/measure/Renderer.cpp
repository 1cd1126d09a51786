#include "plugins/measure/Renderer.h"

#include "plugins/measure/Settings.h"
#include "plugins/measure/Tool.h"

#include "helper/NumberUtil.h"
#include "orvix/Graphics.h"
#include "orvix/ImageFont.h"

#include <fmt/format.h>
#include <fmt/xchar.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace Measure {
namespace {

constexpr int kLabelPadding = 5;

// Calls f with each line of a text, without its trailing line breaks; the count of lines. A buffer of the
// thread's holds each line, so that labels drawn at every frame allocate nothing.
template <typename F> std::size_t forEachLine(const std::wstring& text, F&& f)
{
    thread_local std::wstring line;
    std::size_t end = text.size();
    while (end > 0 && text[end - 1] == L'\n') {
        --end;
    }
    std::size_t count = 0;
    for (std::size_t start = 0; start < end;) {
        std::size_t stop = text.find(L'\n', start);
        stop = stop == std::wstring::npos || stop > end ? end : stop;
        line.assign(text, start, stop - start);
        f(static_cast<const std::wstring&>(line));
        ++count;
        start = stop + 1;
        if (stop < end && start == end) {
            break;
        }
    }
    return count;
}

// A box in target pixels; an empty one (left > right) holds nothing.
struct Box {
    float left = std::numeric_limits<float>::max();
    float top = std::numeric_limits<float>::max();
    float right = std::numeric_limits<float>::lowest();
    float bottom = std::numeric_limits<float>::lowest();

    void add(Point p, float margin)
    {
        // A coordinate that is not a number makes the box unbounded: such an object is drawn as it always was.
        if (std::isnan(p.x) || std::isnan(p.y)) {
            left = top = std::numeric_limits<float>::lowest();
            right = bottom = std::numeric_limits<float>::max();
            return;
        }
        left = std::min(left, p.x - margin);
        top = std::min(top, p.y - margin);
        right = std::max(right, p.x + margin);
        bottom = std::max(bottom, p.y + margin);
    }
    bool meets(Point size) const { return left <= size.x && right >= 0 && top <= size.y && bottom >= 0; }
};

orvix::ImageFont* font(orvix::Graphics& g, int pixels)
{
    try {
        return g.getFont("arial.ttf", std::max(1, pixels));
    } catch (const std::exception& e) {
        spdlog::error("OverlayRenderer: no font: {}", e.what());
        return nullptr;
    }
}

void fill(orvix::Graphics& g, std::uint32_t color, float alpha, float x, float y, float w, float h)
{
    g.setColorARGB(color);
    g.setAlpha(alpha);
    g.fillRectF(x, y, w, h);
}

void drawArc(const PointMap& map, orvix::Graphics& g, const ObjectDrawing& d)
{
    const Point p0 = d.points[0], p1 = d.points[1], p2 = d.points[2];
    const Point c = map(p1);
    const float e = std::atan2(p0.y - p1.y, p0.x - p1.x) * 57.29578f;
    const float start = std::fmod(e + 450.0f, 360.0f);
    float f = std::atan2(p2.y - p1.y, p2.x - p1.x) * 57.29578f - e;
    if (f < 0) {
        f += 360.0f;
    }
    auto at = [&](float a) {
        const float r = a * 0.017453292f;
        return Point{c.x + 32.0f * std::sin(r), c.y - 32.0f * std::cos(r)};
    };
    if (f < 180.0f) {
        for (int i = 0; i + 1 < f - 1 && i < 360; ++i) {
            const Point a = at(start + i), b = at(start + i + 1);
            g.drawLine(a.x, a.y, b.x, b.y);
        }
    } else {
        const int m = helper::clampToInt(360.0f - f) - 1;
        for (int i = 0; i < m && i < 360; ++i) {
            const Point a = at(start - i), b = at(start - i - 1);
            g.drawLine(a.x, a.y, b.x, b.y);
        }
    }
}

} // namespace

const std::wstring OverlayRenderer::calibrationHint =
    L"Manipulate the calibration line by dragging the start and end points.\nThen enter the line length into the "
    L"'Length' text field under the 'Calibration' button and press the 'Save' button.";

void drawPolyline(const PointMap& map, orvix::Graphics& g, std::uint32_t color, const std::vector<Point>& points,
                  bool closed)
{
    if (points.empty()) {
        return;
    }
    g.setColorARGB(color);
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        const Point a = map(points[i]), b = map(points[i + 1]);
        g.drawLine(a.x, a.y, b.x, b.y);
    }
    if (closed && points.size() > 2) {
        const Point a = map(points.front()), b = map(points.back());
        g.drawLine(a.x, a.y, b.x, b.y);
    }
}

void drawEllipse(const PointMap& map, orvix::Graphics& g, std::uint32_t color, Point centre, float radius)
{
    if (!std::isfinite(radius) || !std::isfinite(centre.x) || !std::isfinite(centre.y)) {
        return;
    }
    const float r = std::fabs(radius);
    int n = std::min(helper::clampToInt(r * 2.0f), 1024);
    n = std::max(n, 12) / 4 * 4;
    g.setColorARGB(color);
    auto at = [&](float a) { return map({centre.x + radius * std::cos(a), centre.y - radius * std::sin(a)}); };
    for (int i = 0; i < n; ++i) {
        const Point a = at((i - 0.5f) * 6.2831855f / n), b = at((i + 0.5f) * 6.2831855f / n);
        g.drawLine(a.x, a.y, b.x, b.y);
    }
}

void drawToolHandles(const PointMap& map, orvix::Graphics& g, const std::vector<Point>& points, int e)
{
    for (const Point& p : points) {
        const Point v = map(p);
        g.setColorARGB(0xFF000000);
        g.fillRectF(v.x - e, v.y - e, 2.0f * e, 2.0f * e);
        g.setColor(orvix::Color{255, 0, 0, 255});
        g.fillRectF(v.x - (e - 1), v.y - (e - 1), 2.0f * e - 2, 2.0f * e - 2);
    }
}

ScaleBarLength scaleBarLength(float b, float sizeFactor, int maxScalingWidth)
{
    ScaleBarLength result;
    if (!std::isfinite(b) || !(b > 1e-30f) || b > 1e30f) {
        return result;
    }
    const float s = std::isnan(sizeFactor) ? 0.5f : std::max(sizeFactor, 0.5f);
    const float upper = static_cast<float>(helper::clampToInt(maxScalingWidth * s));
    const float lower = static_cast<float>(helper::clampToInt(150 * s));
    const double mantissas[] = {1, 2, 5};
    // 1, 2, 5, 10, 20, 50, ...: sixty decades reach from 1e-30 to 1e30 pixels per unit.
    auto step = [&](int i) { return mantissas[i % 3] * std::pow(10.0, i / 3); };
    double d = b, v = 1;
    if (b > upper) {
        for (int i = 0; i < 200; ++i) {
            d = b / step(i);
            v = 1 / step(i);
            if (d <= upper) {
                break;
            }
        }
    } else if (b < lower) {
        for (int i = 0; i < 200; ++i) {
            d = step(i) * b;
            v = step(i);
            if (d >= lower) {
                break;
            }
        }
    }
    result.valid = true;
    result.pixels = helper::clampToInt(d);
    result.units = static_cast<float>(v);
    return result;
}

Point OverlayRenderer::labelSize(orvix::Graphics& g, const std::wstring& text, int fontPixels)
{
    orvix::ImageFont* f = font(g, fontPixels);
    if (!f) {
        return {0, 0};
    }
    float width = 0;
    const std::size_t count = forEachLine(text, [&](const std::wstring& line) {
        width = std::max(width, static_cast<float>(f->textWidth(g.driver(), line)));
    });
    return {width + 2 * kLabelPadding, static_cast<float>(count * f->lineHeight() + 2 * kLabelPadding)};
}

void OverlayRenderer::drawLabel(orvix::Graphics& g, const std::wstring& text, Point at, int fontPixels,
                                std::uint32_t textColor, std::uint32_t backColor, std::uint32_t borderColor)
{
    drawLabel(g, text, at, labelSize(g, text, fontPixels), fontPixels, textColor, backColor, borderColor);
}

void OverlayRenderer::drawLabel(orvix::Graphics& g, const std::wstring& text, Point at, Point size, int fontPixels,
                                std::uint32_t textColor, std::uint32_t backColor, std::uint32_t borderColor)
{
    orvix::ImageFont* f = font(g, fontPixels);
    if (!f) {
        return;
    }
    g.setBlendMode(orvix::BLEND_ALPHA);
    fill(g, borderColor, 1.0f, at.x, at.y, size.x, size.y);
    fill(g, backColor, (backColor >> 24) / 255.0f, at.x + 1, at.y + 1, size.x - 2, size.y - 2);
    g.setAlpha(1.0f);
    g.setColorARGB(textColor);
    g.setFont(f);
    float y = at.y + kLabelPadding;
    forEachLine(text, [&](const std::wstring& line) {
        g.drawText(line, std::floor(at.x + kLabelPadding), std::floor(y));
        y += static_cast<float>(f->lineHeight());
    });
}

void OverlayRenderer::drawObject(orvix::Graphics& g, const ObjectDrawing& d, const Scene& scene, const Target& target,
                                 bool& alphaOwed)
{
    const PointMap& map = target.map;
    const int fontPixels = static_cast<int>(scene.settings.fontSize * target.pixelRatio);
    // The parts' boxes in target pixels, taken before any drawing call: a part wholly outside is skipped. Lines
    // reach half their width (and a pixel of smoothing) beyond their points, handles their edge size.
    thread_local std::vector<Point> mapped;
    mapped.clear();
    for (const Point& p : d.points) {
        mapped.push_back(map(p));
    }
    const float reach = std::max(d.lineWidth, target.pixelRatio + 0.5f) / 2 + 1;
    Box shape;
    for (const Point& v : mapped) {
        shape.add(v, d.handles ? std::max(reach, static_cast<float>(std::abs(d.edgeSize))) : reach);
    }
    if (d.circle) {
        const float r = std::fabs(d.radius);
        shape.add(map({d.centre.x - r, d.centre.y - r}), reach);
        shape.add(map({d.centre.x + r, d.centre.y + r}), reach);
    }
    if (d.arc) {
        shape.add(mapped[1], 32 + reach);
    }
    Box label;
    Point labelAt{}, size{};
    if (d.labelVisible) {
        labelAt = map(d.labelPosition);
        size = d.labelFontPixels == fontPixels ? d.labelSize : labelSize(g, d.labelText, fontPixels);
        label.add(labelAt, 0);
        label.add({labelAt.x + size.x, labelAt.y + size.y}, 0);
    }
    // A leader from the label's centre to the nearest vertex tells which object a label belongs to.
    const bool leader = d.labelVisible && d.selected && !mapped.empty();
    const Point centre{labelAt.x + size.x / 2, labelAt.y + size.y / 2};
    Point nearest{};
    Box leaderBox;
    if (leader) {
        nearest = mapped.front();
        float bestDistance = std::numeric_limits<float>::max();
        for (const Point& v : mapped) {
            const float dist = std::hypot(v.x - centre.x, v.y - centre.y);
            if (dist < bestDistance) {
                bestDistance = dist;
                nearest = v;
            }
        }
        leaderBox.add(centre, reach);
        leaderBox.add(nearest, reach);
    }
    const bool shapeShown = shape.meets(target.size);
    const bool labelShown = label.meets(target.size);
    if (!shapeShown && !labelShown && !leaderBox.meets(target.size)) {
        // A drawn label leaves alpha blending on for what follows; so does a skipped one.
        alphaOwed = alphaOwed || d.labelVisible;
        return;
    }
    if (alphaOwed) {
        g.setBlendMode(orvix::BLEND_ALPHA);
        alphaOwed = false;
    }

    g.setLineWidth(d.lineWidth);
    if (shapeShown && d.outline && !mapped.empty()) {
        g.setColorARGB(d.lineColor);
        for (std::size_t i = 0; i + 1 < mapped.size(); ++i) {
            g.drawLine(mapped[i].x, mapped[i].y, mapped[i + 1].x, mapped[i + 1].y);
        }
        if (d.closed && mapped.size() > 2) {
            g.drawLine(mapped.front().x, mapped.front().y, mapped.back().x, mapped.back().y);
        }
    }
    if (shapeShown && d.circle) {
        drawEllipse(map, g, d.lineColor, d.centre, d.radius);
    }
    if (shapeShown && d.arc) {
        g.setColorARGB(d.lineColor);
        drawArc(map, g, d);
    }
    if (leader) {
        g.setBlendMode(orvix::BLEND_ALPHA);
        g.setLineWidth(target.pixelRatio + 0.5f);
        g.setColorARGB(scene.settings.labelBorderColor);
        g.setAlpha(0.33f);
        g.drawLine(centre.x, centre.y, nearest.x, nearest.y);
        g.setAlpha(1.0f);
    }
    if (shapeShown && d.handles) {
        const int e = d.edgeSize;
        for (std::size_t i = 0; i < mapped.size(); ++i) {
            const Point v = mapped[i];
            fill(g, 0xFF000000, 1.0f, v.x - e, v.y - e, 2.0f * e, 2.0f * e);
            const std::uint32_t core = static_cast<int>(i) == d.hoveredVertex ? d.edgeOverColor : d.edgeColor;
            fill(g, core, 1.0f, v.x - (e - 1), v.y - (e - 1), 2.0f * e - 2, 2.0f * e - 2);
        }
    }
    if (labelShown) {
        drawLabel(g, d.labelText, labelAt, size, fontPixels, scene.settings.labelTextColor,
                  scene.settings.labelBackColor, d.selected ? 0xFFFF0000 : scene.settings.labelBorderColor);
    }
    alphaOwed = d.labelVisible && !labelShown;
}

void OverlayRenderer::drawScaleBar(orvix::Graphics& g, const Scene& scene, const Target& target)
{
    const RenderSettings& st = scene.settings;
    const float s = std::isnan(st.scaleBarSize) ? 0.5f : std::max(st.scaleBarSize, 0.5f);
    const int W = helper::clampToInt(target.size.x), H = helper::clampToInt(target.size.y);
    const int h = static_cast<int>(40 * s);
    const int border = std::max(1, static_cast<int>(s));
    const int fontPixels = static_cast<int>(s * 12 * target.pixelRatio);
    const ScaleBarLength bar = scaleBarLength(target.zoom * scene.dotsPerUnit, s, st.maxScalingWidth);
    std::wstring text = L"Uncalibrated";
    int length = helper::clampToInt(labelSize(g, text, fontPixels).x);
    if (scene.calibrated && bar.valid) {
        text = fmt::format(L"{} {}", bar.units, scene.unitSymbol);
        length = bar.pixels;
    }
    const int w = length + static_cast<int>(13 * s);
    int x = 0, y = 0;
    placeScaleBar(st.alignment, W, H, w, h, 12, length, x, y);
    g.setBlendMode(orvix::BLEND_ALPHA);
    fill(g, 0xFF000000, 0.65f, x, y, w, border);
    fill(g, 0xFF000000, 0.65f, x, y + h - border, w, border);
    fill(g, 0xFF000000, 0.65f, x, y, border, h);
    fill(g, 0xFF000000, 0.65f, x + w - border, y, border, h);
    fill(g, 0xFFFFFFFF, 0.65f, x + border, y + border, w - 2 * border, h - 2 * border);
    if (scene.calibrated && bar.valid) {
        const int o = static_cast<int>(5 * s), t = std::max(1, static_cast<int>(2 * s)), k = static_cast<int>(10 * s);
        const int r = y + h - static_cast<int>(15 * s);
        fill(g, 0xFF000000, 1.0f, x + border + o, r, t, k);
        fill(g, 0xFF000000, 1.0f, x + o - border + length, r, t, k);
        fill(g, 0xFF000000, 1.0f, x + border + o, y + h - static_cast<int>(11 * s), length, t);
    }
    g.setAlpha(1.0f);
    if (orvix::ImageFont* f = font(g, fontPixels)) {
        g.setFont(f);
        g.setColorARGB(0xFF000000);
        g.drawText(text, static_cast<float>(x + border + static_cast<int>(5 * s)), static_cast<float>(y + border + 1));
    }
}

void OverlayRenderer::draw(orvix::Graphics& g, const Scene& scene, const Target& target)
{
    bool alphaOwed = false;
    if (scene.calibrationOnly) {
        for (const auto& d : scene.objects) {
            drawObject(g, d, scene, target, alphaOwed);
        }
        drawLabel(g, calibrationHint, {8, 8}, static_cast<int>(14 * target.pixelRatio), 0xFFFFFFFF, 0xFF2D2D30,
                  0xFF007ACC);
    } else if (scene.settings.showOverlay) {
        for (const auto& d : scene.objects) {
            drawObject(g, d, scene, target, alphaOwed);
        }
    }
    if (alphaOwed) {
        g.setBlendMode(orvix::BLEND_ALPHA);
    }
    if (scene.settings.showScaleBar) {
        drawScaleBar(g, scene, target);
    }
    g.setAlpha(1.0f);
    g.setLineWidth(1.0f);
}

} // namespace Measure
