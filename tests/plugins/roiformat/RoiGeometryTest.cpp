#include "liveview/FakeLiveView.h"

#include "plugins/roiformat/RoiGeometry.h"

#include "liveview/LiveViewController.h"
#include "orvix/Pixmap.h"

#include <gtest/gtest.h>

#include <string>

using namespace app::roi;

TEST(RoiGeometry, FitToIncrementStepsDownAndClamps)
{
    struct Case {
        int64_t v, min, max, inc, expected;
    };
    const Case cases[] = {
        {101, 0, 1916, 4, 100}, {5, 16, 1920, 8, 16}, {2000, 16, 1920, 8, 1920}, {201, 16, 1920, 8, 200},
        {-3, 0, 10, 2, 0},      {7, 0, 10, 0, 7},     {7, 1, 10, -4, 7}, // increments below 1 count as 1
        {21, 1, 100, 4, 21},    {22, 1, 100, 4, 21},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fitToIncrement(c.v, c.min, c.max, c.inc), c.expected)
            << c.v << " in " << c.min << ".." << c.max << " step " << c.inc;
}

TEST(RoiGeometry, AxisFitsLimitsAndCanReachTheLastPixel)
{
    const Axis full{{0, 1916, 4}, {16, 1920, 8}, 1920};
    const Axis noSteps{{0, 100, 0}, {16, 200, 0}, 200};
    const Axis shortSizes{{0, 1000, 4}, {16, 64, 8}, 1024};
    struct Case {
        const char* what;
        const Axis& axis;
        int64_t a, b, start, end;
    };
    const Case cases[] = {
        {"drag to the right grows to cover the pointer", full, 101, 300, 100, 308},
        {"press: the device's least width", full, 100, 101, 100, 116},
        {"drag to the left keeps the anchor", full, 300, 101, 100, 308},
        {"size already on the grid", full, 100, 299, 100, 300},
        {"a press on the last column includes it", full, 1919, 1919, 1904, 1920},
        {"drag left from the last column", full, 1919, 1000, 1000, 1920},
        {"whole image", full, 0, 99999, 0, 1920},
        {"end close to the edge snaps to it", full, 1910, 1919, 1904, 1920},
        {"below the origin", full, -50, 40, 0, 48},
        {"at full frame the offset may still grow", Axis{{0, 0, 2}, {16, 640, 8}, 640}, 101, 300, 100, 308},
        {"increments of 0", noSteps, 10, 50, 10, 51},
        {"largest size too short, to the right: from the anchor", shortSizes, 101, 500, 100, 164},
        {"largest size too short, to the left: up to the anchor", shortSizes, 500, 101, 440, 504},
    };
    for (const auto& c : cases) {
        const auto r = fitAxis(c.a, c.b, c.axis);
        EXPECT_EQ(r[0], c.start) << c.what;
        EXPECT_EQ(r[1], c.end) << c.what;
    }
    EXPECT_EQ(fitAxis(5, 9, Axis{}), (std::array<int64_t, 2>{0, 0})) << "no image";
}

// Every drag, in each of the four directions and on grids of every common step, covers the pixel where it began
// and the one under the pointer, and stays a region the device takes.
TEST(RoiGeometry, DragsInEveryDirectionCoverBothEnds)
{
    const int64_t extent = 640;
    const int64_t points[][2] = {{300, 101}, {101, 300}, {0, 639},   {639, 0}, {77, 78},  {78, 77},
                                 {5, 5},     {631, 203}, {203, 631}, {17, 33}, {620, 639}};
    for (int64_t offsetInc : {1, 2, 4, 8, 16, 32}) {
        for (int64_t sizeInc : {1, 2, 4, 8, 16, 32}) {
            // As a device reports them: the full extent is one of the sizes.
            for (int64_t sizeMin : {sizeInc, 2 * sizeInc, (16 + sizeInc - 1) / sizeInc * sizeInc}) {
                const Axis axis{{0, extent - sizeMin, offsetInc}, {sizeMin, extent, sizeInc}, extent};
                // Two axes, each drawn forwards or backwards: right-down, left-down, right-up, left-up.
                for (const auto& x : points) {
                    for (const auto& y : points) {
                        for (int direction = 0; direction < 4; ++direction) {
                            const int64_t ax = direction & 1 ? x[1] : x[0], bx = direction & 1 ? x[0] : x[1];
                            const int64_t ay = direction & 2 ? y[1] : y[0], by = direction & 2 ? y[0] : y[1];
                            SCOPED_TRACE(::testing::Message()
                                         << "offset step " << offsetInc << ", size " << sizeMin << " step " << sizeInc
                                         << ", (" << ax << ", " << ay << ") to (" << bx << ", " << by << ")");
                            for (const auto& [a, b] : {std::pair{ax, bx}, std::pair{ay, by}}) {
                                const auto [start, end] = fitAxis(a, b, axis);
                                ASSERT_LE(start, std::min(a, b));
                                ASSERT_GT(end, std::max(a, b));
                                ASSERT_GE(start, 0);
                                ASSERT_LE(end, extent);
                                ASSERT_GE(end - start, sizeMin);
                                // Off the grid only where the region was pushed against the image's far edge.
                                if (end < extent) {
                                    ASSERT_EQ(start % offsetInc, 0);
                                    ASSERT_EQ((end - start - sizeMin) % sizeInc, 0);
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}

// The regions a live view shows for a device region, for every turn and mirror, checked against the pixels the
// live view itself maps its points to.
TEST(RoiGeometry, OrientationsMatchTheLiveView)
{
    const int32_t w = 64, h = 48;
    const Rect device{4, 6, 20, 14};
    auto view = std::make_shared<lvtest::FakeLiveView>(800, 600);
    app::LiveViewController c(view);
    c.setGpuBufferFactory([](int bw, int bh, int pitch, orvix::PixelFormat f) {
        return std::make_shared<orvix::Pixmap>(bw, bh, pitch, f);
    });
    std::vector<uint8_t> pixels(w * h, 0);
    kelpix::image_descriptor d{orvix::MONO8, uint32_t(w), uint32_t(h), uint32_t(w), false, pixels.data(), false};
    c.updateImage(d, true);
    view->paint();
    c.setZoomFactor(4.0f);

    for (int rotation : {0, 90, 180, 270}) {
        for (int flips = 0; flips < 4; ++flips) {
            const ViewOrientation o{rotation, (flips & 1) != 0, (flips & 2) != 0};
            SCOPED_TRACE("rotation " + std::to_string(rotation) + " flips " + std::to_string(flips));
            c.setRotation(float(rotation));
            if (c.isFlipHorizontal() != o.flipHorizontal)
                c.toggleFlipHorizontal();
            if (c.isFlipVertical() != o.flipVertical)
                c.toggleFlipVertical();

            const Rect shown = reorient(device, ViewOrientation{}, o, w, h);
            EXPECT_EQ(toDeviceOrientation(shown, o, w, h), device);
            // The shown region's first and last pixels are device pixels at opposite corners of the region.
            const orvix::Vec2<float> corners[2] = {{shown[0] + 0.5f, shown[1] + 0.5f},
                                                   {shown[2] - 0.5f, shown[3] - 0.5f}};
            for (const auto& q : corners) {
                const auto p = c.imagePixelAt(c.imageToView(q));
                EXPECT_GE(p.x, device[0]);
                EXPECT_LT(p.x, device[2]);
                EXPECT_GE(p.y, device[1]);
                EXPECT_LT(p.y, device[3]);
            }
        }
    }
    // Half a turn moves the region to the opposite corner (not a quarter turn back).
    EXPECT_EQ(reorient(Rect{0, 0, 100, 50}, {}, {180, false, false}, 640, 480), (Rect{540, 430, 640, 480}));
    EXPECT_EQ(reorient(Rect{0, 0, 100, 50}, {}, {90, false, false}, 640, 480), (Rect{430, 0, 480, 100}));
}
