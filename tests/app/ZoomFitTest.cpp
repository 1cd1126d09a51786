/*
 * Checks the zoom factor that ZoomFit computes for a picture in a view. shownSize first turns the
 * image size by the rotation, then zoomFor compares it with the view under one of several rules.
 * The rules differ in margin, in whether the picture fits inside or fills the view, and in whether
 * it may be enlarged.
 */
#include "app/ZoomFit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using app::ZoomFit;

TEST(ZoomFit, UsesBothDimensionsTheRotationAndTheRule)
{
    struct Case {
        float viewW, viewH;
        int64_t imageW, imageH;
        float rotation;
        ZoomFit fit;
        float zoom;
    };
    // Opening takes a margin of 8 off the view and stops at 1: (328 - 8) / 640 = 0.5 is the
    // smaller ratio, while 1280 x 968 would allow nearly 2. Filling takes the larger ratio, 1280 /
    // 640 = 2. At 90 degrees the picture counts as 480 x 640. newSize has a margin of 15 and may
    // enlarge: (1280 - 15) / 960.
    const Case cases[] = {
        {1280, 968, 640, 480, 0, ZoomFit::opening(), 1.0f},
        {328, 488, 640, 480, 0, ZoomFit::opening(), 0.5f},
        {1280, 480, 640, 480, 0, ZoomFit::edgeToEdge(), 1.0f},
        {1280, 480, 640, 480, 0, ZoomFit::fillEdgeToEdge(), 2.0f},
        {480, 1280, 640, 480, 90, ZoomFit::edgeToEdge(), 1.0f},
        {480, 1280, 640, 480, 270, ZoomFit::edgeToEdge(), 1.0f},
        {480, 1280, 640, 480, 180, ZoomFit::edgeToEdge(), 0.75f},
        {480, 640, 1920, 1080, 0, ZoomFit::edgeToEdge(), 0.25f},
        {968, 548, 1920, 1080, 0, ZoomFit::edgeToEdge(), 968.0f / 1920},
        {968, 548, 1920, 1080, 0, ZoomFit::fitCommand(), 0.5f},
        {1928, 2000, 1920, 1080, 0, ZoomFit::fillCommand(), 1992.0f / 1080},
        {1280, 968, 960, 540, 0, ZoomFit::newSize(), 1265.0f / 960},
    };
    for (const auto& c : cases) {
        const float zoom = c.fit.zoomFor(ZoomFit::shownSize(c.imageW, c.imageH, c.rotation), {c.viewW, c.viewH});
        EXPECT_FLOAT_EQ(zoom, c.zoom) << c.viewW << "x" << c.viewH << " " << c.imageW << "x" << c.imageH << " at "
                                      << c.rotation;
    }
}

TEST(ZoomFit, NothingToFitGivesNoZoomRatherThanADivisionByZero)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Zero, negative and NaN sizes, on the picture's side and on the view's.
    const std::pair<orvix::Vec2<float>, orvix::Vec2<float>> cases[] = {
        {{0, 0}, {1280, 968}},    {{640, 0}, {1280, 968}}, {{-640, 480}, {1280, 968}}, {{640, 480}, {0, 968}},
        {{640, 480}, {1280, -1}}, {{640, 480}, {0, 0}},    {{nan, 480}, {1280, 968}},  {{640, 480}, {nan, 968}},
    };
    for (const auto& [picture, view] : cases) {
        for (const ZoomFit fit : {ZoomFit::opening(), ZoomFit::fillCommand(), ZoomFit::edgeToEdge()}) {
            EXPECT_EQ(fit.zoomFor(picture, view), 0.0f)
                << picture.x << "x" << picture.y << " in " << view.x << "x" << view.y << " margin " << fit.margin;
        }
    }
}

TEST(ZoomFit, AViewNoWiderThanTheMarginHasNoRoomForThePicture)
{
    EXPECT_EQ(ZoomFit::opening().zoomFor({640, 480}, {8, 968}), 0.0f);
    // Filling would take the larger ratio from the width, yet a height without room still gives 0.
    EXPECT_EQ(ZoomFit::fillCommand().zoomFor({640, 480}, {1280, 8}), 0.0f);
    EXPECT_FLOAT_EQ(ZoomFit::edgeToEdge().zoomFor({640, 480}, {8, 968}), 8.0f / 640);
}

} // namespace
