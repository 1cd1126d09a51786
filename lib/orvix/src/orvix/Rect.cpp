/*
 * Rectangle overlap by comparing edges.
 */
#include "orvix/Rect.h"
#include <algorithm>

namespace orvix {

Rect intersect(const Rect& a, const Rect& b)
{
    Rect r{std::max(a.x1, b.x1), std::max(a.y1, b.y1), std::min(a.x2, b.x2), std::min(a.y2, b.y2)};
    // Strict tests keep touching edges: {0, 0, 4, 4} and {4, 0, 8, 4} give {4, 0, 4, 4}.
    if (r.x2 < r.x1 || r.y2 < r.y1)
        return {};
    return r;
}

bool intersects(const Rect& a, const Rect& b)
{
    return !(b.x2 < a.x1 || a.x2 < b.x1 || b.y2 < a.y1 || a.y2 < b.y1);
}

} // namespace orvix
