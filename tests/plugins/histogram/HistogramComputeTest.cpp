#include "plugins/histogram/HistogramCompute.h"

#include "orvix/PixelFormat.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

using app::computeHistogram;
using app::HistogramBlock;

namespace {

enum Channel { R, G, B, Gray };

float bin(const HistogramBlock& h, Channel c, int value)
{
    return h[c * 256 + value];
}

float total(const HistogramBlock& h, Channel c)
{
    float sum = 0;
    for (int i = 0; i < 256; ++i)
        sum += bin(h, c, i);
    return sum;
}

// A frame whose buffer ends exactly after its last pixel byte, so that a read past a row's pixels on the last
// row leaves the buffer (the address sanitizer then reports it).
struct Frame {
    std::vector<uint8_t> bytes;
    kelpix::image_descriptor d;

    Frame(int format, uint32_t w, uint32_t h, uint32_t bitsPerPixel)
    {
        d.format = format;
        d.width = w;
        d.height = h;
        d.stride = static_cast<uint32_t>((uint64_t(w) * bitsPerPixel + 7) / 8);
        bytes.assign(size_t(d.stride) * h, 0);
        d.data = bytes.data();
    }
    uint8_t* row(uint32_t y) { return bytes.data() + size_t(y) * d.stride; }

    // Writes a 16-bit value v at pixel (x, y) in the format's packing (the low bits unused by narrower samples).
    void put(uint32_t x, uint32_t y, uint32_t v)
    {
        uint8_t* r = row(y);
        const int f = d.format;
        if (f == orvix::MONO8 || (f >= orvix::RGGB8 && f <= orvix::BGGR8)) {
            r[x] = uint8_t(v >> 8);
        } else if (f == orvix::MONO16 || (f >= orvix::RGGB16 && f <= orvix::BGGR16)) {
            r[2 * x] = uint8_t(v);
            r[2 * x + 1] = uint8_t(v >> 8);
        } else if (f == orvix::MONO12_PACKED || (f >= orvix::RGGB12_PACKED && f <= orvix::BGGR12_PACKED)) {
            const uint32_t p = v >> 4; // 12 bits
            uint8_t* g = r + 3 * (x / 2);
            if (x % 2 == 0) {
                g[0] = uint8_t(p >> 4);
                g[1] = uint8_t((g[1] & 0xF0) | (p & 0x0F));
            } else {
                g[2] = uint8_t(p >> 4);
                g[1] = uint8_t((g[1] & 0x0F) | ((p & 0x0F) << 4));
            }
        } else if (f == orvix::MONO12P || (f >= orvix::RGGB12P && f <= orvix::BGGR12P)) {
            const uint32_t p = v >> 4;
            uint8_t* g = r + 3 * (x / 2);
            if (x % 2 == 0) {
                g[0] = uint8_t(p);
                g[1] = uint8_t((g[1] & 0xF0) | (p >> 8));
            } else {
                g[1] = uint8_t((g[1] & 0x0F) | ((p & 0x0F) << 4));
                g[2] = uint8_t(p >> 4);
            }
        } else { // 10-bit packed, least significant bit first
            const uint32_t p = v >> 6;
            for (int bit = 0; bit < 10; ++bit) {
                const uint64_t at = uint64_t(x) * 10 + bit;
                if (p & (1u << bit))
                    r[at / 8] |= uint8_t(1u << (at % 8));
                else
                    r[at / 8] &= uint8_t(~(1u << (at % 8)));
            }
        }
    }
    void fill(uint32_t v)
    {
        for (uint32_t y = 0; y < d.height; ++y)
            for (uint32_t x = 0; x < d.width; ++x)
                put(x, y, v);
    }
};

} // namespace

// Each Bayer layout of each depth, with only its red sites lit: every sample sees red at full scale, green and
// blue at 0, gray at (79 * 255) >> 8.
TEST(HistogramCompute, BayerCellsReadTheirRedGreenAndBlueSites)
{
    const int firsts[] = {orvix::RGGB8, orvix::RGGB16, orvix::RGGB12_PACKED, orvix::RGGB12P, orvix::RGGB10P};
    // Red's place in the cell for RG, GR, GB, BG.
    const int redX[] = {0, 1, 0, 1}, redY[] = {0, 0, 1, 1};
    for (int first : firsts) {
        for (int order = 0; order < 4; ++order) {
            const int format = first + order;
            SCOPED_TRACE("format " + std::to_string(format));
            Frame f(format, 22, 4,
                    app::histogramBitsPerPixel(format)); // samples at x 0, 8, 16 and y 0, 2: cells end on the last row
            for (uint32_t y = 0; y < 4; ++y)
                for (uint32_t x = 0; x < 22; ++x)
                    f.put(x, y, (int(x % 2) == redX[order] && int(y % 2) == redY[order]) ? 0xFFFF : 0);
            const auto h = computeHistogram(f.d);
            EXPECT_EQ(bin(h, R, 255), 6.0f);
            EXPECT_EQ(bin(h, G, 0), 6.0f);
            EXPECT_EQ(bin(h, B, 0), 6.0f);
            EXPECT_EQ(bin(h, Gray, 78), 6.0f);
        }
    }
}

// Uniform frames of one value per layout: which channels receive the samples and at which bin.
TEST(HistogramCompute, UniformFramesOfEveryLayout)
{
    struct Case {
        int format;
        bool colour; // red, green and blue bins too, not only gray
    };
    const Case cases[] = {{orvix::MONO8, false},
                          {orvix::MONO16, false},
                          {orvix::MONO12_PACKED, true},
                          {orvix::MONO12P, true},
                          {orvix::MONO10P, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE("format " + std::to_string(c.format));
        Frame f(c.format, 40, 6, app::histogramBitsPerPixel(c.format));
        f.fill(200 << 8);
        const auto h = computeHistogram(f.d);
        // Columns 0, 8, ..., 32 and rows 0, 2, 4.
        EXPECT_EQ(bin(h, Gray, 200), 15.0f);
        EXPECT_EQ(bin(h, R, 200), c.colour ? 15.0f : 0.0f);
        EXPECT_EQ(total(h, B), c.colour ? 15.0f : 0.0f);
    }

    // RGB layouts: blue, green, red in memory; 16-bit samples contribute their high bytes.
    struct Rgb {
        int format, bytesPerPixel, sampleBytes;
    };
    for (const Rgb c : {Rgb{orvix::RGB24, 3, 1}, Rgb{orvix::RGB32, 4, 1}, Rgb{orvix::RGB64, 8, 2}}) {
        SCOPED_TRACE("format " + std::to_string(c.format));
        Frame f(c.format, 16, 4, uint32_t(c.bytesPerPixel * 8));
        for (uint32_t y = 0; y < 4; ++y)
            for (uint32_t x = 0; x < 16; ++x) {
                uint8_t* p = f.row(y) + x * c.bytesPerPixel;
                const uint8_t bgr[3] = {10, 20, 30};
                for (int s = 0; s < 3; ++s) {
                    p[s * c.sampleBytes + c.sampleBytes - 1] = bgr[s];
                    if (c.sampleBytes == 2)
                        p[s * c.sampleBytes] = 0xEE; // low byte: ignored
                }
            }
        const auto h = computeHistogram(f.d);
        EXPECT_EQ(bin(h, R, 30), 4.0f);
        EXPECT_EQ(bin(h, G, 20), 4.0f);
        EXPECT_EQ(bin(h, B, 10), 4.0f);
        EXPECT_EQ(bin(h, Gray, (79 * 30 + 150 * 20 + 27 * 10) >> 8), 4.0f);
    }
}

// YUV layouts: Y 255 with neutral chroma is white (1.164 * 239 clamps to 255); Y 16 is black. Widths that are no
// multiple of the pixel group put the last sampled group at the row's end.
TEST(HistogramCompute, YuvLayoutsConvertAndStayInsideTheRow)
{
    struct Case {
        int format;
        uint32_t width;
        int yOffsets[4];
        int u, v;
        float samples; // sampled groups that lie whole inside a row, times 2 rows
    };
    const Case cases[] = {
        {orvix::YUV422, 19, {0, 2, 0, 2}, 1, 3, 6},            // x 0, 8, 16
        {orvix::YCBCR411_CBYYCRYY, 18, {1, 2, 4, 5}, 0, 3, 4}, // x 16: its group ends past byte 27
        {orvix::YCBCR411, 18, {0, 1, 3, 4}, 2, 5, 4},
        {orvix::YCBCR411, 24, {0, 1, 3, 4}, 2, 5, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("format " + std::to_string(c.format) + " width " + std::to_string(c.width));
        Frame f(c.format, c.width, 4, c.format == orvix::YUV422 ? 16 : 12);
        const uint32_t groupPixels = c.format == orvix::YUV422 ? 2 : 4;
        const uint32_t groupBytes = c.format == orvix::YUV422 ? 4 : 6;
        for (uint32_t y = 0; y < 4; ++y) {
            for (uint32_t x = 0; x < c.width; ++x) {
                const uint32_t base = (x / groupPixels) * groupBytes;
                auto set = [&](uint32_t at, uint8_t value) {
                    if (base + at < f.d.stride)
                        f.row(y)[base + at] = value;
                };
                set(c.yOffsets[x % groupPixels], 255);
                set(c.u, 128);
                set(c.v, 128);
            }
        }
        const auto h = computeHistogram(f.d);
        EXPECT_EQ(bin(h, R, 255), c.samples);
        EXPECT_EQ(bin(h, G, 255), c.samples);
        EXPECT_EQ(bin(h, B, 255), c.samples);
        EXPECT_EQ(total(h, Gray), c.samples);
    }
}

TEST(HistogramCompute, SamplingGridFollowsTheFrameSize)
{
    struct Case {
        uint32_t w, h;
        float samples;
    };
    // 640 x 480: every 8th column and 4th row (80 x 120); 1920 x 1080: every 16th column and 8th row (120 x 135);
    // 2 x 2: one sample; 1 pixel wide or high: none.
    for (const Case c :
         {Case{640, 480, 9600}, Case{1920, 1080, 16200}, Case{2, 2, 1}, Case{1, 480, 0}, Case{640, 1, 0}}) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
        Frame f(orvix::MONO8, c.w, c.h, 8);
        EXPECT_EQ(total(computeHistogram(f.d), Gray), c.samples);
    }
}

TEST(HistogramCompute, UnknownLayoutsAndBrokenDescriptorsGiveEmptyBins)
{
    for (int format : {0, 32, -1}) {
        Frame f(orvix::MONO8, 16, 4, 8);
        f.fill(0x8000);
        f.d.format = format;
        const auto h = computeHistogram(f.d);
        EXPECT_EQ(total(h, Gray) + total(h, R), 0.0f);
    }
    Frame noData(orvix::MONO8, 16, 4, 8);
    noData.d.data = nullptr;
    EXPECT_EQ(total(computeHistogram(noData.d), Gray), 0.0f);

    // A stride shorter than the pixels: only the columns that fit are sampled (0 and 8 of 16 pixels in 12 bytes).
    Frame narrow(orvix::MONO8, 16, 4, 8);
    narrow.d.stride = 12;
    EXPECT_EQ(total(computeHistogram(narrow.d), Gray), 2.0f * 2);
}
