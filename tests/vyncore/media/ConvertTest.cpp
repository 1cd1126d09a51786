/*
 * Checks convertImage against expected pixels worked out a second way inside the tests. pack lays
 * known samples out in a source format, convert runs the library into a destination filled with
 * 0xA5, and the result is compared with expand16, referenceDemosaic or expectYuv. Sizes and
 * pitches are chosen to reach partial groups, image borders, large frames and unaligned rows. The
 * last tests check that padding bytes stay untouched and that bad arguments are refused with a
 * message.
 */
#include "vynmedia/Convert.h"
#include "vynmedia/PixelFormat.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <thread>
#include <vector>
#include <vyncore.h>

using namespace vynmedia;

namespace {

constexpr uint32_t kMono8 = VYN_PIXELFORMAT_MONO8, kMono16 = VYN_PIXELFORMAT_MONO16, kBgr8 = VYN_PIXELFORMAT_BGR8,
                   kBgra8 = VYN_PIXELFORMAT_BGRA8, kBgra16 = VYN_PIXELFORMAT_BGRA16;

// An image in its own memory, with a chosen pitch.
struct Buffer {
    uint32_t format;
    int width, height;
    size_t pitch;
    std::vector<uint8_t> bytes;

    // bytes is sized from pitch, so pitch has to stay declared before bytes: members are
    // initialised in declaration order, not in the order of this list.
    Buffer(uint32_t f, int w, int h, size_t extraPitch = 0, uint8_t fill = 0)
        : format(f), width(w), height(h), pitch(minimumPitch(f, w) + extraPitch),
          bytes(pitch * static_cast<size_t>(h), fill)
    {
    }
    uint8_t* row(int y) { return bytes.data() + static_cast<size_t>(y) * pitch; }
    // The views point into bytes and hold no copy, so they are good while this Buffer lives and
    // bytes is not resized.
    ImageView view() const { return {format, width, height, pitch, bytes.data()}; }
    MutableImageView mut() { return {format, width, height, pitch, bytes.data()}; }
    uint16_t u16(int x, int y, int c, int channels) const
    {
        // memcpy because an odd pitch puts 16-bit samples at odd addresses, where reading through
        // a uint16_t pointer is undefined.
        uint16_t v;
        std::memcpy(&v, bytes.data() + static_cast<size_t>(y) * pitch + 2 * (x * channels + c), 2);
        return v;
    }
    uint8_t u8(int x, int y, int c, int channels) const
    {
        return bytes[static_cast<size_t>(y) * pitch + static_cast<size_t>(x * channels + c)];
    }
};

Buffer convert(const Buffer& src, uint32_t to, size_t extraPitch = 0)
{
    // The 0xA5 fill marks bytes the conversion did not write. A failure is recorded with EXPECT_,
    // so the caller still gets a buffer of the right size and goes on.
    Buffer dst(to, src.width, src.height, extraPitch, 0xA5);
    std::string error;
    EXPECT_TRUE(convertImage(src.view(), dst.mut(), error)) << error;
    return dst;
}

uint16_t expand16(uint32_t v, int n)
{
    // Repeats the top bits below the sample so that 0 stays 0 and full scale becomes 0xFFFF. With
    // n = 10, 0x3FF gives 0xFFC0 | 0x3F = 0xFFFF; with n = 12, 0xABC gives 0xABC0 | 0xA = 0xABCA;
    // with n = 8 it is v * 257. n must be at least 8, or the right shift turns negative.
    return n >= 16 ? static_cast<uint16_t>(v) : static_cast<uint16_t>(v << (16 - n) | v >> (2 * n - 16));
}

// Stores n-bit samples (row-major, width x height) in the layout of format f.
Buffer pack(uint32_t code, int w, int h, const std::vector<uint32_t>& v, size_t extraPitch = 3)
{
    // code must be a known format, and v must hold w * h samples that fit the format's sampleBits.
    const PixelFormatInfo& f = *findPixelFormat(code);
    Buffer b(code, w, h, extraPitch, 0xEE);
    for (int y = 0; y < h; ++y) {
        uint8_t* r = b.row(y);
        // The packed cases below set bits with |=, so the row starts at zero. The padding keeps
        // 0xEE, so a converter that read past the row's pixels would pick up nonzero bytes.
        std::memset(r, 0, minimumPitch(code, w));
        for (int x = 0; x < w; ++x) {
            const uint32_t s = v[static_cast<size_t>(y * w + x)];
            switch (f.layout) {
            case PixelLayout::Mono:
            case PixelLayout::Bayer:
                // Samples wider than 8 bits take two bytes, low byte first, with the value in the
                // low bits: 12-bit 0xABC is stored as BC 0A.
                if (f.bitsPerPixel == 8)
                    r[x] = static_cast<uint8_t>(s);
                else
                    r[2 * x] = static_cast<uint8_t>(s), r[2 * x + 1] = static_cast<uint8_t>(s >> 8);
                break;
            case PixelLayout::MonoP:
            case PixelLayout::BayerP:
                // Samples follow each other without gaps, lowest bit first. At 12 bits, sample 1
                // covers bits 12 to 23: the high half of byte 1 and all of byte 2.
                for (int bit = 0; bit < f.sampleBits; ++bit) {
                    const size_t pos = static_cast<size_t>(x) * f.sampleBits + bit;
                    if (s >> bit & 1)
                        r[pos / 8] |= static_cast<uint8_t>(1 << (pos % 8));
                }
                break;
            default: { // GigE packed: high bits in the outer bytes, low bits share the middle one
                // Two samples share three bytes. At 12 bits, 0xABC at an even x puts 0xAB in byte
                // 0 and 0xC in the low half of byte 1; at an odd x, 0xAB goes to byte 2 and 0xC to
                // the high half. At 10 bits the two low bits start at bit 0 or bit 4 of the middle
                // byte.
                const int lowBits = f.sampleBits - 8;
                uint8_t* g = r + x / 2 * 3;
                g[(x & 1) ? 2 : 0] = static_cast<uint8_t>(s >> lowBits);
                g[1] |= static_cast<uint8_t>((s & ((1u << lowBits) - 1)) << ((x & 1) ? 4 : 0));
            }
            }
        }
    }
    return b;
}

std::vector<uint32_t> randomSamples(size_t count, int bits, unsigned seed)
{
    // mt19937 gives the same sequence for the same seed on any platform, so a failure can be
    // repeated. bits must stay below 32 for the shift in the mask.
    std::mt19937 rng(seed);
    std::vector<uint32_t> v(count);
    for (auto& s : v)
        s = rng() & ((1u << bits) - 1);
    return v;
}

TEST(ConvertMono, EveryMonoLayoutScalesToMono16AndTakesTopBitsForMono8)
{
    const uint32_t codes[] = {VYN_PIXELFORMAT_MONO8,
                              VYN_PIXELFORMAT_MONO10,
                              VYN_PIXELFORMAT_MONO12,
                              VYN_PIXELFORMAT_MONO14,
                              VYN_PIXELFORMAT_MONO16,
                              VYN_PIXELFORMAT_MONO10P,
                              VYN_PIXELFORMAT_MONO12P,
                              VYN_PIXELFORMAT_MONO10_PACKED,
                              VYN_PIXELFORMAT_MONO12_PACKED,
                              VYN_PIXELFORMAT_LIB_MONO12P,
                              VYN_PIXELFORMAT_LIB_MONO12_PACKED,
                              VYN_PIXELFORMAT_LIB_POLARIZED10P,
                              VYN_PIXELFORMAT_LIB_MONO16};
    const int w = 7, h = 3; // 7 leaves a partial group in every packing
    for (uint32_t code : codes) {
        const int n = findPixelFormat(code)->sampleBits;
        auto samples = randomSamples(w * h, n, code);
        // Random samples may miss the ends of the range, so full scale and zero are set by hand.
        // Full scale has to reach 0xFFFF exactly, which a plain shift would not: 0xFFF << 4 is
        // 0xFFF0.
        samples[0] = (1u << n) - 1;
        samples[1] = 0;
        const Buffer src = pack(code, w, h, samples, 0); // rows end exactly at the buffer end: no over-read
        const Buffer m16 = convert(src, kMono16, 2);
        const Buffer m8 = convert(src, kMono8, 1);
        for (int i = 0; i < w * h; ++i) {
            const int x = i % w, y = i / w;
            ASSERT_EQ(m16.u16(x, y, 0, 1), expand16(samples[i], n)) << findPixelFormat(code)->name << " @" << i;
            // 8-bit output drops the low bits without rounding: 12-bit 0xABF gives 0xAB, not 0xAC.
            ASSERT_EQ(m8.u8(x, y, 0, 1), samples[i] >> (n - 8)) << findPixelFormat(code)->name << " @" << i;
        }
        EXPECT_EQ(m16.u16(0, 0, 0, 1), 0xFFFF);
    }
}

TEST(ConvertMono, GreyExpandsIntoOpaqueColour)
{
    Buffer src(kMono8, 3, 2);
    for (size_t i = 0; i < src.bytes.size(); ++i)
        src.bytes[i] = static_cast<uint8_t>(i * 40 + 1);
    const Buffer c8 = convert(src, kBgra8), c16 = convert(src, kBgra16), c3 = convert(src, kBgr8);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            const uint8_t g = src.u8(x, y, 0, 1);
            for (int c = 0; c < 3; ++c) {
                EXPECT_EQ(c8.u8(x, y, c, 4), g);
                EXPECT_EQ(c3.u8(x, y, c, 3), g);
                // g * 257 is the byte repeated: 41 becomes 0x2929, and 255 would reach 0xFFFF
                // where a shift by 8 stops at 0xFF00.
                EXPECT_EQ(c16.u16(x, y, c, 4), g * 257);
            }
            EXPECT_EQ(c8.u8(x, y, 3, 4), 255);
            EXPECT_EQ(c16.u16(x, y, 3, 4), 0xFFFF);
        }
}

TEST(ConvertColour, ChannelOrderAlphaAndDepth)
{
    Buffer rgb(VYN_PIXELFORMAT_RGB8, 2, 1);
    const uint8_t px[] = {10, 20, 30, 40, 50, 60};
    std::memcpy(rgb.row(0), px, 6);
    const Buffer bgr = convert(rgb, kBgr8);
    EXPECT_EQ(std::vector<uint8_t>(bgr.bytes.begin(), bgr.bytes.begin() + 6),
              (std::vector<uint8_t>{30, 20, 10, 60, 50, 40}));
    const Buffer bgra = convert(bgr, kBgra8);
    EXPECT_EQ(std::vector<uint8_t>(bgra.bytes.begin(), bgra.bytes.begin() + 8),
              (std::vector<uint8_t>{30, 20, 10, 255, 60, 50, 40, 255}));
    const Buffer wide = convert(bgra, kBgra16);
    EXPECT_EQ(wide.u16(1, 0, 2, 4), 40 * 257);
    EXPECT_EQ(convert(wide, kBgra8).bytes, bgra.bytes); // 16 -> 8 takes the top byte: round trip is exact

    // Grey from colour: white and black stay, the weights favour green.
    Buffer cols(kBgra8, 4, 1);
    const uint8_t c[] = {255, 255, 255, 255, 0, 0, 0, 255, 0, 255, 0, 255, 255, 0, 0, 255};
    std::memcpy(cols.row(0), c, 16);
    const Buffer grey = convert(cols, kMono8);
    EXPECT_EQ(grey.u8(0, 0, 0, 1), 255);
    EXPECT_EQ(grey.u8(1, 0, 0, 1), 0);
    // The common weights 0.587 and 0.114 would give about 150 for green and 29 for blue; the
    // limits pin the weighting, not the exact coefficients.
    EXPECT_GT(grey.u8(2, 0, 0, 1), 140); // green
    EXPECT_LT(grey.u8(3, 0, 0, 1), 40);  // blue
    EXPECT_EQ(convert(convert(cols, kBgra16), kMono16).u16(0, 0, 0, 1), 0xFFFF);
}

// ---- Bayer ----------------------------------------------------------------------------------------------

// 0 blue, 1 green, 2 red: colour of mosaic position (x, y) for an order given by its top-left 2x2 cell.
int mosaicColour(BayerOrder o, int x, int y)
{
    // Rows go by BayerOrder values 1 to 4, hence the - 1 below; the four entries are top-left,
    // top-right, bottom-left and bottom-right. For RG, (0, 0) is red, (1, 0) and (0, 1) are green
    // and (1, 1) is blue, and the low bits of x and y repeat the cell.
    static const int cells[4][4] = {{2, 1, 1, 0}, {1, 2, 0, 1}, {1, 0, 2, 1}, {0, 1, 1, 2}}; // RG GR GB BG
    return cells[static_cast<int>(o) - 1][(y & 1) * 2 + (x & 1)];
}

// Straightforward bilinear demosaicing, mirrored at the borders, written per pixel from the colour of
// the neighbours rather than per row type.
std::vector<uint32_t> referenceDemosaic(BayerOrder o, int w, int h, const std::vector<uint32_t>& m)
{
    // Mirroring skips the border pixel itself: -1 becomes 1 and w becomes w - 2, both two columns
    // away, so the mirrored sample has the colour of the one it replaces. At a width of 1 the
    // index is 0, and a 1x1 image uses its one pixel for all three channels.
    auto rx = [&](int x) { return x < 0 ? std::min(1, w - 1) : (x >= w ? std::max(w - 2, 0) : x); };
    auto ry = [&](int y) { return y < 0 ? std::min(1, h - 1) : (y >= h ? std::max(h - 2, 0) : y); };
    auto at = [&](int x, int y) { return m[static_cast<size_t>(ry(y) * w + rx(x))]; };
    std::vector<uint32_t> out(static_cast<size_t>(w * h * 3));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int own = mosaicColour(o, x, y);
            // Four ways to fill a channel: the pixel's own sample; green from the four direct
            // neighbours; red at blue, or blue at red, from the four diagonals; at a green pixel,
            // red or blue from the two neighbours in the row or the column, whichever have that
            // colour. Averages round halves up: a sum of 10 over four gives (10 + 2) >> 2 = 3.
            for (int c = 0; c < 3; ++c) {
                uint32_t v;
                if (c == own)
                    v = at(x, y);
                else if (c == 1)
                    v = (at(x - 1, y) + at(x + 1, y) + at(x, y - 1) + at(x, y + 1) + 2) >> 2;
                else if (own != 1)
                    v = (at(x - 1, y - 1) + at(x + 1, y - 1) + at(x - 1, y + 1) + at(x + 1, y + 1) + 2) >> 2;
                else if (mosaicColour(o, x + 1, y) == c)
                    v = (at(x - 1, y) + at(x + 1, y) + 1) >> 1;
                else
                    v = (at(x, y - 1) + at(x, y + 1) + 1) >> 1;
                out[static_cast<size_t>((y * w + x) * 3 + c)] = v;
            }
        }
    return out;
}

std::vector<uint32_t> bayerCodes()
{
    std::vector<uint32_t> v;
    // Taken from the library's own list, so a Bayer format added there is tested without a change
    // here.
    for (uint32_t c : knownPixelFormats()) {
        const auto l = findPixelFormat(c)->layout;
        if (l == PixelLayout::Bayer || l == PixelLayout::BayerP || l == PixelLayout::BayerPacked)
            v.push_back(c);
    }
    return v;
}

TEST(ConvertBayer, FlatColourComesBackAtEveryPixelForEveryOrderAndPacking)
{
    const int w = 9, h = 7;
    const auto codes = bayerCodes();
    ASSERT_GE(codes.size(), 36u);
    for (uint32_t code : codes) {
        const PixelFormatInfo& f = *findPixelFormat(code);
        const int n = f.sampleBits;
        // Averages of equal samples are exact, so each pixel must give back these values with no
        // tolerance, borders included. They differ, 51, 128 and 255 at 8 bits, so exchanged
        // channels or a wrong mosaic order show up.
        const uint32_t colour[3] = {(1u << n) / 5, (1u << n) / 2, (1u << n) - 1}; // blue, green, red
        std::vector<uint32_t> m(w * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                m[static_cast<size_t>(y * w + x)] = colour[mosaicColour(f.bayer, x, y)];
        const Buffer src = pack(code, w, h, m);
        const Buffer c16 = convert(src, kBgra16, 6);
        const Buffer c8 = convert(src, kBgra8);
        const Buffer c3 = convert(src, kBgr8, 1);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                for (int c = 0; c < 3; ++c) {
                    ASSERT_EQ(c16.u16(x, y, c, 4), expand16(colour[c], n)) << f.name << " " << x << "," << y;
                    ASSERT_EQ(c8.u8(x, y, c, 4), colour[c] >> (n - 8)) << f.name << " " << x << "," << y;
                    ASSERT_EQ(c3.u8(x, y, c, 3), colour[c] >> (n - 8)) << f.name;
                }
                ASSERT_EQ(c8.u8(x, y, 3, 4), 255);
                ASSERT_EQ(c16.u16(x, y, 3, 4), 0xFFFF);
            }
    }
}

TEST(ConvertBayer, MatchesReferenceBilinearIncludingBordersAndThreadedFrames)
{
    struct Case {
        uint32_t code;
        int w, h;
        size_t extraPitch = 3; // odd: 16-bit rows at odd addresses
    } cases[] = {
        {VYN_PIXELFORMAT_BAYER_RG8, 1, 1},
        {VYN_PIXELFORMAT_BAYER_GR8, 2, 2},
        {VYN_PIXELFORMAT_BAYER_GB8, 7, 5},
        {VYN_PIXELFORMAT_BAYER_BG8, 6, 9},
        {VYN_PIXELFORMAT_BAYER_RG8, 1031, 613}, // large enough to be split into bands
        {VYN_PIXELFORMAT_BAYER_GR8, 37, 6},
        {VYN_PIXELFORMAT_BAYER_GB8, 33, 7},
        {VYN_PIXELFORMAT_BAYER_BG8, 48, 4}, // 16-pixel blocks and tails
        {VYN_PIXELFORMAT_BAYER_RG12P, 13, 9},
        {VYN_PIXELFORMAT_BAYER_GR12P, 5, 3},
        {VYN_PIXELFORMAT_BAYER_GB16, 4, 5},
        {VYN_PIXELFORMAT_BAYER_BG10P, 1280, 500},
        {VYN_PIXELFORMAT_BAYER_RG8, 71, 5},
        {VYN_PIXELFORMAT_BAYER_BG8, 64, 3}, // 32-pixel blocks and tails
        {VYN_PIXELFORMAT_BAYER_RG16, 35, 4},
        {VYN_PIXELFORMAT_BAYER_GR16, 33, 3},
        {VYN_PIXELFORMAT_BAYER_BG16, 48, 5}, // 16-bit: 16-pixel blocks and tails
        // Rows read in place (8 bits, or 16 at even addresses), ending in one or two columns after the middle
        {VYN_PIXELFORMAT_BAYER_RG8, 65, 4},
        {VYN_PIXELFORMAT_BAYER_RG16, 64, 4, 0},
        {VYN_PIXELFORMAT_BAYER_GR16, 65, 3, 0},
        {VYN_PIXELFORMAT_BAYER_GB16, 100, 5, 2},
        {VYN_PIXELFORMAT_BAYER_RG12, 80, 3, 0},     // 12 bits in 16: scaled, never read in place
        {VYN_PIXELFORMAT_BAYER_BG16, 1100, 530, 0}, // ... in bands
    };
    for (const auto& c : cases) {
        const PixelFormatInfo& f = *findPixelFormat(c.code);
        const auto m = randomSamples(static_cast<size_t>(c.w * c.h), f.sampleBits, c.code + c.w);
        const Buffer src = pack(c.code, c.w, c.h, m, c.extraPitch);
        const bool wide = f.sampleBits > 8;
        std::vector<uint32_t> ref;
        // Deep formats are expanded to 16 bits before the averaging, because the other order
        // rounds at a coarser step: 12-bit 0 and 1 average to 1, which expands to 16, but 0 and 16
        // average to 8.
        if (wide) {
            std::vector<uint32_t> m16(m.size());
            for (size_t i = 0; i < m.size(); ++i)
                m16[i] = expand16(m[i], f.sampleBits);
            ref = referenceDemosaic(f.bayer, c.w, c.h, m16);
        } else {
            ref = referenceDemosaic(f.bayer, c.w, c.h, m);
        }
        const Buffer out = convert(src, wide ? kBgra16 : kBgra8, 4);
        int mismatches = 0;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x)
                for (int ch = 0; ch < 3; ++ch) {
                    const uint32_t got = wide ? out.u16(x, y, ch, 4) : out.u8(x, y, ch, 4);
                    // The count goes on over the whole frame, but just the first four mismatches
                    // are printed: the && reaches ++mismatches when the value differs, and the
                    // message needs a new count below 5.
                    if (got != ref[static_cast<size_t>((y * c.w + x) * 3 + ch)] && ++mismatches < 5)
                        ADD_FAILURE() << f.name << " " << c.w << "x" << c.h << " at " << x << "," << y << " ch " << ch;
                }
        EXPECT_EQ(mismatches, 0) << f.name;
    }
}

TEST(ConvertBayer, ConcurrentCallersOfLargeFramesGetTheSameResult)
{
    // Several cameras converting at once share the helper threads (or do without them).
    const int w = 1280, h = 720;
    const Buffer src = pack(VYN_PIXELFORMAT_BAYER_RG8, w, h, randomSamples(static_cast<size_t>(w * h), 8, 5));
    // Made before the threads start and only read by them, like src; each caller writes to its own
    // out.
    const Buffer expected = convert(src, kBgra8);
    std::vector<std::thread> callers;
    std::atomic<int> mismatches{0};
    for (int t = 0; t < 4; ++t)
        callers.emplace_back([&] {
            for (int i = 0; i < 8; ++i) {
                Buffer out(kBgra8, w, h);
                std::string error;
                // Whole buffers can be compared although out is filled with 0 and expected with
                // 0xA5, because BGRa8 without extra pitch has no padding bytes. Mismatches are
                // counted atomically and checked after the join.
                if (!convertImage(src.view(), out.mut(), error) || out.bytes != expected.bytes)
                    ++mismatches;
            }
        });
    for (auto& c : callers)
        c.join();
    EXPECT_EQ(mismatches, 0);
}

// Frames whose output is larger than the threshold are stored past the caches, row by row where the row's
// alignment lets the middle of the row start a cache line: every pixel (and no padding byte) as when stored as usual,
// for rows that stream and rows that cannot, in place and from unpacked rows, in bands and not.
TEST(ConvertBayer, StoresPastTheCachesGiveTheSameFrame)
{
    // Lowers the threshold to 1 MiB for this test and puts the old value back in the destructor,
    // so an ASSERT_ that leaves early does not change the tests that follow.
    struct Threshold {
        size_t previous = detail::setStreamingStoresAbove(1u << 20);
        ~Threshold() { detail::setStreamingStoresAbove(previous); }
    } threshold;
    struct Case {
        uint32_t code, to;
        int w, h;
        size_t srcExtra, dstExtra; // a destination pitch off by 4 bytes shifts every row's alignment
    } cases[] = {
        {VYN_PIXELFORMAT_BAYER_RG8, kBgra8, 1024, 600, 0, 0},    // BayerRG8, in bands
        {VYN_PIXELFORMAT_BAYER_GR8, kBgra8, 1001, 300, 3, 4},    // BayerGR8, odd width, rows of every alignment
        {VYN_PIXELFORMAT_BAYER_GB8, kBgra8, 2048, 130, 0, 12},   // BayerGB8
        {VYN_PIXELFORMAT_BAYER_BG8, kBgra8, 777, 400, 1, 0},     // BayerBG8
        {VYN_PIXELFORMAT_BAYER_RG16, kBgra16, 1000, 200, 0, 0},  // BayerRG16
        {VYN_PIXELFORMAT_BAYER_GR16, kBgra16, 999, 150, 0, 8},   // BayerGR16, odd width
        {VYN_PIXELFORMAT_BAYER_RG16, kBgra16, 1000, 140, 0, 24}, // every other row reaches no line at an even column
        {VYN_PIXELFORMAT_BAYER_RG16, kBgra16, 640, 220, 1, 0},   // odd source pitch: 16-bit rows unpacked first
        {VYN_PIXELFORMAT_BAYER_RG12P, kBgra16, 1200, 120, 0, 0}, // BayerRG12p: unpacked rows
        {VYN_PIXELFORMAT_BAYER_RG8, kBgr8, 1024, 400, 0, 0},     // into a canonical row first: never streamed
    };
    for (const auto& c : cases) {
        const PixelFormatInfo& f = *findPixelFormat(c.code);
        SCOPED_TRACE(std::string(f.name) + " " + std::to_string(c.w) + "x" + std::to_string(c.h));
        // A case below the threshold would compare two ordinary conversions and prove nothing. The
        // closest is 2048x130 in BGRa8: 1,064,960 bytes against 1,048,576.
        ASSERT_GT(minimumPitch(c.to, c.w) * static_cast<size_t>(c.h), detail::streamingStoresAbove());
        const Buffer src =
            pack(c.code, c.w, c.h, randomSamples(static_cast<size_t>(c.w * c.h), f.sampleBits, c.w), c.srcExtra);
        const Buffer streamed = convert(src, c.to, c.dstExtra);
        // SIZE_MAX keeps the second conversion from streaming; saved puts the 1 MiB back for the
        // next case.
        const size_t saved = detail::setStreamingStoresAbove(SIZE_MAX);
        const Buffer cached = convert(src, c.to, c.dstExtra);
        detail::setStreamingStoresAbove(saved);
        // Padding is compared as well: both buffers started as 0xA5, so a store past a row's end
        // shows.
        EXPECT_TRUE(streamed.bytes == cached.bytes);
    }
}

// ---- YUV ------------------------------------------------------------------------------------------------

void expectYuv(const Buffer& out, int x, int yv, int u, int v)
{
    // Full range: Y runs from 0 to 255, and U and V are centred on 128. For Y 76, U 85, V 255 this
    // gives r = 254.05, g = 0.10 and b = -0.20, which is clamped to 0: close to pure red. The
    // tolerance of 1 below leaves room for a converter's rounding.
    const double r = yv + 1.402 * (v - 128), g = yv - 0.344136 * (u - 128) - 0.714136 * (v - 128),
                 b = yv + 1.772 * (u - 128);
    auto cl = [](double d) { return std::min(255.0, std::max(0.0, d)); };
    EXPECT_NEAR(out.u8(x, 0, 0, 4), cl(b), 1.0) << "x=" << x;
    EXPECT_NEAR(out.u8(x, 0, 1, 4), cl(g), 1.0) << "x=" << x;
    EXPECT_NEAR(out.u8(x, 0, 2, 4), cl(r), 1.0) << "x=" << x;
    EXPECT_EQ(out.u8(x, 0, 3, 4), 255);
}

TEST(ConvertYuv, ByteOrdersDecodeToFullRangeBt601)
{
    // Five pixels: the lone fifth has no chroma bytes in the row and borrows its neighbours'.
    Buffer yuyv(VYN_PIXELFORMAT_YUV422_8, 5, 1), uyvy(VYN_PIXELFORMAT_YUV422_8_UYVY, 5, 1),
        ycbcr(VYN_PIXELFORMAT_YCBCR422_8, 5, 1);
    const uint8_t a[] = {76, 85, 150, 255, 200, 40, 0, 160, 90, 7}; // Y0 U Y1 V | Y2 U Y3 V | Y4 U
    const uint8_t b[] = {85, 76, 255, 150, 40, 200, 160, 0, 7, 90}; // U Y0 V Y1 | ... | U Y4
    std::memcpy(yuyv.row(0), a, 10);
    std::memcpy(ycbcr.row(0), a, 10);
    std::memcpy(uyvy.row(0), b, 10);
    for (const Buffer* src : {&yuyv, &uyvy, &ycbcr}) {
        const Buffer out = convert(*src, kBgra8);
        expectYuv(out, 0, 76, 85, 255);
        expectYuv(out, 1, 150, 85, 255);
        expectYuv(out, 2, 200, 40, 160);
        expectYuv(out, 3, 0, 40, 160);
        // The U of 7 stored with pixel 4 has no V beside it and must be ignored: the pair 40, 160
        // comes from the group before.
        expectYuv(out, 4, 90, 40, 160);
    }
    Buffer lone(VYN_PIXELFORMAT_YUV422_8, 1, 1);
    // With one pixel there is no neighbour to borrow from, so neutral 128, 128 is expected and the
    // pixel is grey; the 0 in the chroma byte must not count.
    lone.row(0)[0] = 99, lone.row(0)[1] = 0;
    expectYuv(convert(lone, kBgra8), 0, 99, 128, 128);

    // 4:1:1: one chroma pair for four pixels, in both byte orders; pixels 4 to 6 form a partial group.
    Buffer yyc(VYN_PIXELFORMAT_YCBCR411_8, 7, 1), cyy(VYN_PIXELFORMAT_YCBCR411_8_CBYYCRYY, 7, 1);
    const uint8_t p[] = {10, 60, 90, 110, 250, 30, 1, 2, 3, 4, 5}; // Y0 Y1 Cb Y2 Y3 Cr | Y4 Y5 - Y6 -
    const uint8_t q[] = {90, 10, 60, 30, 110, 250, 3, 1, 2, 4, 5}; // Cb Y0 Y1 Cr Y2 Y3 | - Y4 Y5 - Y6
    std::memcpy(yyc.row(0), p, 11);
    std::memcpy(cyy.row(0), q, 11);
    for (const Buffer* src : {&yyc, &cyy}) {
        const Buffer out = convert(*src, kBgra8);
        const int ys[] = {10, 60, 110, 250, 1, 2, 5};
        for (int x = 0; x < 7; ++x)
            expectYuv(out, x, ys[x], 90, 30);
    }
}

// ---- Memory safety and errors ---------------------------------------------------------------------------

TEST(ConvertBounds, WritesOnlyTheRowsPixelsNeverThePitchPadding)
{
    const uint32_t sources[] = {VYN_PIXELFORMAT_BAYER_RG8, VYN_PIXELFORMAT_BAYER_RG12P, VYN_PIXELFORMAT_YUV422_8,
                                VYN_PIXELFORMAT_BGR8,      VYN_PIXELFORMAT_MONO12P,     VYN_PIXELFORMAT_MONO8,
                                VYN_PIXELFORMAT_BGRA16};
    const uint32_t targets[] = {kMono8, kMono16, kBgr8, kBgra8, kBgra16};
    for (uint32_t s : sources)
        for (uint32_t t : targets) {
            const int w = 5, h = 4;
            Buffer src = pack(s, w, h, randomSamples(w * h, findPixelFormat(s)->sampleBits, 7));
            // pack has no layout for the colour and YUV formats, so their bytes are overwritten
            // with a pattern. What the pixels hold does not matter here, just which bytes are
            // written.
            if (findPixelFormat(s)->layout != PixelLayout::Bayer && findPixelFormat(s)->layout != PixelLayout::BayerP &&
                findPixelFormat(s)->layout != PixelLayout::MonoP)
                for (auto& byte : src.bytes)
                    byte = static_cast<uint8_t>(byte * 31 + 7);
            // One extra row of guard bytes below the image, and 5 bytes of padding at each row's end.
            Buffer dst(t, w, h + 1, 5, 0xA5);
            // The view is told h rows while the buffer holds h + 1, so the last row is memory the
            // conversion was not given.
            MutableImageView view = dst.mut();
            view.height = h;
            std::string error;
            ASSERT_TRUE(convertImage(src.view(), view, error)) << error;
            const size_t rowBytes = minimumPitch(t, w);
            // For Mono8 a row has 5 pixel bytes and a pitch of 10: bytes 5 to 9 are checked in
            // rows 0 to 3, and all ten in the guard row 4.
            for (int y = 0; y <= h; ++y)
                for (size_t i = (y == h ? 0 : rowBytes); i < dst.pitch; ++i)
                    ASSERT_EQ(dst.row(y)[i], 0xA5) << findPixelFormat(s)->name << "->" << findPixelFormat(t)->name;
        }
}

TEST(ConvertErrors, RefusesWhatItCannotDoWithAReason)
{
    Buffer ok(kMono8, 4, 4), dst(kBgra8, 4, 4);
    // Each case is a 4x4 call with one thing spoiled; the pitches 3 and 15, for example, are one
    // byte short of the 4 and 16 a row needs.
    struct Case {
        ImageView src;
        MutableImageView dst;
        const char* text;
    } cases[] = {
        {{0x12345678, 4, 4, 4, ok.bytes.data()}, dst.mut(), "Unknown source pixel format 0x12345678"},
        {ok.view(), {VYN_PIXELFORMAT_INVALID, 4, 4, 16, dst.bytes.data()}, "Unknown destination pixel format"},
        {ok.view(), {VYN_PIXELFORMAT_BAYER_RG8, 4, 4, 4, dst.bytes.data()}, "Cannot convert Mono8 to BayerRG8"},
        {{VYN_PIXELFORMAT_LIB_PROCESSED32, 4, 4, 16, ok.bytes.data()},
         dst.mut(),
         "Cannot convert VynProcessed32 to BGRa8"},
        {ok.view(), {kBgra8, 4, 3, 16, dst.bytes.data()}, "Image sizes differ: 4x4 into 4x3"},
        {{kMono8, 0, 0, 4, ok.bytes.data()}, {kBgra8, 0, 0, 16, dst.bytes.data()}, "Invalid image size 0x0"},
        {{kMono8, 4, 4, 3, ok.bytes.data()}, dst.mut(), "Source pitch 3 is smaller"},
        {ok.view(), {kBgra8, 4, 4, 15, dst.bytes.data()}, "Destination pitch 15 is smaller"},
        {{kMono8, 4, 4, 4, nullptr}, dst.mut(), "no memory"},
    };
    // dst starts as zeros, so even a black pixel converted to BGRa8 would show through its alpha
    // of 255. The cases all point at these bytes: a refusal has to come before the first write.
    const auto before = dst.bytes;
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(convertImage(c.src, c.dst, error)) << c.text;
        EXPECT_NE(error.find(c.text), std::string::npos) << "got: " << error;
    }
    EXPECT_EQ(dst.bytes, before);
}

} // namespace
