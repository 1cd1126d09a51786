#include "plugins/measure/Renderer.h"

#include "plugins/measure/Coverage.h"
#include "plugins/measure/Settings.h"
#include "plugins/measure/Tool.h"

#include "helper/NumberUtil.h"
#include "orvix/Graphics.h"
#include "orvix/ImageFont.h"

#include <fmt/format.h>
#include <fmt/xchar.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <unordered_set>

namespace Measure {
namespace {

constexpr int kLabelPadding = 5;
// A circle is drawn with as many segments as keep each within this distance of it on the target: 12 for the
// smallest, 1024 for one of 53000 pixels, more only for those far larger than any target.
constexpr double kChordPixels = 0.25;
// Beyond this radius on the target, where a circle crosses the target is lost to rounding: it is not drawn.
constexpr double kLargestRadiusPixels = 1e14;
// The most segments one circle gives; what shows of any circle on any target needs far fewer.
constexpr double kMostCircleSegments = 65536;
// A segment is looked up in the coverage only when that reads at most this many words; a larger one is drawn.
constexpr std::int64_t kMostQueryWords = 512;
// A drawing's cost (Target::mostCost) counts primitives (lines, rectangles, glyphs), each one and one more for every
// 64 target pixels it covers (a software driver spends about that on the pixels).
constexpr double kPixelsPerCost = 64;
// Segments at least this long (in x and y together) that an object drawn later draws again are left out.
constexpr float kLongSegmentPixels = 64;
// The arc of a huge circle is placed in steps of this many target pixels, so that the arcs of circles through the
// same points are the same segments.
constexpr double kArcGrid = 1.0 / 256;
// How many objects a drawing plans or draws between two looks at its cancel flag.
constexpr std::size_t kCancelStride = 256;

// Calls f with the start and length of each line of a text, without its trailing line breaks; the count of lines.
template <typename F> std::size_t forEachLine(const std::wstring& text, F&& f)
{
    std::size_t end = text.size();
    while (end > 0 && text[end - 1] == L'\n') {
        --end;
    }
    std::size_t count = 0;
    for (std::size_t start = 0; start < end;) {
        std::size_t stop = text.find(L'\n', start);
        stop = stop == std::wstring::npos || stop > end ? end : stop;
        f(start, stop - start);
        ++count;
        start = stop + 1;
        if (stop < end && start == end) {
            break;
        }
    }
    return count;
}

// A part of a text in a buffer of the thread's, so that labels drawn at every frame allocate nothing.
const std::wstring& textPart(const std::wstring& text, std::size_t start, std::size_t length)
{
    thread_local std::wstring part;
    part.assign(text, start, length);
    return part;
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

// The label font of a graphics at a size, with the whole advances of its ASCII glyphs as ImageFont::textWidth sums
// them: looked up once per graphics and size, since a frame asks for them for thousands of labels.
struct LabelFont {
    int serial = 0;
    int pixels = 0;
    orvix::ImageFont* font = nullptr;
    std::array<int, 128> advances{}; // -1: not looked up yet, -2: no glyph

    static LabelFont& of(orvix::Graphics& g, int pixels)
    {
        thread_local LabelFont last;
        pixels = std::max(1, pixels);
        if (last.serial != g.serial() || last.pixels != pixels) {
            last.serial = g.serial();
            last.pixels = pixels;
            last.advances.fill(-1);
            try {
                last.font = g.getFont("arial.ttf", pixels);
            } catch (const std::exception& e) {
                spdlog::error("OverlayRenderer: no font: {}", e.what());
                last.font = nullptr;
            }
        }
        return last;
    }
    // What the character adds to a line's width; nothing without a glyph.
    int advance(orvix::Graphics& g, wchar_t c)
    {
        const unsigned code = unsigned(c);
        if (code < advances.size() && advances[code] != -1) {
            return advances[code] == -2 ? 0 : advances[code];
        }
        const orvix::Glyph* glyph = font->getGlyph(g.driver(), code);
        const int width = glyph ? int(glyph->advance) : -2;
        if (code < advances.size()) {
            advances[code] = width;
        }
        return width == -2 ? 0 : width;
    }
};

orvix::ImageFont* font(orvix::Graphics& g, int pixels)
{
    return LabelFont::of(g, pixels).font;
}

void fill(orvix::Graphics& g, std::uint32_t color, float alpha, float x, float y, float w, float h)
{
    g.setColorARGB(color);
    g.setAlpha(alpha);
    g.fillRectF(x, y, w, h);
}

// Four coordinates, as Graphics::drawLines takes them.
struct Segment {
    float x1, y1, x2, y2;
};
static_assert(sizeof(Segment) == 4 * sizeof(float));

void drawSegments(orvix::Graphics& g, const Segment* segments, std::size_t count)
{
    if (count > 0) {
        g.drawLines(&segments->x1, count);
    }
}

// A box of the target in doubles, from (x1, y1) to (x2, y2).
struct Window {
    double x1, y1, x2, y2;
};

// Where drawing can show, in the coordinates the graphics is given: its clip through its transform, with a margin.
Window drawingWindow(const orvix::Graphics& g, double margin)
{
    const orvix::Rect clip = g.clipBounds();
    const orvix::Transform& t = g.transform;
    const double det = double(t.a) * t.d - double(t.b) * t.c;
    if (!(std::fabs(det) > 0) || !std::isfinite(det)) {
        return {-1e9, -1e9, 1e9, 1e9};
    }
    Window w{std::numeric_limits<double>::max(), std::numeric_limits<double>::max(),
             std::numeric_limits<double>::lowest(), std::numeric_limits<double>::lowest()};
    for (const double cx : {double(clip.x1), double(clip.x2)}) {
        for (const double cy : {double(clip.y1), double(clip.y2)}) {
            const double x = cx - t.tx, y = cy - t.ty;
            const double lx = (t.d * x - t.c * y) / det, ly = (-t.b * x + t.a * y) / det;
            w = {std::min(w.x1, lx), std::min(w.y1, ly), std::max(w.x2, lx), std::max(w.y2, ly)};
        }
    }
    return {w.x1 - margin, w.y1 - margin, w.x2 + margin, w.y2 + margin};
}

// The image-to-target map of a frame as an affine map in doubles, taken from three of its points: the frame maps
// every point with it rather than through the view, and a circle far larger than the target is placed in doubles,
// where the map's own floats would lose it.
struct Affine {
    double ox = 0, oy = 0, xx = 1, xy = 0, yx = 0, yy = 1;

    static Affine of(const PointMap& map)
    {
        constexpr float k = 1024.0f;
        const Point o = map({0, 0}), ex = map({k, 0}), ey = map({0, k});
        return {o.x, o.y, (double(ex.x) - o.x) / k, (double(ex.y) - o.y) / k, (double(ey.x) - o.x) / k,
                (double(ey.y) - o.y) / k};
    }
    bool operator==(const Affine&) const = default;
    double x(double px, double py) const { return ox + px * xx + py * yx; }
    double y(double px, double py) const { return oy + px * xy + py * yy; }
    Point operator()(Point p) const { return {float(x(p.x, p.y)), float(y(p.x, p.y))}; }
    double scale() const { return std::max(std::hypot(xx, xy), std::hypot(yx, yy)); }
};

// Appends the segments of a circle (centre and radius in target pixels) that can show in the window. They are the
// segments of the whole circle: for i = 0 .. n - 1, the chord from the angle (i - 0.5) 2 pi / n to (i + 0.5) 2 pi / n,
// a point at angle a being (cx + r cos a, cy - r sin a); n by the radius on the target, not in image pixels. Of a
// circle that the window cuts, only the segments of the arcs inside it are made, so that a circle far larger than
// the target costs what its visible part does, and one beside it nothing.
// A point of the target known to lie on a circle (one of its vertices), in doubles.
struct OnCircle {
    double x = 0, y = 0;
    bool known = false;
};

// Of a circle far larger than the window and its distance from a point on it, only the arc near that point can show:
// the chords of that arc, placed from the point rather than from the centre, whose floats hold the circle's place no
// better than some millionths of its radius. In the frame of the point (u along the tangent, v towards the centre)
// the arc is v = u^2 / (r + sqrt(r^2 - u^2)). False when the circle is not of that kind.
bool appendArcNear(std::vector<Segment>& out, double cx, double cy, double r, const Window& w, const OnCircle& on)
{
    if (!on.known || !std::isfinite(on.x) || !std::isfinite(on.y)) {
        return false;
    }
    double reach = 0;
    for (const double x : {w.x1, w.x2}) {
        for (const double y : {w.y1, w.y2}) {
            reach = std::max(reach, std::hypot(x - on.x, y - on.y));
        }
    }
    const double toCentre = std::hypot(cx - on.x, cy - on.y);
    if (!(r > 4 * reach) || !(toCentre > 0) || !std::isfinite(toCentre)) {
        return false;
    }
    const double nx = (cx - on.x) / toCentre, ny = (cy - on.y) / toCentre, tx = -ny, ty = nx;
    double u1 = std::numeric_limits<double>::max(), u2 = std::numeric_limits<double>::lowest();
    double v1 = u1, v2 = u2;
    for (const double x : {w.x1, w.x2}) {
        for (const double y : {w.y1, w.y2}) {
            const double u = (x - on.x) * tx + (y - on.y) * ty, v = (x - on.x) * nx + (y - on.y) * ny;
            u1 = std::min(u1, u), u2 = std::max(u2, u), v1 = std::min(v1, v), v2 = std::max(v2, v);
        }
    }
    const auto v = [&](double u) { return u * u / (r + std::sqrt(r * r - u * u)); };
    // The arc is lowest (v = 0) at the point, and rises away from it.
    const double lowest = u1 > 0 ? v(u1) : u2 < 0 ? v(u2) : 0, highest = std::max(v(u1), v(u2));
    if (lowest > v2 || highest < v1) {
        return true;
    }
    // A chord of length h lies h^2 / (8 r) from its arc at most.
    const double step = std::sqrt(8 * kChordPixels * r);
    const double count = std::min(kMostCircleSegments, std::max(1.0, std::ceil((u2 - u1) / step)));
    const auto point = [&](double u) {
        const double k = v(u);
        return Point{float(std::round((on.x + u * tx + k * nx) / kArcGrid) * kArcGrid),
                     float(std::round((on.y + u * ty + k * ny) / kArcGrid) * kArcGrid)};
    };
    Point a = point(u1);
    for (double i = 1; i <= count; ++i) {
        const Point b = point(u1 + (u2 - u1) * i / count);
        out.push_back({a.x, a.y, b.x, b.y});
        a = b;
    }
    return true;
}

void appendCircle(std::vector<Segment>& out, double cx, double cy, double r, const Window& w, const OnCircle& on = {})
{
    if (!std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(r) || r < 0) {
        return;
    }
    if (appendArcNear(out, cx, cy, r, w, on) || r > kLargestRadiusPixels) {
        return;
    }
    // The chord from a to a + 2 pi / n lies r (1 - cos(pi / n)) from the circle at most.
    double n = 12;
    if (r > kChordPixels) {
        const double most = 2 * std::asin(std::sqrt(kChordPixels / (2 * r)));
        n = std::max(12.0, std::ceil(std::numbers::pi / most / 4) * 4);
    }
    const double step = 2 * std::numbers::pi / n;
    const auto point = [&](double a) { return Point{float(cx + r * std::cos(a)), float(cy - r * std::sin(a))}; };
    // Segments come in turn: each begins where the one before ended.
    double lastEnd = std::numeric_limits<double>::quiet_NaN();
    Point lastPoint{};
    const auto segment = [&](double i) {
        const Point a = i - 0.5 == lastEnd ? lastPoint : point((i - 0.5) * step);
        lastEnd = i + 0.5;
        lastPoint = point(lastEnd * step);
        out.push_back({a.x, a.y, lastPoint.x, lastPoint.y});
    };
    if (cx - r >= w.x1 && cx + r <= w.x2 && cy - r >= w.y1 && cy + r <= w.y2) {
        if (n <= kMostCircleSegments) {
            for (double i = 0; i < n; ++i) {
                segment(i);
            }
        }
        return;
    }
    // Nothing shows of a circle that passes beside the window or around it.
    const double nearX = std::clamp(cx, w.x1, w.x2) - cx, nearY = std::clamp(cy, w.y1, w.y2) - cy;
    const double farX = std::max(std::fabs(w.x1 - cx), std::fabs(w.x2 - cx));
    const double farY = std::max(std::fabs(w.y1 - cy), std::fabs(w.y2 - cy));
    if (std::hypot(nearX, nearY) > r || std::hypot(farX, farY) < r) {
        return;
    }
    // The angles where the circle crosses the window's edges part it into arcs inside and outside.
    double crossings[8];
    int count = 0;
    const auto angle = [&](double dx, double dy) {
        const double a = std::atan2(-dy, dx);
        crossings[count++] = a < 0 ? a + 2 * std::numbers::pi : a;
    };
    for (const double x : {w.x1, w.x2}) {
        if (const double dx = x - cx; std::fabs(dx) <= r) {
            const double dy = std::sqrt(r * r - dx * dx);
            angle(dx, dy);
            angle(dx, -dy);
        }
    }
    for (const double y : {w.y1, w.y2}) {
        if (const double dy = y - cy; std::fabs(dy) <= r) {
            const double dx = std::sqrt(r * r - dy * dy);
            angle(dx, dy);
            angle(-dx, dy);
        }
    }
    // At most eight: sorted in place.
    for (int k = 1; k < count; ++k) {
        for (int j = k; j > 0 && crossings[j] < crossings[j - 1]; --j) {
            std::swap(crossings[j], crossings[j - 1]);
        }
    }
    const double tolerance = 1e-3 + r * 1e-15;
    double made = 0;
    for (int k = 0; k < count; ++k) {
        const double a0 = crossings[k];
        const double a1 = k + 1 < count ? crossings[k + 1] : crossings[0] + 2 * std::numbers::pi;
        const double mx = cx + r * std::cos((a0 + a1) / 2), my = cy - r * std::sin((a0 + a1) / 2);
        if (mx < w.x1 - tolerance || mx > w.x2 + tolerance || my < w.y1 - tolerance || my > w.y2 + tolerance) {
            continue;
        }
        // Segment i spans the angles (i - 0.5) step to (i + 0.5) step: those that meet the arc.
        const double last = std::floor(a1 / step + 0.5);
        for (double i = std::ceil(a0 / step - 0.5); i <= last && made < kMostCircleSegments; ++i, ++made) {
            segment(i);
        }
    }
}

// The angle object's arc: one-degree segments at 32 target pixels around its apex.
void appendArc(std::vector<Segment>& out, const Affine& map, const ObjectDrawing& d)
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
            out.push_back({a.x, a.y, b.x, b.y});
        }
    } else {
        const int m = helper::clampToInt(360.0f - f) - 1;
        for (int i = 0; i < m && i < 360; ++i) {
            const Point a = at(start - i), b = at(start - i - 1);
            out.push_back({a.x, a.y, b.x, b.y});
        }
    }
}

// What a frame draws of one object, in target pixels: ranges of the frame plan's lists.
struct ObjectPlan {
    std::uint32_t segmentBegin = 0, segmentEnd = 0;
    std::uint32_t handleBegin = 0, handleEnd = 0;
    std::uint32_t pieceBegin = 0, pieceEnd = 0;
    std::uint32_t runBegin = 0, runEnd = 0;
    bool leader = false;
    Point leaderFrom{}, leaderTo{};
    bool label = false;
    bool wholeLabel = false; // nothing of it is painted over
    Point labelAt{}, labelSize{};

    bool drawsAnything() const { return segmentEnd > segmentBegin || handleEnd > handleBegin || leader || label; }
};

struct HandleMark {
    Point at;
    std::uint32_t core; // 0xAARRGGBB
};

// A part of a label's box (its border and background) that shows, and a run of a label line's characters whose
// glyphs show, drawn at x, y.
struct Piece {
    float x, y, w, h;
};
struct TextRun {
    std::uint32_t start, length;
    float x, y;
};

// The plan of one frame, made from the last object to the first and drawn from the first to the last. Buffers of the
// thread's (the live view's and the one that saves or records frames each have theirs), so that frames reuse them.
struct FramePlan {
    std::vector<ObjectPlan> objects;
    std::vector<Segment> segments;
    std::vector<Segment> candidates;
    std::vector<HandleMark> handles;
    std::vector<Piece> pieces;
    std::vector<TextRun> runs;
    std::vector<Point> mapped;
    Coverage coverage;
    // Whether the coverage stands for the target's pixels: only while the graphics draws in whole target pixels.
    bool occlusion = false;
    std::size_t leftOut = 0;
    bool reachedUnfilled = false;
    OverlayRenderer::Counts counts;
    std::vector<std::uint8_t> reach; // per object: OverlayRenderer::reachesTarget, reachShows
    // The long segments planned so far, with their colour and width.
    struct DrawnSegment {
        Segment at;
        std::uint32_t color;
        float width;
        bool operator==(const DrawnSegment& o) const
        {
            return std::memcmp(&at, &o.at, sizeof(at)) == 0 && color == o.color && width == o.width;
        }
    };
    struct SegmentHash {
        std::size_t operator()(const DrawnSegment& s) const
        {
            std::uint32_t words[6];
            std::memcpy(words, &s.at, sizeof(s.at));
            std::memcpy(words + 4, &s.width, sizeof(float));
            words[5] = s.color;
            std::size_t h = 1469598103934665603ull;
            for (const std::uint32_t w : words) {
                h = (h ^ w) * 1099511628211ull;
            }
            return h;
        }
    };
    std::unordered_set<DrawnSegment, SegmentHash> longSegments;

    // What the plan was made of: a frame of the same objects, settings and target draws the same plan again. A
    // camera's frames follow each other with nothing else changed.
    struct Source {
        std::vector<ObjectDrawing> objects;
        RenderSettings settings;
        Point size{};
        Affine affine;
        float pixelRatio = 0;
        double mostCost = 0;
        bool occlusion = false;
        bool valid = false;
    } source;

    static FramePlan& ofThread()
    {
        thread_local FramePlan plan;
        return plan;
    }
};

// The whole of a label: one piece and its lines.
void planWholeLabel(FramePlan& plan, const std::wstring& text, Point at, Point size, orvix::ImageFont* f)
{
    plan.pieces.push_back({at.x, at.y, size.x, size.y});
    if (!f) {
        return;
    }
    float y = at.y + kLabelPadding;
    forEachLine(text, [&](std::size_t start, std::size_t length) {
        plan.runs.push_back({std::uint32_t(start), std::uint32_t(length), std::floor(at.x + kLabelPadding),
                             std::floor(y)});
        y += static_cast<float>(f->lineHeight());
    });
}

// The parts of a label that later boxes leave open: the rows that show, as up to four boxes, and the runs of
// characters whose glyphs show.
void planLabelParts(FramePlan& plan, orvix::Graphics& g, const std::wstring& text, Point at, Point size,
                    orvix::ImageFont* f, PixelBox touched)
{
    constexpr std::size_t kMostPieces = 4;
    const std::size_t firstPiece = plan.pieces.size();
    int spanFirst = 0, spanLast = -1, top = 0;
    const auto close = [&](int bottom) {
        if (spanLast >= spanFirst) {
            const float x1 = std::max(at.x, float(spanFirst)), x2 = std::min(at.x + size.x, float(spanLast + 1));
            const float y1 = std::max(at.y, float(top)), y2 = std::min(at.y + size.y, float(bottom));
            plan.pieces.push_back({x1, y1, x2 - x1, y2 - y1});
        }
        spanLast = spanFirst - 1;
    };
    for (int y = std::max(touched.y1, 0); y < std::min(touched.y2, plan.coverage.height()); ++y) {
        int first = 0, last = -1;
        const bool open = plan.coverage.openSpan(y, touched.x1, touched.x2, first, last);
        if (!open || first != spanFirst || last != spanLast) {
            close(y);
            if (open) {
                spanFirst = first;
                spanLast = last;
                top = y;
            }
        }
    }
    close(std::min(touched.y2, plan.coverage.height()));
    if (plan.pieces.size() - firstPiece > kMostPieces) {
        // Drawing more than shows is always right: the rows that show as one box.
        Piece all = plan.pieces[firstPiece];
        for (std::size_t i = firstPiece + 1; i < plan.pieces.size(); ++i) {
            const Piece& p = plan.pieces[i];
            const float x1 = std::min(all.x, p.x), y1 = std::min(all.y, p.y);
            const float x2 = std::max(all.x + all.w, p.x + p.w), y2 = std::max(all.y + all.h, p.y + p.h);
            all = {x1, y1, x2 - x1, y2 - y1};
        }
        plan.pieces.resize(firstPiece);
        plan.pieces.push_back(all);
    }
    if (!f) {
        return;
    }
    // Glyphs are placed as Graphics::drawText places them: from the line's start, by their advances, a glyph
    // rounded to the nearest pixel (a pixel of margin stands for that rounding).
    const auto& driver = g.driver();
    float y = at.y + kLabelPadding;
    forEachLine(text, [&](std::size_t start, std::size_t length) {
        const float lineY = std::floor(y);
        float x = std::floor(at.x + kLabelPadding);
        bool inRun = false;
        for (std::size_t i = start; i < start + length; ++i) {
            const orvix::Glyph* glyph = f->getGlyph(driver, unsigned(text[i]));
            bool shows = true;
            if (glyph) {
                const float gx = x + glyph->offsetX, gy = lineY + glyph->offsetY;
                shows = plan.coverage.shows(touchedPixels(gx, gy, gx + glyph->width, gy + glyph->height, 1.0f));
            }
            if (shows && !inRun) {
                plan.runs.push_back({std::uint32_t(i), 0, x, lineY});
                inRun = true;
            } else if (!shows) {
                inRun = false;
            }
            if (inRun) {
                ++plan.runs.back().length;
            }
            if (glyph) {
                x += glyph->advance;
            }
        }
        y += static_cast<float>(f->lineHeight());
    });
}

// Draws the planned parts of a label: its border and background where they show, then the glyphs that show.
void drawLabelParts(orvix::Graphics& g, const std::wstring& text, Point at, Point size, bool whole,
                    const Piece* pieces, std::size_t pieceCount, const TextRun* runs, std::size_t runCount,
                    orvix::ImageFont* f, std::uint32_t textColor, std::uint32_t backColor, std::uint32_t borderColor)
{
    g.setBlendMode(orvix::BLEND_ALPHA);
    for (std::size_t i = 0; i < pieceCount; ++i) {
        fill(g, borderColor, 1.0f, pieces[i].x, pieces[i].y, pieces[i].w, pieces[i].h);
    }
    const float innerX1 = at.x + 1, innerY1 = at.y + 1, innerX2 = at.x + size.x - 1, innerY2 = at.y + size.y - 1;
    for (std::size_t i = 0; i < pieceCount; ++i) {
        const Piece& p = pieces[i];
        const float x1 = std::max(p.x, innerX1), y1 = std::max(p.y, innerY1);
        const float x2 = std::min(p.x + p.w, innerX2), y2 = std::min(p.y + p.h, innerY2);
        if (whole || (x2 > x1 && y2 > y1)) {
            fill(g, backColor, (backColor >> 24) / 255.0f, x1, y1, x2 - x1, y2 - y1);
        }
    }
    g.setAlpha(1.0f);
    g.setColorARGB(textColor);
    g.setFont(f);
    for (std::size_t i = 0; i < runCount; ++i) {
        g.drawText(textPart(text, runs[i].start, runs[i].length), runs[i].x, runs[i].y);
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
    thread_local std::vector<Segment> lines;
    lines.clear();
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        const Point a = map(points[i]), b = map(points[i + 1]);
        lines.push_back({a.x, a.y, b.x, b.y});
    }
    if (closed && points.size() > 2) {
        const Point a = map(points.front()), b = map(points.back());
        lines.push_back({a.x, a.y, b.x, b.y});
    }
    drawSegments(g, lines.data(), lines.size());
}

void drawEllipse(const PointMap& map, orvix::Graphics& g, std::uint32_t color, Point centre, float radius)
{
    if (!std::isfinite(radius) || !std::isfinite(centre.x) || !std::isfinite(centre.y)) {
        return;
    }
    const Affine affine = Affine::of(map);
    thread_local std::vector<Segment> lines;
    lines.clear();
    appendCircle(lines, affine.x(centre.x, centre.y), affine.y(centre.x, centre.y), std::fabs(radius) * affine.scale(),
                 drawingWindow(g, std::fabs(g.lineWidth()) + 4));
    g.setColorARGB(color);
    drawSegments(g, lines.data(), lines.size());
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
    LabelFont& f = LabelFont::of(g, fontPixels);
    if (!f.font) {
        return {0, 0};
    }
    // The widest line as ImageFont::textWidth measures it, read in place.
    float width = 0;
    const std::size_t count = forEachLine(text, [&](std::size_t start, std::size_t length) {
        int line = 0;
        for (std::size_t i = start; i < start + length; ++i) {
            line += f.advance(g, text[i]);
        }
        width = std::max(width, static_cast<float>(line));
    });
    return {width + 2 * kLabelPadding, static_cast<float>(count * f.font->lineHeight() + 2 * kLabelPadding)};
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
    thread_local FramePlan whole;
    whole.pieces.clear();
    whole.runs.clear();
    planWholeLabel(whole, text, at, size, f);
    drawLabelParts(g, text, at, size, true, whole.pieces.data(), whole.pieces.size(), whole.runs.data(),
                   whole.runs.size(), f, textColor, backColor, borderColor);
}

// One object's plan, made after those of every object drawn after it: what of its label, handles and lines would
// show only where later labels and handles paint over it is left out, and its own label and handles then count as
// painted for the objects before it.
// True when a part of the object meets the target.
static bool planObject(FramePlan& plan, ObjectPlan& op, orvix::Graphics& g, const ObjectDrawing& d,
                       const OverlayRenderer::Target& target, const Affine& affine, int fontPixels, bool opaqueLabels)
{
    bool meets = false;
    const Affine& map = affine;
    Coverage& coverage = plan.coverage;
    // The parts' boxes in target pixels: a part wholly outside is skipped. Lines reach half their width (and a pixel
    // of smoothing) beyond their points, handles their edge size.
    auto& mapped = plan.mapped;
    mapped.clear();
    for (const Point& p : d.points) {
        mapped.push_back(map(p));
    }
    const float reach = std::max(d.lineWidth, target.pixelRatio + 0.5f) / 2 + 1;
    // A handle is a black square 2e across with its core 2e - 2 across over it.
    const int e = d.edgeSize;
    const float handleReach = static_cast<float>(std::max(std::abs(e), std::abs(e - 1)));
    Box shape;
    for (const Point& v : mapped) {
        shape.add(v, d.handles ? std::max(reach, handleReach) : reach);
    }
    if (d.circle) {
        const float r = std::fabs(d.radius);
        shape.add(map({d.centre.x - r, d.centre.y - r}), reach);
        shape.add(map({d.centre.x + r, d.centre.y + r}), reach);
    }
    if (d.arc) {
        shape.add(mapped[1], 32 + reach);
    }

    op.pieceBegin = op.pieceEnd = static_cast<std::uint32_t>(plan.pieces.size());
    op.runBegin = op.runEnd = static_cast<std::uint32_t>(plan.runs.size());
    if (d.labelVisible) {
        op.labelAt = map(d.labelPosition);
        op.labelSize = d.labelFontPixels == fontPixels ? d.labelSize : OverlayRenderer::labelSize(g, d.labelText, fontPixels);
        Box label;
        label.add(op.labelAt, 0);
        label.add({op.labelAt.x + op.labelSize.x, op.labelAt.y + op.labelSize.y}, 0);
        if (label.meets(target.size)) {
            meets = true;
            const Point at = op.labelAt, size = op.labelSize;
            const PixelBox touched = touchedPixels(at.x, at.y, at.x + size.x, at.y + size.y);
            if (!plan.occlusion || !coverage.hidesAny(touched)) {
                op.label = op.wholeLabel = true;
                planWholeLabel(plan, d.labelText, at, size, font(g, fontPixels));
            } else if (coverage.shows(touched)) {
                op.label = true;
                planLabelParts(plan, g, d.labelText, at, size, font(g, fontPixels), touched);
            }
            if (plan.occlusion && opaqueLabels) {
                coverage.hide(paintedPixels(at.x, at.y, at.x + size.x, at.y + size.y));
            }
        }
        op.pieceEnd = static_cast<std::uint32_t>(plan.pieces.size());
        op.runEnd = static_cast<std::uint32_t>(plan.runs.size());
    }

    // A leader from the label's centre to the nearest vertex tells which object a label belongs to.
    if (d.labelVisible && d.selected && !mapped.empty()) {
        const Point centre{op.labelAt.x + op.labelSize.x / 2, op.labelAt.y + op.labelSize.y / 2};
        Point nearest = mapped.front();
        float bestDistance = std::numeric_limits<float>::max();
        for (const Point& v : mapped) {
            const float dist = std::hypot(v.x - centre.x, v.y - centre.y);
            if (dist < bestDistance) {
                bestDistance = dist;
                nearest = v;
            }
        }
        Box leaderBox;
        leaderBox.add(centre, reach);
        leaderBox.add(nearest, reach);
        op.leader = leaderBox.meets(target.size);
        op.leaderFrom = centre;
        op.leaderTo = nearest;
    }

    const bool shapeShown = shape.meets(target.size);
    meets = meets || shapeShown || op.leader;
    // Handles are drawn in the order of their vertices: planned from the last, each paints over those before it.
    op.handleBegin = op.handleEnd = static_cast<std::uint32_t>(plan.handles.size());
    if (shapeShown && d.handles) {
        const float a = handleReach;
        // Of many vertices within a pixel of each other, the handle painted last covers the others: no lookup needed.
        PixelBox last;
        for (std::size_t i = mapped.size(); i-- > 0;) {
            const Point v = mapped[i];
            if (plan.occlusion) {
                const PixelBox touched = touchedPixels(v.x - a, v.y - a, v.x + a, v.y + a);
                if ((touched.x1 >= last.x1 && touched.x2 <= last.x2 && touched.y1 >= last.y1 &&
                     touched.y2 <= last.y2) ||
                    !coverage.shows(touched)) {
                    continue;
                }
                if (e >= 1) {
                    last = paintedPixels(v.x - e, v.y - e, v.x + e, v.y + e);
                    coverage.hide(last);
                }
            }
            plan.handles.push_back({v, static_cast<int>(i) == d.hoveredVertex ? d.edgeOverColor : d.edgeColor});
        }
        op.handleEnd = static_cast<std::uint32_t>(plan.handles.size());
        std::reverse(plan.handles.begin() + op.handleBegin, plan.handles.end());
    }

    op.segmentBegin = op.segmentEnd = static_cast<std::uint32_t>(plan.segments.size());
    if (!shapeShown) {
        return meets;
    }
    auto& lines = plan.candidates;
    lines.clear();
    if (d.outline && !mapped.empty()) {
        for (std::size_t i = 0; i + 1 < mapped.size(); ++i) {
            lines.push_back({mapped[i].x, mapped[i].y, mapped[i + 1].x, mapped[i + 1].y});
        }
        if (d.closed && mapped.size() > 2) {
            lines.push_back({mapped.front().x, mapped.front().y, mapped.back().x, mapped.back().y});
        }
    }
    if (d.circle && std::isfinite(d.radius) && std::isfinite(d.centre.x) && std::isfinite(d.centre.y)) {
        const double grow = reach + 4;
        // Of the vertices, the one farthest from the centre lies on the circle (a circle's centre may be one).
        OnCircle on;
        double farthest = -1;
        for (const Point& p : d.points) {
            if (const double far = std::hypot(double(p.x) - d.centre.x, double(p.y) - d.centre.y); far > farthest) {
                farthest = far;
                on = {affine.x(p.x, p.y), affine.y(p.x, p.y), true};
            }
        }
        appendCircle(lines, affine.x(d.centre.x, d.centre.y), affine.y(d.centre.x, d.centre.y),
                     std::fabs(d.radius) * affine.scale(), {-grow, -grow, target.size.x + grow, target.size.y + grow},
                     on);
    }
    if (d.arc) {
        appendArc(lines, map, d);
    }
    const bool opaque = (d.lineColor >> 24) == 0xFF;
    for (const Segment& l : lines) {
        if (plan.occlusion) {
            const PixelBox touched = touchedPixels(std::min(l.x1, l.x2), std::min(l.y1, l.y2), std::max(l.x1, l.x2),
                                                   std::max(l.y1, l.y2), reach);
            if (Coverage::cost(touched) <= kMostQueryWords && !coverage.shows(touched)) {
                continue;
            }
        }
        // A long segment that an object drawn later draws again, in the same opaque colour and width, paints no
        // pixel of its own: the arcs of many huge circles through one edge are one line across the view.
        if (opaque && std::fabs(l.x2 - l.x1) + std::fabs(l.y2 - l.y1) >= kLongSegmentPixels &&
            !plan.longSegments.insert({l, d.lineColor, d.lineWidth}).second) {
            continue;
        }
        plan.segments.push_back(l);
    }
    op.segmentEnd = static_cast<std::uint32_t>(plan.segments.size());
    return meets;
}

// The plan of a whole frame, from the last object to the first, until the frame's bound.
static void planObjects(FramePlan& plan, orvix::Graphics& g, const Scene& scene, const OverlayRenderer::Target& target,
                        const Affine& affine)
{
    const auto& objects = scene.objects;
    plan.objects.assign(objects.size(), ObjectPlan{});
    plan.segments.clear();
    plan.handles.clear();
    plan.pieces.clear();
    plan.runs.clear();
    if (plan.occlusion) {
        plan.coverage.reset(static_cast<int>(std::ceil(target.size.x)), static_cast<int>(std::ceil(target.size.y)));
    }
    const int fontPixels = static_cast<int>(scene.settings.fontSize * target.pixelRatio);
    // A label paints all its box only with an opaque background.
    const bool opaqueLabels = (scene.settings.labelBackColor >> 24) == 0xFF;
    plan.leftOut = 0;
    plan.reachedUnfilled = false;
    plan.counts = {objects.size()};
    plan.reach.assign(objects.size(), 0);
    plan.longSegments.clear();
    const double glyphCost = 1 + fontPixels * fontPixels * 0.5 / kPixelsPerCost;
    double cost = 0;
    for (std::size_t i = objects.size(); i-- > 0;) {
        ObjectPlan& op = plan.objects[i];
        const ObjectDrawing& d = objects[i];
        if (!d.filled) {
            plan.leftOut = i + 1;
            plan.reachedUnfilled = true;
            break;
        }
        if (target.cancel && i % kCancelStride == 0 && target.cancel->load(std::memory_order_relaxed)) {
            plan.leftOut = i + 1;
            plan.counts.cancelled = true;
            break;
        }
        const bool meets = planObject(plan, op, g, d, target, affine, fontPixels, opaqueLabels);
        plan.counts.inView += meets ? 1 : 0;
        plan.counts.drawn += op.drawsAnything() ? 1 : 0;
        plan.reach[i] =
            (meets ? OverlayRenderer::reachesTarget : 0) | (op.drawsAnything() ? OverlayRenderer::reachShows : 0);
        for (std::uint32_t k = op.segmentBegin; k < op.segmentEnd; ++k) {
            const Segment& l = plan.segments[k];
            cost += 1 + std::hypot(l.x2 - l.x1, l.y2 - l.y1) * std::max(d.lineWidth, 1.0f) / kPixelsPerCost;
        }
        const float e = static_cast<float>(d.edgeSize);
        cost += (op.handleEnd - op.handleBegin) * (2 + (4 * e * e + 4 * (e - 1) * (e - 1)) / kPixelsPerCost);
        for (std::uint32_t k = op.pieceBegin; k < op.pieceEnd; ++k) {
            cost += 2 + 2 * double(plan.pieces[k].w) * plan.pieces[k].h / kPixelsPerCost;
        }
        for (std::uint32_t k = op.runBegin; k < op.runEnd; ++k) {
            cost += plan.runs[k].length * glyphCost;
        }
        if (cost > target.mostCost) {
            plan.leftOut = i;
            break;
        }
    }
    plan.counts.leftOut = plan.leftOut;
}

// The thread's plan of the frame, made again unless the frame before had the same objects, settings and target.
static const FramePlan& planFrame(orvix::Graphics& g, const Scene& scene, const OverlayRenderer::Target& target)
{
    FramePlan& plan = FramePlan::ofThread();
    const auto& objects = scene.objects;
    // Drawing in whole target pixels (no scale, turn or fraction of a pixel in the transform), the coverage's pixels
    // are those the drivers fill.
    const orvix::Transform& t = g.transform;
    const bool occlusion = t.a == 1 && t.b == 0 && t.c == 0 && t.d == 1 && t.tx == std::floor(t.tx) &&
                           t.ty == std::floor(t.ty) && target.size.x >= 1 && target.size.y >= 1 &&
                           target.size.x <= 65536 && target.size.y <= 65536;
    const Affine affine = Affine::of(target.map);
    FramePlan::Source& source = plan.source;
    if (!source.valid || source.occlusion != occlusion || source.size != target.size ||
        source.pixelRatio != target.pixelRatio || source.mostCost != target.mostCost || !(source.affine == affine) ||
        !(source.settings == scene.settings) || source.objects != objects) {
        source.valid = false;
        plan.occlusion = occlusion;
        planObjects(plan, g, scene, target, affine);
        // A plan cut short by a cancel holds nothing to draw again; the objects are not kept for a drawing that is
        // made once (no bound: away from the live view's frames), where keeping them would cost as much again.
        if (!plan.counts.cancelled) {
            source = {target.mostCost == OverlayRenderer::noBound ? std::vector<ObjectDrawing>{} : objects,
                      scene.settings, target.size, affine, target.pixelRatio, target.mostCost, occlusion,
                      target.mostCost != OverlayRenderer::noBound};
        }
    }
    return plan;
}

bool OverlayRenderer::plan(orvix::Graphics& g, const Scene& scene, const Target& target)
{
    return !(scene.calibrationOnly || scene.settings.showOverlay) || !planFrame(g, scene, target).reachedUnfilled;
}

std::size_t OverlayRenderer::drawObjects(orvix::Graphics& g, const Scene& scene, const Target& target)
{
    const FramePlan& plan = planFrame(g, scene, target);
    const auto& objects = scene.objects;
    const int fontPixels = static_cast<int>(scene.settings.fontSize * target.pixelRatio);
    orvix::ImageFont* labelFont = nullptr;
    // A drawn label leaves alpha blending on for what follows; so does one that was left out.
    bool alphaOwed = false;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        if (target.cancel && i % kCancelStride == 0 && target.cancel->load(std::memory_order_relaxed)) {
            break;
        }
        const ObjectDrawing& d = objects[i];
        const ObjectPlan& op = plan.objects[i];
        if (!op.drawsAnything()) {
            // An unfilled object is left out as a labelled one is.
            alphaOwed = alphaOwed || d.labelVisible || !d.filled;
            continue;
        }
        if (alphaOwed) {
            g.setBlendMode(orvix::BLEND_ALPHA);
            alphaOwed = false;
        }
        g.setLineWidth(d.lineWidth);
        if (op.segmentEnd > op.segmentBegin) {
            g.setColorARGB(d.lineColor);
            drawSegments(g, plan.segments.data() + op.segmentBegin, op.segmentEnd - op.segmentBegin);
        }
        if (op.leader) {
            g.setBlendMode(orvix::BLEND_ALPHA);
            g.setLineWidth(target.pixelRatio + 0.5f);
            g.setColorARGB(scene.settings.labelBorderColor);
            g.setAlpha(0.33f);
            g.drawLine(op.leaderFrom.x, op.leaderFrom.y, op.leaderTo.x, op.leaderTo.y);
            g.setAlpha(1.0f);
        }
        const int e = d.edgeSize;
        for (std::uint32_t h = op.handleBegin; h < op.handleEnd; ++h) {
            const Point v = plan.handles[h].at;
            fill(g, 0xFF000000, 1.0f, v.x - e, v.y - e, 2.0f * e, 2.0f * e);
            fill(g, plan.handles[h].core, 1.0f, v.x - (e - 1), v.y - (e - 1), 2.0f * e - 2, 2.0f * e - 2);
        }
        if (op.label) {
            if (!labelFont) {
                labelFont = font(g, fontPixels);
            }
            if (labelFont) {
                drawLabelParts(g, d.labelText, op.labelAt, op.labelSize, op.wholeLabel,
                               plan.pieces.data() + op.pieceBegin,
                               op.pieceEnd - op.pieceBegin, plan.runs.data() + op.runBegin, op.runEnd - op.runBegin,
                               labelFont, scene.settings.labelTextColor, scene.settings.labelBackColor,
                               d.selected ? 0xFFFF0000 : scene.settings.labelBorderColor);
            }
        }
        alphaOwed = d.labelVisible && !op.label;
    }
    if (alphaOwed) {
        g.setBlendMode(orvix::BLEND_ALPHA);
    }
    return plan.leftOut;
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

OverlayRenderer::Counts OverlayRenderer::lastCounts()
{
    return FramePlan::ofThread().counts;
}

const std::vector<std::uint8_t>& OverlayRenderer::lastReach()
{
    return FramePlan::ofThread().reach;
}

std::size_t OverlayRenderer::draw(orvix::Graphics& g, const Scene& scene, const Target& target)
{
    std::size_t leftOut = 0;
    if (scene.calibrationOnly || scene.settings.showOverlay) {
        leftOut = drawObjects(g, scene, target);
    }
    drawDecorations(g, scene, target);
    return leftOut;
}

void OverlayRenderer::drawDecorations(orvix::Graphics& g, const Scene& scene, const Target& target)
{
    if (scene.calibrationOnly) {
        drawLabel(g, calibrationHint, {8, 8}, static_cast<int>(14 * target.pixelRatio), 0xFFFFFFFF, 0xFF2D2D30,
                  0xFF007ACC);
    }
    if (scene.settings.showScaleBar) {
        drawScaleBar(g, scene, target);
    }
    g.setAlpha(1.0f);
    g.setLineWidth(1.0f);
}

} // namespace Measure
