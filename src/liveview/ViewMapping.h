#pragma once
#include "orvix/Vec2.h"

namespace app {

// The mapping between view and image coordinates of one moment: a copy that any thread may use.
struct ViewMapping {
    orvix::Vec2<float> rotatedSize{0, 0};
    orvix::Vec2<float> viewSize{0, 0};
    orvix::Vec2<float> pan{0, 0};
    float scale = 1.0f;

    orvix::Vec2<float> viewToImage(orvix::Vec2<float> p) const;
    orvix::Vec2<float> imageToView(orvix::Vec2<float> q) const;
};

} // namespace app
