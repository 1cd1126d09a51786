/*
 * Checks the invert and Sobel filters on in-memory frames, and the helper that splits rows into
 * bands over threads. A test fills an input frame, lets run pick the kernel and transform, then
 * reads the output back through the frame's accessors, where marker bytes reveal writes outside
 * the pixels. Fixed expectations cover edges, alpha and tiny sizes, while a plain per-sample Sobel
 * is the reference on noise.
 */
#include <gtest/gtest.h>

#include "Frame.h"
#include "filter/InvertFilter.h"
#include "filter/SobelFilter.h"
#include "filter/detail/RowBands.h"

#include <atomic>
#include <stdexcept>

using testframe::Frame;

namespace {
// The kernel is selected before transform, which is handed just the two descriptors. A failed
// ASSERT_TRUE returns from here, not from the calling test.
template <typename F> void run(F& filter, int format, Frame& in, Frame& out)
{
    ASSERT_TRUE(filter.select_kernel(format, format));
    filter.transform(in.desc(), out.desc());
}
} // namespace

TEST(Invert, ComplementsSamplesAndMakesAlphaOpaque)
{
    filter::InvertFilter invert;
    Frame rgb32(2, 2, 1, 4);
    // The fourth byte of a pixel is alpha. A plain complement would turn the 7 into 248, so the
    // wanted 255 shows that alpha is set, not inverted.
    const uint8_t px[] = {0, 100, 255, 0, 1, 2, 3, 7};
    std::memcpy(rgb32.row(0), px, 8);
    Frame out(2, 2, 1, 8, 0xCD);
    run(invert, 2, rgb32, out);
    const uint8_t want[] = {255, 155, 0, 255, 254, 253, 252, 255};
    EXPECT_EQ(0, std::memcmp(out.row(0), want, 8));
    EXPECT_TRUE(out.padding_untouched(0xCD)) << "each frame's own stride, nothing past the pixels";

    Frame rgb64(3, 1, 1);
    rgb64.set16(0, 0, 0, 0x1234), rgb64.set16(0, 0, 3, 0);
    run(invert, 3, rgb64, rgb64); // in place
    EXPECT_EQ(rgb64.at16(0, 0, 0), 0xEDCB);
    EXPECT_EQ(rgb64.at16(0, 0, 3), 0xFFFF);

    // Formats 2 and 3 are left out because their alpha is overwritten with full opacity, so
    // inverting twice would not bring the frame back.
    for (int format : {1, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}) {
        Frame f(format, 3, 2, 2);
        // The pattern also covers the padding and the 16 bytes after the last row, so the
        // comparison with original includes bytes that the second run must leave alone.
        for (std::size_t i = 0; i < f.bytes.size(); ++i)
            f.bytes[i] = uint8_t(i * 37);
        const auto original = f.bytes;
        Frame once(format, 3, 2, 2);
        run(invert, format, f, once);
        if (format >= 9)
            EXPECT_EQ(once.at16(1, 1), uint16_t(~f.at16(1, 1))) << format;
        else
            EXPECT_EQ(once.at8(1, 1), uint8_t(~f.at8(1, 1))) << format;
        run(invert, format, once, f);
        EXPECT_EQ(f.bytes, original) << "twice gives back the frame, format " << format;
    }

    // Zero width without padding makes the stride 0, so the buffer is just the 16 extra bytes.
    Frame empty(4, 0, 3), untouched(4, 0, 3, 0, 0x11);
    run(invert, 4, empty, untouched);
    EXPECT_TRUE(std::all_of(untouched.bytes.begin(), untouched.bytes.end(), [](uint8_t b) { return b == 0x11; }));
}

// The root comes out slightly low and the cast cuts off the fraction, so exact squares land one
// below: 16 gives 3, and 65025, the square of 255, gives 254. The Sobel expectations below carry
// this offset.
TEST(Sobel, ApproximateRootIsJustBelowTheTrueRoot)
{
    EXPECT_EQ(int(filter::SobelFilter::approx_sqrt(0.0f)), 0);
    EXPECT_EQ(int(filter::SobelFilter::approx_sqrt(1.0f)), 0);
    EXPECT_EQ(int(filter::SobelFilter::approx_sqrt(4.0f)), 1);
    EXPECT_EQ(int(filter::SobelFilter::approx_sqrt(16.0f)), 3);
    EXPECT_EQ(int(filter::SobelFilter::approx_sqrt(65025.0f)), 254);
}

struct StepCase {
    int format;
    uint32_t low, high; // sample values left and right of the step
    uint32_t expected;  // output next to the step
};

class SobelStep : public ::testing::TestWithParam<StepCase> {};

TEST_P(SobelStep, VerticalEdgeGivesItsMagnitude)
{
    const auto [format, low, high, expected] = GetParam();
    const bool wide = format == 3 || format == 9;
    Frame in(format, 6, 4, 2);
    Frame out(format, 6, 4, 2, 0x77);
    in.fill_samples(low);
    // In formats 2 and 3 the fourth channel keeps the low value, so an opaque output alpha cannot
    // be a copy of the input's.
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 3; x < 6; ++x)
            for (int c = 0; c < (format == 9 || format == 4 ? 1 : 3); ++c)
                wide ? in.set16(x, y, c, uint16_t(high)) : void(in.at8(x, y, c) = uint8_t(high));
    filter::SobelFilter sobel;
    run(sobel, format, in, out);
    auto value = [&](uint32_t x, uint32_t y, int c = 0) { return wide ? out.at16(x, y, c) : out.at8(x, y, c); };
    // The 3 x 3 neighbourhood of column 1 or 4 lies on one side of the step and gives 0. That of
    // column 2 or 3 straddles it and gives a horizontal gradient of 4 * (high - low).
    for (uint32_t y = 1; y < 3; ++y) {
        EXPECT_EQ(value(1, y), 0u);
        EXPECT_EQ(value(2, y), expected);
        EXPECT_EQ(value(3, y), expected);
        EXPECT_EQ(value(4, y), 0u);
        if (format == 2 || format == 3) {
            EXPECT_EQ(value(2, y, 3), format == 2 ? 255u : 65535u);
        }
        if (format != 4 && format != 9) {
            EXPECT_EQ(value(2, y, 2), expected);
        }
    }
    // The border keeps what the output held.
    EXPECT_EQ(out.at8(0, 0), 0x77);
    EXPECT_EQ(out.at8(5, 3), 0x77);
    EXPECT_EQ(out.at8(0, 2), 0x77);
    EXPECT_TRUE(out.padding_untouched(0x77));
}

// In format 4 a step of 1 has gradient 4, and the low root makes it 3; a step of 255 has gradient
// 1020, capped at 255. Format 3 divides samples by 255 first, so 254 becomes 0, while 255 becomes
// 1, whose result 3 is scaled back to 765.
INSTANTIATE_TEST_SUITE_P(Formats, SobelStep,
                         ::testing::Values(StepCase{4, 0, 1, 3}, StepCase{4, 0, 255, 255}, StepCase{4, 9, 9, 0},
                                           StepCase{9, 0, 65535, 65535}, StepCase{9, 0, 100, 399}, StepCase{1, 0, 1, 3},
                                           StepCase{2, 0, 255, 255}, StepCase{3, 0, 254, 0}, StepCase{3, 0, 255, 765}));

TEST(Sobel, SmallFramesWriteOnlyWhatTheyHave)
{
    filter::SobelFilter sobel;
    // A pixel needs neighbours on all sides to be written, so 3 x 3 gives one. For sizes below 2,
    // w - 2 would wrap round in unsigned arithmetic, yet nothing may be written.
    for (auto [w, h, written] :
         {std::tuple{3u, 3u, 1}, {2u, 5u, 0}, {5u, 2u, 0}, {0u, 4u, 0}, {4u, 0u, 0}, {1u, 1u, 0}}) {
        Frame in(4, w, h, 0, 0);
        Frame out(4, w, h, 0, 0x77);
        run(sobel, 4, in, out);
        int changed = 0;
        for (uint8_t b : out.bytes)
            changed += b != 0x77;
        EXPECT_EQ(changed, written) << w << "x" << h;
    }
}

TEST(RowBands, LargeFramesComeOutWholeAcrossBands)
{
    // Big enough to be split over threads: every row must still be written exactly once and correctly.
    const uint32_t w = 1500, h = 1400;
    Frame in(4, w, h, 3, 0), out(4, w, h, 3, 0x77);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = w / 2; x < w; ++x)
            in.at8(x, y) = 255;
    filter::InvertFilter invert;
    run(invert, 4, in, out);
    for (uint32_t y = 0; y < h; ++y)
        ASSERT_TRUE(out.at8(0, y) == 255 && out.at8(w - 1, y) == 0) << y;
    filter::SobelFilter sobel;
    // out still holds the inverted frame, 255 in the left half, so the 0 at column 748 shows that
    // this run wrote the row.
    run(sobel, 4, in, out);
    for (uint32_t y = 1; y + 1 < h; ++y)
        ASSERT_TRUE(out.at8(w / 2 - 1, y) == 255 && out.at8(w / 2 - 2, y) == 0 && out.at8(w / 2 + 1, y) == 0) << y;
    EXPECT_TRUE(out.padding_untouched(0x77));
}

TEST(RowBands, AThrowingBandReachesTheCallerAfterEveryOtherBandAndThePoolKeepsWorking)
{
    // A band run by a worker must not end its thread, and one run by the caller must not unwind while the
    // workers still use the caller's stack.
    const uint32_t rows = 64;
    const uint64_t bytes = uint64_t(64) << 20; // worth a band per row: as many bands as the pool allows
    for (const bool throwFirst : {true, false}) {
        std::atomic<uint32_t> rowsDone{0}, rowsFailed{0};
        bool thrown = false;
        try {
            filter::detail::for_each_row_band(rows, bytes, [&](uint32_t first, uint32_t end) {
                if (throwFirst ? first == 0 : end == rows) {
                    // The failing band counts its rows before it throws, so done and failed add up
                    // to 64 only if the other bands had finished when the exception arrived.
                    rowsFailed += end - first;
                    throw std::runtime_error("band failed");
                }
                rowsDone += end - first;
            });
        } catch (const std::runtime_error& e) {
            thrown = std::string(e.what()) == "band failed";
        }
        EXPECT_TRUE(thrown) << throwFirst;
        EXPECT_EQ(rowsDone + rowsFailed, rows) << throwFirst; // the others had finished when it arrived
        std::atomic<uint32_t> after{0};
        filter::detail::for_each_row_band(rows, bytes, [&](uint32_t first, uint32_t end) { after += end - first; });
        EXPECT_EQ(after.load(), rows) << throwFirst;
    }
}

TEST(Sobel, EveryKernelMatchesThePerSampleOperatorOnNoise)
{
    // The kernels walk interleaved channels as one row and keep small gradients in narrow integers; the plain
    // operator, one sample at a time, must give the same bytes on extreme values.
    const std::tuple<int, int, int> formats[] = {{4, 1, 1}, {9, 1, 2}, {1, 3, 1}, {2, 3, 1}, {3, 3, 2}};
    for (auto [format, channels, bytes] : formats) {
        const uint32_t w = 37, h = 9;
        Frame in(format, w, h, 5), out(format, w, h, 3, 0);
        uint32_t seed = 12345;
        for (auto& b : in.bytes) {
            seed = seed * 1103515245u + 12345u;
            b = (seed >> 16) & 1 ? 0xFF : uint8_t(seed >> 24); // many full-scale samples
        }
        filter::SobelFilter sobel;
        run(sobel, format, in, out);
        auto sample = [&](uint32_t x, uint32_t y, int c) -> int64_t {
            if (bytes == 1)
                return in.at8(x, y, c);
            // Format 3 works on samples reduced to 0..257. Scaling back by 255 makes 257 exactly
            // 65535, and larger magnitudes are capped there.
            return format == 3 ? in.at16(x, y, c) / 255 : in.at16(x, y, c);
        };
        for (uint32_t y = 1; y + 1 < h; ++y)
            for (uint32_t x = 1; x + 1 < w; ++x)
                for (int c = 0; c < channels; ++c) {
                    // A negative dx wraps when converted to unsigned and the sum wraps back, so 1
                    // + (-1) gives 0. The loops leave out the border, which keeps the coordinates
                    // inside the frame.
                    auto s = [&](int dx, int dy) { return sample(x + dx, y + dy, c); };
                    const int64_t gx = s(1, -1) - s(-1, -1) + 2 * (s(1, 0) - s(-1, 0)) + s(1, 1) - s(-1, 1);
                    const int64_t gy = s(-1, 1) + 2 * s(0, 1) + s(1, 1) - s(-1, -1) - 2 * s(0, -1) - s(1, -1);
                    // A 16-bit gradient can reach 4 * 65535 = 262140, whose square does not fit in
                    // 32 bits, hence int64_t. Using the filter's own root makes the rounding
                    // agree.
                    const auto m = int64_t(filter::SobelFilter::approx_sqrt(float(gx * gx + gy * gy)));
                    const int64_t expected = format == 3 ? std::min<int64_t>(m * 255, 65535)
                                                         : std::min<int64_t>(m, bytes == 1 ? 255 : 65535);
                    const int64_t got = bytes == 1 ? out.at8(x, y, c) : out.at16(x, y, c);
                    ASSERT_EQ(got, expected) << "format " << format << " at " << x << "," << y << " channel " << c;
                }
    }
}
