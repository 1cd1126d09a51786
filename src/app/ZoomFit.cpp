#include "app/ZoomFit.h"

#include <algorithm>
#include <cmath>

namespace app {

orvix::Vec2<float> ZoomFit::shownSize(int64_t width, int64_t height, float rotation)
{
    const int quarter = static_cast<int>(std::lround(rotation / 90.0f)) & 3;
    const auto w = static_cast<float>(width);
    const auto h = static_cast<float>(height);
    return quarter % 2 == 1 ? orvix::Vec2<float>{h, w} : orvix::Vec2<float>{w, h};
}

float ZoomFit::zoomFor(orvix::Vec2<float> picture, orvix::Vec2<float> view) const
{
    if (picture.x <= 0 || picture.y <= 0 || view.x <= margin || view.y <= margin) {
        return 0.0f;
    }
    const float x = (view.x - margin) / picture.x;
    const float y = (view.y - margin) / picture.y;
    const float zoom = fill ? std::max(x, y) : std::min(x, y);
    if (!std::isfinite(zoom) || zoom <= 0) {
        return 0.0f;
    }
    return most > 0 ? std::min(zoom, most) : zoom;
}

} // namespace app
