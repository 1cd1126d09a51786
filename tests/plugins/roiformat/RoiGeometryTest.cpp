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
        {"drag to the right: size stepped down", full, 101, 300, 100, 300},
        {"press: the device's least width", full, 100, 101, 100, 116},
        {"drag to the left: start stepped up past the anchor", full, 300, 101, 104, 304},
        {"size already on the grid", full, 100, 299, 100, 300},
        {"a press on the last column includes it", full, 1919, 1919, 1904, 1920},
        {"drag left from the last column", full, 1919, 1000, 1000, 1920},
        {"whole image", full, 0, 99999, 0, 1920},
        {"end close to the edge snaps to it", full, 1910, 1919, 1904, 1920},
        {"below the origin", full, -50, 40, 0, 40},
        {"at full frame the offset may still grow", Axis{{0, 0, 2}, {16, 640, 8}, 640}, 101, 300, 100, 300},
        {"increments of 0", noSteps, 10, 50, 10, 51},
        {"largest size too short, to the right: from the anchor", shortSizes, 101, 500, 100, 164},
        {"largest size too short, to the left: up to the anchor", shortSizes, 500, 101, 440, 504},
        {"offsets coarser than the least size: the anchor stays in", Axis{{0, 624, 32}, {2, 640, 2}, 640}, 62, 62, 32,
         64},
    };
    for (const auto& c : cases) {
        const auto r = fitAxis(c.a, c.b, c.axis);
        EXPECT_EQ(r[0], c.start) << c.what;
        EXPECT_EQ(r[1], c.end) << c.what;
    }
    EXPECT_EQ(fitAxis(5, 9, Axis{}), (std::array<int64_t, 2>{0, 0})) << "no image";
}

namespace {

// A sensor's two axes as a device reports them.
struct Grid {
    const char* name;
    Axis x, y;
};

Rect fitDrag(const Grid& grid, std::array<int64_t, 2> from, std::array<int64_t, 2> to)
{
    const auto h = fitAxis(from[0], to[0], grid.x), v = fitAxis(from[1], to[1], grid.y);
    return {int32_t(h[0]), int32_t(v[0]), int32_t(h[1]), int32_t(v[1])};
}

} // namespace

// The worked drag between columns 101 and 300 (and rows 101 and 300) in each of the four directions: drawn away
// from the origin an axis keeps the stepped-down size, drawn towards it the start steps up past the anchor.
TEST(RoiGeometry, TheWorkedDragInEachDirection)
{
    const Grid full{"1920 x 1080, offsets 4 / 2, sizes 8 / 4 from 16",
                    {{0, 1916, 4}, {16, 1920, 8}, 1920},
                    {{0, 1064, 2}, {16, 1080, 4}, 1080}};
    const Grid fine{"640 x 480, steps of 1", {{0, 639, 1}, {1, 640, 1}, 640}, {{0, 479, 1}, {1, 480, 1}, 480}};
    const Grid coarse{"2448 x 2048, offsets 16, sizes 32 from 64",
                      {{0, 2384, 16}, {64, 2448, 32}, 2448},
                      {{0, 1984, 16}, {64, 2048, 32}, 2048}};
    struct Case {
        const Grid& grid;
        const char* direction;
        std::array<int64_t, 2> from, to;
        Rect expected;
    };
    const Case cases[] = {
        {full, "right and down", {101, 101}, {300, 300}, {100, 100, 300, 300}},
        {full, "left and down", {300, 101}, {101, 300}, {104, 100, 304, 300}},
        {full, "right and up", {101, 300}, {300, 101}, {100, 102, 300, 302}},
        {full, "left and up", {300, 300}, {101, 101}, {104, 102, 304, 302}},
        {fine, "right and down", {101, 101}, {300, 300}, {101, 101, 301, 301}},
        {fine, "left and down", {300, 101}, {101, 300}, {101, 101, 301, 301}},
        {fine, "right and up", {101, 300}, {300, 101}, {101, 101, 301, 301}},
        {fine, "left and up", {300, 300}, {101, 101}, {101, 101, 301, 301}},
        {coarse, "right and down", {101, 101}, {300, 300}, {96, 96, 288, 288}},
        {coarse, "left and down", {300, 101}, {101, 300}, {112, 96, 304, 288}},
        {coarse, "right and up", {101, 300}, {300, 101}, {96, 112, 288, 304}},
        {coarse, "left and up", {300, 300}, {101, 101}, {112, 112, 304, 304}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fitDrag(c.grid, c.from, c.to), c.expected) << c.grid.name << ", " << c.direction;
}

// Every drag, in each of the four directions and on grids of every common step, keeps the pixel where it began,
// takes no more than a size step beyond the pixel under the pointer (drawn away from the origin) or from it
// (drawn towards the origin), and stays a region the device takes.
TEST(RoiGeometry, DragsInEveryDirectionKeepTheAnchorOnTheGrid)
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
                                const int64_t size = end - start;
                                ASSERT_LE(start, a);
                                ASSERT_GT(end, a);
                                ASSERT_GE(start, 0);
                                ASSERT_LE(end, extent);
                                ASSERT_GE(size, sizeMin);
                                // Off the grid only where the region was pushed against the image's far edge.
                                if (end == extent)
                                    continue;
                                ASSERT_EQ(start % offsetInc, 0);
                                ASSERT_EQ((size - sizeMin) % sizeInc, 0);
                                if (b >= a) {
                                    // The largest size not passing the pointer, unless the anchor needs more.
                                    ASSERT_TRUE(end <= b + 1 || size == sizeMin || end - sizeInc <= a);
                                    ASSERT_GT(start + offsetInc, a);
                                } else {
                                    // The largest size not passing the pointer, the least start keeping the anchor
                                    // (with offsets coarser than the sizes, the size grows to reach it).
                                    ASSERT_TRUE(size <= a - b + 1 || size == sizeMin || end - sizeInc <= a);
                                    ASSERT_TRUE(start == 0 || start - offsetInc + size <= a);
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
