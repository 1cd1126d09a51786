/*
 * Turns control points into curves and curves into integer look-up tables. sampleLutTable
 * sanitizes the points, then either interpolates straight between them or scales them to 0..1, has
 * interpolateCurve sample a spline densely and reads that curve at each index. The spline treats x
 * and y as two separate functions of the chord length, each solved by computeSplineCoefficients
 * and evaluated by evaluateSpline. Distinct neighbouring knots are what keeps the divisions by
 * segment length valid.
 */
#include "view_controllers/LutCurve.h"

#include <algorithm>
#include <cmath>

namespace app {

namespace {

using Point = orvix::Vec2<float>;

std::vector<Point> straightSegments(const std::vector<Point>& points)
{
    std::vector<Point> result;
    // The sample position runs on across segments and starts at 0. Points (0,0), (2.5,5), (4,8)
    // give x = 0, 1, 2 from the first segment and x = 3 with y = 5 + 0.5 * 2 = 6 from the second;
    // x = 4 is not sampled, as the end is exclusive.
    float a = 0.0f;
    for (size_t i = 0; i + 1 < points.size(); ++i) {
        const Point p = points[i];
        const Point q = points[i + 1];
        const double width = double(q.x) - double(p.x);
        const double slope = width > 0.0 ? (double(q.y) - double(p.y)) / width : 0.0;
        while (a < q.x) {
            // Evaluated at the sample's own x, so a segment starting between two whole numbers is not shifted.
            const double y = a < p.x ? double(p.y) : double(p.y) + (double(a) - double(p.x)) * slope;
            result.push_back({a, float(y)});
            a += 1.0f;
        }
    }
    return result;
}

// Running length of the polyline, used as the spline's parameter: (0,0), (3,4), (3,10) give 0, 5,
// 11.
std::vector<double> chordParameters(const std::vector<Point>& points)
{
    std::vector<double> t(points.size(), 0.0);
    for (size_t i = 1; i < points.size(); ++i) {
        const float dy = points[i].y - points[i - 1].y;
        const float dx = points[i].x - points[i - 1].x;
        t[i] = t[i - 1] + double(std::sqrt(dy * dy + dx * dx));
    }
    return t;
}

std::vector<Point> spline(const std::vector<Point>& points, int count)
{
    const auto t = chordParameters(points);
    const double total = t.back();
    std::vector<double> s(static_cast<size_t>(count), 0.0);
    // Dividing by count - 1 puts the last sample at the curve's end; interpolateCurve has turned
    // away a count below 2, which would divide by zero.
    for (int i = 0; i < count; ++i)
        s[size_t(i)] = double(i) * (total / double(count - 1));
    std::vector<double> xs, ys;
    for (const auto& p : points) {
        xs.push_back(p.x);
        ys.push_back(p.y);
    }
    const auto x = evaluateSpline(t, xs, s);
    const auto y = evaluateSpline(t, ys, s);
    std::vector<Point> result;
    result.reserve(size_t(count));
    for (int i = 0; i < count; ++i)
        result.push_back({float(x[size_t(i)]), float(y[size_t(i)])});
    return result;
}

int64_t toEntry(double y, int64_t r)
{
    if (!std::isfinite(y))
        return 0;
    // Clamped before rounding, since llround has no valid result for a value beyond the integer's
    // range. The margin of one on either side is removed by the outer clamp: with r = 255, 1e30
    // becomes 256 and then 255, while 127.5 rounds to 128.
    return std::clamp<int64_t>(std::llround(std::clamp(y, -1.0, double(r) + 1.0)), 0, r);
}

} // namespace

std::vector<Point> interpolateCurve(std::vector<Point> points, int count, std::wstring mode)
{
    if (points.size() < 2)
        return {};
    if (points.size() == 2 || mode == L"Linear")
        return straightSegments(points);
    // Two knots at one place give a chord of zero length, which the spline cannot take.
    std::vector<Point> knots;
    for (const auto& p : points)
        if (knots.empty() || p.x != knots.back().x || p.y != knots.back().y)
            knots.push_back(p);
    if (knots.size() < 2 || count < 2)
        return {};
    // Merging may leave just two knots, which take the straight path with its unit steps in x and
    // ignore count.
    if (knots.size() == 2)
        return straightSegments(knots);
    return spline(knots, count);
}

// Solves a tridiagonal system for the slope k at each knot, then expresses each segment by how far
// its end slopes depart from its chord. For t = 0, 1, 2 and v = 0, 1, 0 the slopes are 1.5, 0,
// -1.5, so a = 0.5, 1 and b = 1, 0.5. Points on one straight line give zeros.
void computeSplineCoefficients(const std::vector<double>& t, const std::vector<double>& v, std::vector<double>& a,
                               std::vector<double>& b)
{
    const size_t n = t.size();
    a.assign(n > 0 ? n - 1 : 0, 0.0);
    b.assign(n > 0 ? n - 1 : 0, 0.0);
    if (n < 2)
        return;
    std::vector<double> sub(n, 0.0), main(n, 0.0), super(n, 0.0), rhs(n, 0.0);
    auto h = [&](size_t i) { return t[i] - t[i - 1]; };
    // The first and last rows state that the second derivative is zero at the ends; the rows
    // between make it continuous across each inner knot.
    main[0] = 2.0 / h(1);
    super[0] = 1.0 / h(1);
    rhs[0] = 3.0 * (v[1] - v[0]) / (h(1) * h(1));
    for (size_t i = 1; i + 1 < n; ++i) {
        sub[i] = 1.0 / h(i);
        main[i] = 2.0 * (1.0 / h(i) + 1.0 / h(i + 1));
        super[i] = 1.0 / h(i + 1);
        rhs[i] = 3.0 * ((v[i] - v[i - 1]) / (h(i) * h(i)) + (v[i + 1] - v[i]) / (h(i + 1) * h(i + 1)));
    }
    sub[n - 1] = 1.0 / h(n - 1);
    main[n - 1] = 2.0 / h(n - 1);
    rhs[n - 1] = 3.0 * (v[n - 1] - v[n - 2]) / (h(n - 1) * h(n - 1));

    // Forward elimination without pivoting: with t strictly rising the diagonal outweighs its
    // neighbours, so m stays positive.
    std::vector<double> c(n), r(n), k(n);
    c[0] = super[0] / main[0];
    r[0] = rhs[0] / main[0];
    for (size_t i = 1; i < n; ++i) {
        const double m = main[i] - c[i - 1] * sub[i];
        c[i] = super[i] / m;
        r[i] = (rhs[i] - r[i - 1] * sub[i]) / m;
    }
    k[n - 1] = r[n - 1];
    // The index is tested before it is decremented, so the unsigned counter runs from n - 2 down
    // to 0 without wrapping.
    for (size_t i = n - 1; i-- > 0;)
        k[i] = r[i] - c[i] * k[i + 1];
    for (size_t j = 0; j + 1 < n; ++j) {
        const double dt = t[j + 1] - t[j];
        const double dv = v[j + 1] - v[j];
        a[j] = k[j] * dt - dv;
        b[j] = dv - k[j + 1] * dt;
    }
}

std::vector<double> evaluateSpline(const std::vector<double>& t, const std::vector<double>& v,
                                   const std::vector<double>& s)
{
    std::vector<double> a, b;
    computeSplineCoefficients(t, v, a, b);
    std::vector<double> result;
    result.reserve(s.size());
    const size_t n = t.size();
    if (n < 2) {
        result.assign(s.size(), n == 1 ? v[0] : 0.0);
        return result;
    }
    for (double x : s) {
        // The last segment is the default, so a parameter that rounding pushes past the final knot
        // still has one. A parameter exactly on an inner knot belongs to the segment before it.
        size_t j = n - 2;
        for (size_t i = 0; i + 2 < n; ++i) {
            if (x <= t[i + 1]) {
                j = i;
                break;
            }
        }
        // Position within the segment, 0..1. In the example of t = 0, 1, 2 and v = 0, 1, 0, s =
        // 0.5 gives 0.5 + 0.25 * (0.5 * 0.5 + 0.5 * 1) = 0.6875.
        const double u = (x - t[j]) / (t[j + 1] - t[j]);
        result.push_back((1 - u) * v[j] + u * v[j + 1] + u * (1 - u) * ((1 - u) * a[j] + u * b[j]));
    }
    return result;
}

std::vector<Point> sanitizeLutPoints(std::vector<Point> points, int64_t n, int64_t r)
{
    std::vector<Point> result;
    for (auto p : points) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y))
            continue;
        // Clamping comes before the search for equal x because it can create them: with n = 255,
        // points at 300 and 400 both land on 255.
        p.x = std::clamp(p.x, 0.0f, float(std::max<int64_t>(n, 0)));
        p.y = std::clamp(p.y, 0.0f, float(std::max<int64_t>(r, 0)));
        result.push_back(p);
    }
    // Stability keeps points of equal x in their given order, which is what makes the last one
    // given win below.
    std::stable_sort(result.begin(), result.end(), [](const Point& a, const Point& b) { return a.x < b.x; });
    std::vector<Point> distinct;
    for (const auto& p : result) {
        if (!distinct.empty() && distinct.back().x == p.x)
            distinct.back() = p;
        else
            distinct.push_back(p);
    }
    return distinct;
}

std::vector<Point> defaultLutLine(int64_t n, int64_t r)
{
    return {{0.0f, 0.0f}, {float(n), float(r)}};
}

std::vector<int64_t> sampleLutTable(const std::vector<Point>& input, const std::string& mode, int64_t n, int64_t r)
{
    if (n < 1 || r < 1)
        return {};
    auto points = sanitizeLutPoints(input, n, r);
    if (points.size() < 2)
        points = defaultLutLine(n, r);
    std::vector<int64_t> table(size_t(n + 1), 0);

    if (points.size() == 2 || mode == "Linear") {
        size_t seg = 0;
        for (int64_t i = 0; i <= n; ++i) {
            const double x = double(i);
            double y;
            if (x <= points.front().x) {
                y = points.front().y;
            } else if (x >= points.back().x) {
                y = points.back().y;
            } else {
                // x only rises, so the segment index never has to go back; the bound on seg keeps
                // points[seg + 1] valid.
                while (seg + 2 < points.size() && x > points[seg + 1].x)
                    ++seg;
                const auto& p = points[seg];
                const auto& q = points[seg + 1];
                y = double(p.y) + (x - double(p.x)) * (double(q.y) - double(p.y)) / (double(q.x) - double(p.x));
            }
            table[size_t(i)] = toEntry(y, r);
        }
    } else {
        // The spline runs in coordinates where both ranges span 0..1, so its shape does not depend on the
        // ranges' units or on the size of any window; it is sampled densely and read at every index.
        std::vector<Point> unit;
        for (const auto& p : points)
            unit.push_back({float(double(p.x) / double(n)), float(double(p.y) / double(r))});
        // Eight samples per entry within fixed bounds: n = 255 gives 2048, n = 4095 gives 32768,
        // and n = 65535 is held at 131072.
        const int count = int(std::clamp<int64_t>(8 * (n + 1), 2048, 1 << 17));
        const auto curve = interpolateCurve(unit, count, L"Cubic");
        size_t k = 0;
        for (int64_t i = 0; i <= n; ++i) {
            const double x = double(i) / double(n);
            // k stops at the first sample at or beyond x, even where the curve turns back in x,
            // since each sample passed over lay below an x no greater than this one.
            while (k < curve.size() && curve[k].x < x)
                ++k;
            double y;
            if (k >= curve.size())
                y = curve.empty() ? 0.0 : curve.back().y;
            else if (k == 0 || curve[k].x == curve[k - 1].x)
                y = curve[k].y;
            else
                y = curve[k - 1].y +
                    (x - curve[k - 1].x) * (double(curve[k].y) - curve[k - 1].y) / (double(curve[k].x) - curve[k - 1].x);
            table[size_t(i)] = toEntry(y * double(r), r);
        }
    }
    // The ends are taken from the points themselves, free of the rounding that scaling and
    // sampling bring in.
    table.front() = toEntry(points.front().y, r);
    table.back() = toEntry(points.back().y, r);
    return table;
}

} // namespace app
