#pragma once
#include "orvix/Vec2.h"

#include <cstdint>
#include <string>
#include <vector>

// Curves through the LUT editor's control points and the look-up tables sampled from them. Pure functions.
namespace app {

// The curve through points (any unit) as samples: straight segments one unit apart along x with two points or
// the mode "Linear", otherwise a natural cubic spline in x and y over the chord length with count samples evenly
// spaced along it. Fewer than two points give no samples; a spline needs count >= 2.
std::vector<orvix::Vec2<float>> interpolateCurve(std::vector<orvix::Vec2<float>> points, int count,
                                                 std::wstring mode);

// The natural cubic spline through (t, v), evaluated at every s. t must rise strictly.
std::vector<double> evaluateSpline(const std::vector<double>& t, const std::vector<double>& v,
                                   const std::vector<double>& s);
// Per segment the two shape coefficients of the spline through (t, v).
void computeSplineCoefficients(const std::vector<double>& t, const std::vector<double>& v, std::vector<double>& a,
                               std::vector<double>& b);

// Control points fit for interpolation over an index range 0..n and a value range 0..r: points that are not
// finite dropped, the others clamped into the ranges, sorted by x, and of points with the same x only the last
// kept, so that no segment has zero width.
std::vector<orvix::Vec2<float>> sanitizeLutPoints(std::vector<orvix::Vec2<float>> points, int64_t n, int64_t r);

// The straight line from (0, 0) to (n, r).
std::vector<orvix::Vec2<float>> defaultLutLine(int64_t n, int64_t r);

// The table of n + 1 entries, each in 0..r, that the curve through points (index units along x, value units
// along y) gives at every index; "Linear" (or two points) interpolates straight, any other mode takes the spline.
// The first and last entries are the end points' values. Points are sanitized first; with fewer than two left
// the straight default line is used. Empty when n < 1 or r < 1.
std::vector<int64_t> sampleLutTable(const std::vector<orvix::Vec2<float>>& points, const std::string& mode, int64_t n,
                                    int64_t r);

} // namespace app
