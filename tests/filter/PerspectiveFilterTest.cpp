#include <gtest/gtest.h>

#include <cmath>

#include "Frame.h"
#include "filter/PerspectiveFilter.h"

using namespace filter::Perspective;
using testframe::Frame;

namespace {
struct Tables {
    std::vector<sample_entry> s;
    std::vector<weight_entry> w;
    Tables(int width, int height) : s(std::size_t(width) * height), w(std::size_t(width) * height) {}
    const sample_entry& at(int x, int y, int width) const { return s[std::size_t(y) * width + x]; }
    const weight_entry& wat(int x, int y, int width) const { return w[std::size_t(y) * width + x]; }
};
} // namespace

TEST(PerspectiveMap, PolynomialLawKeepsTheCentreAndScalesDistances)
{
    const int w = 64, h = 48;
    Tables t(w, h);
    // Stale weights from an earlier build must not survive outside the usable area.
    for (auto& e : t.w)
        e = {16, 0, 16, 0};
    build_polynomial_map(w, h, t.s.data(), t.w.data(), 0.5f, 0.0f, 0.0f, 0.0f);
    const auto& centre = t.at(32, 24, w);
    EXPECT_EQ(centre.x, 32);
    EXPECT_EQ(centre.y, 24);
    const auto& cw = t.wat(32, 24, w);
    EXPECT_EQ(cw.left, 16);
    EXPECT_EQ(cw.right, 0);
    EXPECT_EQ(cw.top, 16);
    EXPECT_EQ(cw.bottom, 0);
    // R = 40; a pixel at half the radius along the row samples at 0.48 * (1 + 0.5 * 0.25) = 0.54 of its distance.
    const auto& half = t.at(52, 24, w);
    EXPECT_EQ(half.x, int(32 + 20 * 0.54f));
    EXPECT_EQ(half.y, 24);
    // The bottom-right corner samples inside the frame at k = 0.5 but beyond the usable area at k = 1/128;
    // rebuilding must not leave the earlier weights there.
    ASSERT_GT(t.wat(63, 47, w).left + t.wat(63, 47, w).right, 0);
    build_polynomial_map(w, h, t.s.data(), t.w.data(), 1.0f / 128, 0.0f, 0.0f, 0.0f);
    EXPECT_EQ(t.at(63, 47, w).x, 0);
    EXPECT_EQ(t.at(63, 47, w).y, 0);
    const auto& cornerW = t.wat(63, 47, w);
    EXPECT_EQ(cornerW.left + cornerW.right + cornerW.top + cornerW.bottom, 0) << "outside the area is black";
    for (std::size_t i = 0; i < t.w.size(); ++i) {
        const auto& e = t.w[i];
        const bool valid = e.left || e.right || e.top || e.bottom;
        ASSERT_EQ(e.left + e.right, valid ? 16 : 0) << i;
        ASSERT_EQ(e.top + e.bottom, valid ? 16 : 0) << i;
    }
}

TEST(PerspectiveMap, AtanLawPullsSamplesTowardsTheCentre)
{
    const int w = 640, h = 480;
    Tables t(w, h);
    build_atan_map(w, h, t.s.data(), t.w.data(), 1.0f, 0.0f, 0.0f); // Strength 32
    EXPECT_EQ(t.at(320, 240, w).x, 320);
    EXPECT_EQ(t.at(320, 240, w).y, 240);
    EXPECT_EQ(t.wat(320, 240, w).left, 16);
    // The corner (0, 0) lies at distance 400 = R: its sample point is at atan(0.5) / 0.5 of that distance.
    const float a = std::atan(0.5f) / 0.5f;
    EXPECT_EQ(t.at(0, 0, w).x, int(-320 * a + 320));
    EXPECT_EQ(t.at(0, 0, w).y, int(-240 * a + 240));
    // Strength 128 (k = 4): the corner samples at atan(2) / 2 of its distance.
    build_atan_map(w, h, t.s.data(), t.w.data(), 4.0f, 0.0f, 0.0f);
    const float a4 = std::atan(2.0f) / 2.0f;
    EXPECT_EQ(t.at(0, 0, w).x, int(-320 * a4 + 320));
    EXPECT_EQ(t.at(0, 0, w).y, int(-240 * a4 + 240));
    // Horizontal Offset 0.5 moves the centre to 400.
    build_atan_map(w, h, t.s.data(), t.w.data(), 1.0f, 0.5f, 0.0f);
    EXPECT_EQ(t.at(400, 240, w).x, 400);
}

TEST(PerspectiveRemap, BlendsFourPixelsWithOwnStrides)
{
    Frame in(2, 3, 2, 4);
    const uint8_t a[] = {10, 20, 30, 0}, b[] = {50, 60, 70, 0}, c[] = {90, 100, 110, 0}, d[] = {130, 140, 150, 0};
    std::memcpy(&in.at8(0, 0), a, 4), std::memcpy(&in.at8(1, 0), b, 4);
    std::memcpy(&in.at8(0, 1), c, 4), std::memcpy(&in.at8(1, 1), d, 4);
    Frame out(2, 3, 2, 12, 0x33);
    std::vector<sample_entry> s(6);
    std::vector<weight_entry> w(6);
    w[0] = {16, 0, 16, 0}; // exactly A
    w[1] = {8, 8, 8, 8};   // the mean of the block
    w[2] = {0, 0, 0, 0};   // black
    remap_bilinear_rgb32(in.bytes.data(), in.stride, out.bytes.data(), out.stride, 3, 2, s.data(), w.data());
    EXPECT_EQ(out.at8(0, 0, 0), 10);
    EXPECT_EQ(out.at8(0, 0, 2), 30);
    EXPECT_EQ(out.at8(1, 0, 0), 70);
    EXPECT_EQ(out.at8(1, 0, 1), 80);
    EXPECT_EQ(out.at8(2, 0, 0), 0);
    EXPECT_EQ(out.at8(2, 0, 3), 255);
    EXPECT_TRUE(out.padding_untouched(0x33));
}

TEST(PerspectiveRemap, MatchesTheBlendFormulaOnNoise)
{
    const int w = 23, h = 7;
    Frame in(2, w, h, 12), out(2, w, h, 4, 0x5A);
    uint32_t seed = 99;
    auto next = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    for (auto& b : in.bytes)
        b = next(4) == 0 ? 255 : uint8_t(next(256)); // full-scale samples test the sums' headroom
    std::vector<sample_entry> s(w * h);
    std::vector<weight_entry> wt(w * h);
    for (int i = 0; i < w * h; ++i) {
        s[i] = {int32_t(next(w - 1)), int32_t(next(h - 1))};
        const auto left = int16_t(next(17)), top = int16_t(next(17));
        wt[i] = next(9) == 0 ? weight_entry{} : weight_entry{left, int16_t(16 - left), top, int16_t(16 - top)};
    }
    remap_bilinear_rgb32(in.bytes.data(), in.stride, out.bytes.data(), out.stride, w, h, s.data(), wt.data());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const auto& c = s[y * w + x];
            const auto& e = wt[y * w + x];
            for (int ch = 0; ch < 3; ++ch) {
                auto px = [&](int dx, int dy) { return int32_t(in.at8(c.x + dx, c.y + dy, ch)); };
                const int32_t v = (px(0, 0) * e.left + px(1, 0) * e.right) * e.top +
                                  (px(0, 1) * e.left + px(1, 1) * e.right) * e.bottom;
                ASSERT_EQ(out.at8(x, y, ch), uint8_t(v >> 8)) << x << "," << y << " channel " << ch;
            }
            ASSERT_EQ(out.at8(x, y, 3), 255);
        }
    EXPECT_TRUE(out.padding_untouched(0x5A));
}

TEST(PerspectiveFilter, CopiesAtStrengthZeroAndRemapsOtherwise)
{
    PerspectiveFilter f;
    EXPECT_EQ(f.name(), L"Perspective Correction");
    ASSERT_TRUE(f.select_kernel(2, 2));
    Frame in(2, 16, 12, 8), out(2, 16, 12, 4, 0xAB);
    for (std::size_t i = 0; i < in.bytes.size(); ++i)
        in.bytes[i] = uint8_t(i * 13);
    f.transform(in.desc(), out.desc());
    for (uint32_t y = 0; y < 12; ++y)
        EXPECT_EQ(0, std::memcmp(out.row(y), in.row(y), 16 * 4)) << y;
    EXPECT_TRUE(out.padding_untouched());

    // A uniform frame stays uniform wherever the map is valid; the rest is opaque black.
    in.fill_samples(90);
    f.setInt(L"Strength", -64);
    f.transform(in.desc(), out.desc());
    ASSERT_EQ(f.samples().size(), 16u * 12u);
    int valid = 0;
    for (uint32_t y = 0; y < 12; ++y)
        for (uint32_t x = 0; x < 16; ++x) {
            const auto& w = f.weights()[y * 16 + x];
            const uint8_t expected = (w.left || w.right) ? 90 : 0;
            valid += expected != 0;
            EXPECT_EQ(out.at8(x, y, 1), expected) << x << "," << y;
            EXPECT_EQ(out.at8(x, y, 3), 255) << x << "," << y;
        }
    EXPECT_GT(valid, 0);
    EXPECT_TRUE(out.padding_untouched());

    // A new frame size rebuilds the tables before its first frame; frames under 4 x 4 are copied.
    Frame tiny(2, 3, 3), tinyOut(2, 3, 3);
    tiny.fill_samples(7);
    f.transform(tiny.desc(), tinyOut.desc());
    EXPECT_EQ(f.samples().size(), 9u);
    EXPECT_EQ(tinyOut.at8(2, 2, 0), 7);
}
