#include "plugins/histogram/HistogramCompute.h"

#include "helper/RateCounter.h"
#include "orvix/PixelFormat.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <cstdint>

namespace app {
namespace {

// One pixel format's sample reader: the 8-bit value of pixel x of a row. Each reader touches only the bytes that
// hold pixel x, so any x below the width stays inside the row.
uint32_t mono8(const uint8_t* row, uint32_t x)
{
    return row[x];
}
uint32_t high16(const uint8_t* row, uint32_t x)
{
    return row[2 * x + 1];
}
uint32_t packed12(const uint8_t* row, uint32_t x)
{
    const uint8_t* p = row + 3 * (x / 2);
    const uint32_t v = (x & 1) ? (uint32_t(p[2]) << 4) | (p[1] >> 4) : (uint32_t(p[0]) << 4) | (p[1] & 0x0F);
    return v >> 4;
}
uint32_t p12(const uint8_t* row, uint32_t x)
{
    const uint8_t* p = row + 3 * (x / 2);
    const uint32_t v = (x & 1) ? (uint32_t(p[1]) >> 4) | (uint32_t(p[2]) << 4) : (p[0] | (uint32_t(p[1]) << 8)) & 0xFFF;
    return v >> 4;
}
uint32_t p10(const uint8_t* row, uint32_t x)
{
    // Bits 10x .. 10x + 9 of the row always lie in two neighbouring bytes.
    const uint64_t bit = uint64_t(x) * 10;
    const uint8_t* p = row + bit / 8;
    const uint32_t v = ((p[0] | (uint32_t(p[1]) << 8)) >> (bit % 8)) & 0x3FF;
    return v >> 2;
}

using Reader = uint32_t (*)(const uint8_t*, uint32_t);

struct Counts {
    uint32_t bins[4][kHistogramBins] = {};

    void add(uint32_t r, uint32_t g, uint32_t b)
    {
        ++bins[0][r];
        ++bins[1][g];
        ++bins[2][b];
        ++bins[3][(79 * r + 150 * g + 27 * b) >> 8];
    }
};

struct Grid {
    uint32_t width, height, stepX, stepY;
};

uint32_t evenStep(uint32_t minimum, uint32_t extent)
{
    const uint32_t step = std::max(minimum, extent / 128);
    return step + (step & 1);
}

template <typename F> void forEachSample(const kelpix::image_descriptor& f, const Grid& g, F&& visit)
{
    for (uint32_t y = 0; y < g.height - 1; y += g.stepY) {
        const uint8_t* row = f.data + size_t(y) * f.stride;
        const uint8_t* next = row + f.stride;
        for (uint32_t x = 0; x < g.width - 1; x += g.stepX)
            visit(row, next, x);
    }
}

// The reader is a template argument so that it is inlined into the sampling loop.
template <Reader read> void grayOnly(const kelpix::image_descriptor& f, const Grid& g, Counts& c)
{
    forEachSample(f, g, [&](const uint8_t* row, const uint8_t*, uint32_t x) { ++c.bins[3][read(row, x)]; });
}

template <Reader read> void allChannels(const kelpix::image_descriptor& f, const Grid& g, Counts& c)
{
    forEachSample(f, g, [&](const uint8_t* row, const uint8_t*, uint32_t x) {
        const uint32_t v = read(row, x);
        c.add(v, v, v);
    });
}

// site: the red pixel's place in the 2 x 2 cell (0 RG, 1 GR, 2 GB, 3 BG). Green is taken from the site beside
// red in red's row, blue from the opposite corner of red.
template <Reader read> void bayer(const kelpix::image_descriptor& f, const Grid& g, int site, Counts& c)
{
    static constexpr struct {
        uint8_t rx, ry, gx, gy, bx, by;
    } sites[4] = {{0, 0, 1, 0, 1, 1}, {1, 0, 0, 0, 0, 1}, {0, 1, 0, 0, 1, 0}, {1, 1, 1, 0, 0, 0}};
    const auto& s = sites[site];
    forEachSample(f, g, [&](const uint8_t* row, const uint8_t* next, uint32_t x) {
        const uint8_t* rows[2] = {row, next};
        c.add(read(rows[s.ry], x + s.rx), read(rows[s.gy], x + s.gx), read(rows[s.by], x + s.bx));
    });
}

uint32_t clampChannel(float v)
{
    const int i = static_cast<int>(v);
    return static_cast<uint32_t>(std::clamp(i, 0, 255));
}

void yuvToRgb(int y, int u, int v, Counts& c)
{
    const float yy = 1.164f * float(y - 16);
    const float r = yy + 1.596f * float(v - 128);
    const float g = yy - 0.813f * float(v - 128) - 0.391f * float(u - 128);
    const float b = yy + 2.018f * float(u - 128);
    c.add(clampChannel(r), clampChannel(g), clampChannel(b));
}

void yuv422(const kelpix::image_descriptor& f, const Grid& g, Counts& c)
{
    // x is even and below width - 1, so its pair lies whole inside the row.
    forEachSample(f, g, [&](const uint8_t* row, const uint8_t*, uint32_t x) {
        const uint8_t* pair = row + 4 * (x / 2);
        yuvToRgb(pair[(x & 1) ? 2 : 0], pair[1], pair[3], c);
    });
}

// yOffsets: the Y bytes of the group's four pixels; u, v: the chroma bytes. A group cut short by the row's end
// (a width that is no multiple of 4) is not sampled.
void yuv411(const kelpix::image_descriptor& f, const Grid& g, const uint8_t (&yOffsets)[4], uint8_t u, uint8_t v,
            Counts& c)
{
    const uint64_t rowBytes = (uint64_t(f.width) * 3 + 1) / 2;
    forEachSample(f, g, [&](const uint8_t* row, const uint8_t*, uint32_t x) {
        const uint64_t base = 6 * uint64_t(x / 4);
        if (base + 6 > rowBytes)
            return;
        const uint8_t* group = row + base;
        yuvToRgb(group[yOffsets[x % 4]], group[u], group[v], c);
    });
}

void rgb(const kelpix::image_descriptor& f, const Grid& g, uint32_t bytesPerPixel, uint32_t bytesPerSample, Counts& c)
{
    // Blue, green, red; of a 16-bit sample the high byte.
    const uint32_t hi = bytesPerSample - 1;
    forEachSample(f, g, [&](const uint8_t* row, const uint8_t*, uint32_t x) {
        const uint8_t* p = row + size_t(x) * bytesPerPixel;
        c.add(p[2 * bytesPerSample + hi], p[bytesPerSample + hi], p[hi]);
    });
}

} // namespace

uint32_t histogramBitsPerPixel(int format)
{
    switch (format) {
    case orvix::RGB24:
        return 24;
    case orvix::RGB32:
        return 32;
    case orvix::RGB64:
        return 64;
    case orvix::MONO8:
    case orvix::RGGB8:
    case orvix::GRBG8:
    case orvix::GBRG8:
    case orvix::BGGR8:
        return 8;
    case orvix::YUV422:
        return 16;
    case orvix::MONO10P:
    case orvix::RGGB10P:
    case orvix::GRBG10P:
    case orvix::GBRG10P:
    case orvix::BGGR10P:
        return 10;
    case orvix::YCBCR411_CBYYCRYY:
    case orvix::YCBCR411:
        return 12;
    default:
        if (format >= orvix::MONO16 && format <= orvix::BGGR16)
            return 16;
        if (format >= orvix::MONO12_PACKED && format <= orvix::BGGR12P)
            return 12;
        return 0;
    }
}

namespace {

void logUnknownFormat(int format)
{
    // Once every few seconds at most: the frame thread reaches this up to ten times a second per device.
    static std::atomic<int64_t> lastMs{INT64_MIN};
    static std::atomic<uint64_t> suppressed{0};
    const int64_t now = helper::steadyMs();
    int64_t last = lastMs.load();
    if (last != INT64_MIN && now - last < 10000) {
        ++suppressed;
        return;
    }
    if (!lastMs.compare_exchange_strong(last, now)) {
        ++suppressed;
        return;
    }
    const uint64_t skipped = suppressed.exchange(0);
    if (skipped == 0)
        spdlog::error("Unknown orvix::PixelFormat in get_histogram.");
    else
        spdlog::error("Unknown orvix::PixelFormat in get_histogram. (format {}; {} more since the last report)", format,
                      skipped);
}

} // namespace

HistogramBlock computeHistogram(const kelpix::image_descriptor& f)
{
    HistogramBlock block{};
    const uint32_t bits = histogramBitsPerPixel(f.format);
    if (bits == 0) {
        logUnknownFormat(f.format);
        return block;
    }
    if (f.width < 2 || f.height < 2 || !f.data)
        return block;
    // A stride shorter than the row's pixels would let the sampler read into the next row or past the buffer:
    // only the columns that fit are sampled.
    const uint64_t rowBits = uint64_t(f.stride) * 8;
    uint32_t width = f.width;
    if (uint64_t(width) * bits > rowBits)
        width = static_cast<uint32_t>(rowBits / bits);
    if (width < 2)
        return block;

    const Grid g{width, f.height, evenStep(8, f.width), evenStep(2, f.height)};
    Counts c;
    using PF = orvix::PixelFormat;
    const auto format = static_cast<PF>(f.format);
    switch (format) {
    case orvix::RGB24:
        rgb(f, g, 3, 1, c);
        break;
    case orvix::RGB32:
        rgb(f, g, 4, 1, c);
        break;
    case orvix::RGB64:
        rgb(f, g, 8, 2, c);
        break;
    case orvix::MONO8:
        grayOnly<mono8>(f, g, c);
        break;
    case orvix::MONO16:
        grayOnly<high16>(f, g, c);
        break;
    case orvix::YUV422:
        yuv422(f, g, c);
        break;
    case orvix::MONO12_PACKED:
        allChannels<packed12>(f, g, c);
        break;
    case orvix::MONO12P:
        allChannels<p12>(f, g, c);
        break;
    case orvix::MONO10P:
        allChannels<p10>(f, g, c);
        break;
    case orvix::YCBCR411_CBYYCRYY:
        yuv411(f, g, {1, 2, 4, 5}, 0, 3, c);
        break;
    case orvix::YCBCR411:
        yuv411(f, g, {0, 1, 3, 4}, 2, 5, c);
        break;
    default:
        if (format <= orvix::BGGR8)
            bayer<mono8>(f, g, format - orvix::RGGB8, c);
        else if (format <= orvix::BGGR16)
            bayer<high16>(f, g, format - orvix::RGGB16, c);
        else if (format <= orvix::BGGR12_PACKED)
            bayer<packed12>(f, g, format - orvix::RGGB12_PACKED, c);
        else if (format <= orvix::BGGR12P)
            bayer<p12>(f, g, format - orvix::RGGB12P, c);
        else
            bayer<p10>(f, g, format - orvix::RGGB10P, c);
        break;
    }
    for (int ch = 0; ch < 4; ++ch)
        for (int i = 0; i < kHistogramBins; ++i)
            block[ch * kHistogramBins + i] = static_cast<float>(c.bins[ch][i]);
    return block;
}

} // namespace app
