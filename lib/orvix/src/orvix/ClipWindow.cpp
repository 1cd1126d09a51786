/*
 * Decides which part of a rectangle or line can show in a window of target pixels, and estimates
 * how many pixels and rows it covers. The constructor prepares the grown window, the inverse
 * transform and the window's bounds in the caller's coordinates; the other methods only read them.
 * Primitives are mapped to the target and tested there, and what sticks out is cut and returned in
 * the caller's coordinates. The reach tests are separate: cutting does not call them, so a caller
 * that needs finite, bounded input has to ask them first.
 */
#include "orvix/ClipWindow.h"

#include <algorithm>
#include <cmath>

namespace orvix {
namespace {

Box bounds(const float (&xs)[4], const float (&ys)[4])
{
    return {*std::min_element(xs, xs + 4), *std::min_element(ys, ys + 4), *std::max_element(xs, xs + 4),
            *std::max_element(ys, ys + 4)};
}

// Edges count as overlapping when they merely touch, so a box of zero width or height can still
// pass.
bool overlaps(const Box& a, const Box& b)
{
    return a.x1 <= b.x2 && b.x1 <= a.x2 && a.y1 <= b.y2 && b.y1 <= a.y2;
}

bool inside(const Box& inner, const Box& outer)
{
    return inner.x1 >= outer.x1 && inner.y1 >= outer.y1 && inner.x2 <= outer.x2 && inner.y2 <= outer.y2;
}

// Computed in double; boxes that only touch or lie apart give 0. Spans 0 to 10 and 8 to 20 with a
// common height of 5 give 2 * 5 = 10.
double overlapArea(const Box& a, const Box& b)
{
    const double w = double(std::min(a.x2, b.x2)) - double(std::max(a.x1, b.x1));
    const double h = double(std::min(a.y2, b.y2)) - double(std::max(a.y1, b.y1));
    return w > 0 && h > 0 ? w * h : 0.0;
}

} // namespace

ClipWindow::ClipWindow(const Transform& transform, const Box& window) : t_(transform), window_(window)
{
    // A reversed window collapses to an empty one at its left or top edge: x1 = 10, x2 = 4 becomes
    // x2 = 10.
    window_.x2 = std::max(window_.x2, window_.x1);
    window_.y2 = std::max(window_.y2, window_.y1);
    area_ = window_.width() * window_.height();
    grown_ = {window_.x1 - kMarginPixels, window_.y1 - kMarginPixels, window_.x2 + kMarginPixels,
              window_.y2 + kMarginPixels};
    const double det = double(t_.a) * t_.d - double(t_.b) * t_.c;
    const double inverse = det != 0 ? 1.0 / det : 0.0;
    // A nonzero determinant is not enough, as the inverse entries must also fit in a float. A
    // uniform scale of 1e-39 would need 1e39, beyond the float range, and counts as not
    // invertible.
    invertible_ = det != 0 && std::isfinite(inverse) && std::isfinite(float(inverse * t_.a)) &&
                  std::isfinite(float(inverse * t_.d)) && std::isfinite(float(inverse * t_.b)) &&
                  std::isfinite(float(inverse * t_.c));
    if (!invertible_)
        return;
    // Inverse of x' = a x + c y + tx, y' = b x + d y + ty. With a scale of 2 and tx = 10, ia_ is
    // 0.5 and itx_ is -5, so target x 30 returns to 10.
    ia_ = float(t_.d * inverse);
    ib_ = float(-t_.b * inverse);
    ic_ = float(-t_.c * inverse);
    id_ = float(t_.a * inverse);
    itx_ = -(ia_ * t_.tx + ic_ * t_.ty);
    ity_ = -(ib_ * t_.tx + id_ * t_.ty);
    const float xs[4] = {grown_.x1, grown_.x2, grown_.x2, grown_.x1};
    const float ys[4] = {grown_.y1, grown_.y1, grown_.y2, grown_.y2};
    float lx[4], ly[4];
    for (int i = 0; i < 4; ++i) {
        lx[i] = ia_ * xs[i] + ic_ * ys[i] + itx_;
        ly[i] = ib_ * xs[i] + id_ * ys[i] + ity_;
    }
    // Under rotation these bounds are larger than the window's true outline, so cutting to them
    // may leave too much but does not lose a visible part.
    local_ = bounds(lx, ly);
    // The translation can still overflow where the matrix entries did not, hence the second check.
    invertible_ =
        std::isfinite(local_.x1) && std::isfinite(local_.y1) && std::isfinite(local_.x2) && std::isfinite(local_.y2);
}

// All four corners are mapped, since rotation or a mirroring scale can make any of them the
// extreme one.
Box ClipWindow::targetBox(const Box& local) const
{
    const float xs[4] = {t_.mapX(local.x1, local.y1), t_.mapX(local.x2, local.y1), t_.mapX(local.x2, local.y2),
                         t_.mapX(local.x1, local.y2)};
    const float ys[4] = {t_.mapY(local.x1, local.y1), t_.mapY(local.x2, local.y1), t_.mapY(local.x2, local.y2),
                         t_.mapY(local.x1, local.y2)};
    return bounds(xs, ys);
}

// The longer of the transformed x and y unit vectors: a = 3, b = 4, c = 0, d = 2 gives 5.
float ClipWindow::largestScale() const
{
    return std::max(std::hypot(t_.a, t_.b), std::hypot(t_.c, t_.d));
}

bool ClipWindow::cutRect(float x, float y, float width, float height, Box& box, Coverage& covered) const
{
    Box local{std::min(x, x + width), std::min(y, y + height), std::max(x, x + width), std::max(y, y + height)};
    Box target = targetBox(local);
    if (!overlaps(target, grown_))
        return false;
    // An uncut rectangle keeps the signs it came with: x = 10 and width = -4 give x1 = 10, x2 = 6.
    // Without an inverse it is passed on whole even if it sticks out.
    box = {x, y, x + width, y + height};
    if (!inside(target, grown_) && invertible_) {
        // Only the part within the window's outline in these coordinates can show.
        local = {std::max(local.x1, local_.x1), std::max(local.y1, local_.y1), std::min(local.x2, local_.x2),
                 std::min(local.y2, local_.y2)};
        // Can happen although the target boxes overlap, because the box around a rotated rectangle
        // also takes in corners the rectangle does not touch.
        if (local.x2 < local.x1 || local.y2 < local.y1)
            return false;
        box = local;
        target = targetBox(local);
    }
    covered = cover(local, target);
    return true;
}

Coverage ClipWindow::cover(const Box& local, const Box& target) const
{
    const double det = std::fabs(double(t_.a) * t_.d - double(t_.b) * t_.c);
    Coverage covered;
    // Both terms are upper estimates, so the smaller is used. A 10 by 10 square turned by 45
    // degrees has a bounding box of about 200 pixels, but the determinant gives its true area of
    // 100.
    covered.pixels = std::min(overlapArea(target, window_), det * double(local.width()) * double(local.height()));
    covered.rows =
        std::clamp(double(std::min(target.y2, window_.y2)) - double(std::max(target.y1, window_.y1)), 0.0, rows());
    return covered;
}

Coverage ClipWindow::cover(float x, float y, float width, float height) const
{
    const Box local{std::min(x, x + width), std::min(y, y + height), std::max(x, x + width), std::max(y, y + height)};
    return cover(local, targetBox(local));
}

// Distance is taken per axis from the window's top left corner, not from its nearest edge.
bool ClipWindow::withinReach(float x, float y) const
{
    // Written so that NaN fails.
    return std::fabs(x - window_.x1) <= kReachPixels && std::fabs(y - window_.y1) <= kReachPixels;
}

bool ClipWindow::reaches(float x, float y, float width, float height) const
{
    for (const float v : {x, y, width, height})
        if (!std::isfinite(v))
            return false;
    // Four corners suffice, as an affine map keeps the rest of the rectangle between them. A sum
    // that overflows to infinity fails in withinReach.
    const float xs[2] = {x, x + width}, ys[2] = {y, y + height};
    for (const float cx : xs)
        for (const float cy : ys)
            if (!withinReach(t_.mapX(cx, cy), t_.mapY(cx, cy)))
                return false;
    return true;
}

bool ClipWindow::reachesLine(float x1, float y1, float x2, float y2, float halfWidth) const
{
    const float reach = std::max(halfWidth, 0.0f);
    // Negated so that a NaN half width is refused; a negative one has already become 0.
    if (!(reach <= kReachPixels))
        return false;
    for (const float v : {x1, y1, x2, y2})
        if (!std::isfinite(v))
            return false;
    const float px = t_.mapX(x1, y1), py = t_.mapY(x1, y1);
    const float qx = t_.mapX(x2, y2), qy = t_.mapY(x2, y2);
    return withinReach(px - reach, py - reach) && withinReach(px + reach, py + reach) &&
           withinReach(qx - reach, qy - reach) && withinReach(qx + reach, qy + reach);
}

bool ClipWindow::cutLine(float& x1, float& y1, float& x2, float& y2, float halfWidth, Coverage& covered) const
{
    const float px = t_.mapX(x1, y1), py = t_.mapY(x1, y1);
    const float qx = t_.mapX(x2, y2), qy = t_.mapY(x2, y2);
    const float reach = std::max(halfWidth, 0.0f);
    // Widened by the half width, because a thick line can show while its centre line runs outside.
    const Box zone{grown_.x1 - reach, grown_.y1 - reach, grown_.x2 + reach, grown_.y2 + reach};
    // Liang-Barsky: the part of p + s (q - p), s in [0, 1], within the zone.
    const double dx = double(qx) - px, dy = double(qy) - py;
    double s0 = 0, s1 = 1;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {double(px) - zone.x1, double(zone.x2) - px, double(py) - zone.y1, double(zone.y2) - py};
    // Negative p means the line enters across that edge and raises s0; positive p means it leaves
    // and lowers s1. From x = -10 to 30 in a zone of 0 to 20, s0 = 10/40 = 0.25 and s1 = 30/40 =
    // 0.75. Zero p is parallel to the edge, so only the side it lies on matters.
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0) {
            if (q[i] < 0)
                return false;
            continue;
        }
        const double s = q[i] / p[i];
        if (p[i] < 0)
            s0 = std::max(s0, s);
        else
            s1 = std::min(s1, s);
        if (s0 > s1)
            return false;
    }
    // An uncut line keeps its exact end points, avoiding the rounding of a trip through the
    // inverse. Without an inverse the ends stay as given, while the coverage still counts only the
    // part in the zone.
    if ((s0 > 0 || s1 < 1) && invertible_) {
        const auto back = [&](double s, float& lx, float& ly) {
            const float tx = float(px + s * dx), ty = float(py + s * dy);
            lx = ia_ * tx + ic_ * ty + itx_;
            ly = ib_ * tx + id_ * ty + ity_;
        };
        float ax, ay, bx, by;
        back(s0, ax, ay);
        back(s1, bx, by);
        x1 = ax, y1 = ay, x2 = bx, y2 = by;
    }
    // Thickness counts as at least one pixel. A horizontal part 20 long with a reach of 1.5 gives
    // 20 * 3 = 60 pixels and 3 rows, before the caps at the window's area and height.
    const double length = (s1 - s0) * std::hypot(dx, dy);
    covered.pixels = std::min(double(area_), length * std::max(1.0, 2.0 * reach));
    covered.rows = std::min(rows(), (s1 - s0) * std::fabs(dy) + std::max(1.0, 2.0 * reach));
    return true;
}

} // namespace orvix
