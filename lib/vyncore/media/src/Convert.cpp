#include "vynmedia/Convert.h"

#include "BayerKernels.h"
#include "RowKernel.h"
#include "vynmedia/PixelFormat.h"

#include <rowbands/RowBands.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fmt/format.h>
#include <type_traits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Every conversion runs row by row in two steps chosen once per image: a decoder turns one source row into a
// canonical row (grey or BGRa, 8 or 16 bits), an encoder turns that into the destination row. When the
// destination already has the canonical layout the decoder writes straight into it. The per-pixel loops are
// plain array code without branches on the format, so that the compiler vectorises them.


namespace vynmedia {
namespace {

using L = PixelLayout;

// Bands per thread for large frames: a few more bands than threads even out helpers that start late.
constexpr unsigned kBandsPerThread = 4;

enum class Canon { Gray8, Gray16, Bgra8, Bgra16 };

inline uint16_t ld16(const uint8_t* p)
{
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

inline void st16(uint8_t* p, uint16_t v)
{
    std::memcpy(p, &v, 2);
}

// Per-band working memory; each thread has its own, so bands never share state.
struct Scratch {
    std::vector<uint16_t> canon16;     // canonical row when 16 bits
    std::vector<uint8_t> canon8;       // canonical row when 8 bits
    std::vector<uint16_t> mosaic16[3]; // Bayer rows with one reflected sample on each side
    std::vector<uint8_t> mosaic8[3];
    int mosaicRow[3] = {-1, -1, -1};
    bool outIsDestination = false; // the decoder's row is the destination's own, not a canonical row to encode
};

struct Plan;
using DecodeFn = void (*)(const Plan&, int y, void* out, Scratch&);
using EncodeFn = void (*)(const void* in, uint8_t* out, int width);

struct Plan {
    ImageView src;
    MutableImageView dst;
    const PixelFormatInfo* sf;
    const PixelFormatInfo* df;
    Canon canon;
    DecodeFn decode;
    EncodeFn encode;           // nullptr: the decoder writes the destination row itself
    bool streamStores = false; // the destination is written past the caches where a decoder can
};

// ---------------------------------------------------------------------------------------------------------
// Samples of more than 8 bits: unpacking to LSB-aligned values, then scaling to the full 16-bit range by
// repeating the top bits below (so 8-bit values scale by 257, and the top byte is always the top 8 bits).

VYN_ROW_KERNEL void unpackRow(const PixelFormatInfo& f, const uint8_t* row, int w, uint16_t* out)
{
    const int n = f.sampleBits;
    const uint16_t mask = static_cast<uint16_t>((1u << n) - 1u);
    switch (f.layout) {
    case L::Mono:
    case L::Bayer:
        if (f.bitsPerPixel == 8) {
            for (int x = 0; x < w; ++x)
                out[x] = row[x];
        } else {
            for (int x = 0; x < w; ++x)
                out[x] = ld16(row + 2 * x) & mask;
        }
        return;
    case L::MonoP:
    case L::BayerP: {
        // Whole groups read as one little-endian word each (4 samples in 5 bytes, or 2 in 3). The word
        // reaches past its group, so the last groups are left to the sample-by-sample loop below.
        const size_t rowBytes = (static_cast<size_t>(w) * n + 7) / 8;
        int x = 0;
        if (n == 10) {
            const int groups = rowBytes >= 8 ? static_cast<int>(std::min<size_t>((rowBytes - 8) / 5 + 1, w / 4)) : 0;
            for (int g = 0; g < groups; ++g, x += 4) {
                uint64_t v;
                std::memcpy(&v, row + 5 * g, 8);
                out[x] = static_cast<uint16_t>(v & 0x3FF);
                out[x + 1] = static_cast<uint16_t>(v >> 10 & 0x3FF);
                out[x + 2] = static_cast<uint16_t>(v >> 20 & 0x3FF);
                out[x + 3] = static_cast<uint16_t>(v >> 30 & 0x3FF);
            }
        } else if (n == 12) {
            const int groups = rowBytes >= 4 ? static_cast<int>(std::min<size_t>((rowBytes - 4) / 3 + 1, w / 2)) : 0;
            for (int g = 0; g < groups; ++g, x += 2) {
                uint32_t v;
                std::memcpy(&v, row + 3 * g, 4);
                out[x] = static_cast<uint16_t>(v & 0xFFF);
                out[x + 1] = static_cast<uint16_t>(v >> 12 & 0xFFF);
            }
        }
        // Remaining samples: every sample of 10 or 12 bits spans two bytes inside the row's minimum pitch.
        for (; x < w; ++x) {
            const size_t bit = static_cast<size_t>(x) * n;
            const uint8_t* b = row + bit / 8;
            out[x] = static_cast<uint16_t>((b[0] | b[1] << 8) >> (bit % 8)) & mask;
        }
        return;
    }
    case L::MonoPacked:
    case L::BayerPacked: {
        int x = 0;
        if (n == 12) {
            for (; x + 2 <= w; x += 2) {
                const uint8_t* b = row + x / 2 * 3;
                out[x] = static_cast<uint16_t>(b[0] << 4 | (b[1] & 0x0F));
                out[x + 1] = static_cast<uint16_t>(b[2] << 4 | b[1] >> 4);
            }
            if (x < w) {
                const uint8_t* b = row + x / 2 * 3;
                out[x] = static_cast<uint16_t>(b[0] << 4 | (b[1] & 0x0F));
            }
        } else {
            for (; x + 2 <= w; x += 2) {
                const uint8_t* b = row + x / 2 * 3;
                out[x] = static_cast<uint16_t>(b[0] << 2 | (b[1] & 0x03));
                out[x + 1] = static_cast<uint16_t>(b[2] << 2 | (b[1] >> 4 & 0x03));
            }
            if (x < w) {
                const uint8_t* b = row + x / 2 * 3;
                out[x] = static_cast<uint16_t>(b[0] << 2 | (b[1] & 0x03));
            }
        }
        return;
    }
    default:
        return;
    }
}

VYN_ROW_KERNEL void expandTo16(uint16_t* v, int w, int n)
{
    if (n >= 16)
        return;
    const int up = 16 - n;
    const int down = n - up; // n >= 8, so the repeated bits come from the sample itself
    for (int x = 0; x < w; ++x)
        v[x] = static_cast<uint16_t>(v[x] << up | v[x] >> down);
}

const uint8_t* srcRow(const Plan& p, int y)
{
    return p.src.data + static_cast<size_t>(y) * p.src.pitch;
}

// ---------------------------------------------------------------------------------------------------------
// Decoders

void decodeGray8(const Plan& p, int y, void* out, Scratch&)
{
    std::memcpy(out, srcRow(p, y), static_cast<size_t>(p.src.width));
}

void decodeGray16(const Plan& p, int y, void* out, Scratch&)
{
    auto* o = static_cast<uint16_t*>(out);
    unpackRow(*p.sf, srcRow(p, y), p.src.width, o);
    expandTo16(o, p.src.width, p.sf->sampleBits);
}

// Grey of more than 8 bits for 8-bit targets: the top 8 bits straight away (what scaling to 16 bits and
// taking the top byte gives), without the 16-bit row in between.
VYN_ROW_KERNEL void topByte(const uint16_t* v, uint8_t* o, int w, int n)
{
    const int shift = n - 8;
    for (int x = 0; x < w; ++x)
        o[x] = static_cast<uint8_t>(v[x] >> shift);
}

void decodeGray8FromWide(const Plan& p, int y, void* out, Scratch& s)
{
    s.canon16.resize(static_cast<size_t>(p.src.width));
    unpackRow(*p.sf, srcRow(p, y), p.src.width, s.canon16.data());
    topByte(s.canon16.data(), static_cast<uint8_t*>(out), p.src.width, p.sf->sampleBits);
}

// Colour sources with 8-bit components; alpha is kept where the source has one, else opaque.
template <int Channels, bool Swap> VYN_ROW_KERNEL void decodeColor8(const Plan& p, int y, void* out, Scratch&)
{
    const uint8_t* s = srcRow(p, y);
    auto* o = static_cast<uint8_t*>(out);
    const int w = p.src.width; // a local: stores through o could alias p and would force reloads
    for (int x = 0; x < w; ++x) {
        const uint32_t c0 = s[x * Channels], c1 = s[x * Channels + 1], c2 = s[x * Channels + 2];
        const uint32_t a = Channels == 4 ? s[x * Channels + 3] : 255u;
        const uint32_t v = (Swap ? c2 : c0) | c1 << 8 | (Swap ? c0 : c2) << 16 | a << 24; // little-endian BGRa
        std::memcpy(o + 4 * x, &v, 4);
    }
}

void decodeBgra16(const Plan& p, int y, void* out, Scratch&)
{
    std::memcpy(out, srcRow(p, y), static_cast<size_t>(p.src.width) * 8);
}

inline uint8_t clamp8(int v)
{
    return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// Full-range BT.601 (the JPEG convention), 16-bit fixed point.
inline void yuvToBgra(int yv, int u, int v, uint8_t* o)
{
    u -= 128;
    v -= 128;
    o[0] = clamp8(yv + ((116130 * u + 32768) >> 16));
    o[1] = clamp8(yv - ((22554 * u + 46802 * v - 32768) >> 16));
    o[2] = clamp8(yv + ((91881 * v + 32768) >> 16));
    o[3] = 255;
}

// 4:2:2: YOff is where Y0 sits in the 4-byte pair (0 for YUYV, 1 for UYVY); U and V take the other two.
template <int YOff> VYN_ROW_KERNEL void decodeYuv422(const Plan& p, int y, void* out, Scratch&)
{
    const uint8_t* s = srcRow(p, y);
    auto* o = static_cast<uint8_t*>(out);
    const int w = p.src.width;
    constexpr int UOff = YOff == 0 ? 1 : 0;
    constexpr int VOff = UOff + 2;
    const int pairs = w / 2;
    for (int i = 0; i < pairs; ++i) {
        const uint8_t* q = s + 4 * i;
        const int u = q[UOff] - 128, v = q[VOff] - 128;
        const int db = (116130 * u + 32768) >> 16;
        const int dg = (22554 * u + 46802 * v - 32768) >> 16;
        const int dr = (91881 * v + 32768) >> 16;
        const int y0 = q[YOff], y1 = q[YOff + 2];
        uint8_t* d = o + 8 * i;
        d[0] = clamp8(y0 + db);
        d[1] = clamp8(y0 - dg);
        d[2] = clamp8(y0 + dr);
        d[3] = 255;
        d[4] = clamp8(y1 + db);
        d[5] = clamp8(y1 - dg);
        d[6] = clamp8(y1 + dr);
        d[7] = 255;
    }
    if (w & 1) {
        // A lone last pixel has no chroma of its own inside the row: it takes its left neighbour's.
        const uint8_t* q = s + 4 * pairs;
        const uint8_t* c = pairs > 0 ? q - 4 : nullptr;
        yuvToBgra(q[YOff], c ? c[UOff] : 128, c ? c[VOff] : 128, o + 8 * pairs);
    }
}

// 4:1:1 in six bytes for four pixels; the template gives the offsets of Y0..Y3, U and V.
template <int Y0, int Y1, int Y2, int Y3, int U, int V> void decodeYuv411(const Plan& p, int y, void* out, Scratch&)
{
    const uint8_t* s = srcRow(p, y);
    auto* o = static_cast<uint8_t*>(out);
    static constexpr int yo[4] = {Y0, Y1, Y2, Y3};
    const int w = p.src.width, full = w / 4 * 4;
    for (int x = 0; x < full; ++x) {
        const uint8_t* q = s + (x / 4) * 6;
        yuvToBgra(q[yo[x & 3]], q[U], q[V], o + 4 * x);
    }
    // A partial last group may lack its chroma bytes: it takes the previous group's.
    const uint8_t* c = full > 0 ? s + (full / 4 - 1) * 6 : nullptr;
    for (int x = full; x < w; ++x)
        yuvToBgra(s[(x / 4) * 6 + yo[x & 3]], c ? c[U] : 128, c ? c[V] : 128, o + 4 * x);
}

// Bilinear demosaicing. Each mosaic row is copied with one reflected sample beyond each end, and rows beyond
// the top and bottom are reflected too, so the borders use the same arithmetic as the inside and every
// output pixel is written. Reflection keeps the colour phase of the mosaic.
template <typename T> const T* mosaicRow(const Plan& p, int y, Scratch& s, std::vector<T> (&rows)[3])
{
    const int slot = y % 3;
    std::vector<T>& r = rows[slot];
    if (s.mosaicRow[slot] == y)
        return r.data() + 1;
    const int w = p.src.width;
    r.resize(static_cast<size_t>(w) + 2);
    T* d = r.data() + 1;
    if constexpr (sizeof(T) == 1) {
        std::memcpy(d, srcRow(p, y), static_cast<size_t>(w));
    } else {
        unpackRow(*p.sf, srcRow(p, y), w, d);
        expandTo16(d, w, p.sf->sampleBits);
    }
    d[-1] = w > 1 ? d[1] : d[0];
    d[w] = w > 1 ? d[w - 2] : d[0];
    s.mosaicRow[slot] = y;
    return d;
}

#if defined(__SSE2__)
// demosaicRow for 8-bit samples, 16 pixels at a time while a whole 16 fit (the same sums and roundings as the
// plain loop below, which finishes the row); returns the first column left to do. Sums of two round as the
// byte average does; sums of four go through 16-bit lanes, with the row's even columns in the low bytes.
template <bool RedRow, bool ChromaEven>
int demosaicRow8Sse2(const uint8_t* up, const uint8_t* cur, const uint8_t* dn, uint8_t* o, int w)
{
    const __m128i low = _mm_set1_epi16(0x00FF), two = _mm_set1_epi16(2), opaque = _mm_set1_epi8(-1);
    auto ld = [](const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
    // The chroma columns' samples as 16-bit lanes, and a byte vector's green columns likewise.
    auto chromaLanes = [&](__m128i v) { return ChromaEven ? _mm_and_si128(v, low) : _mm_srli_epi16(v, 8); };
    auto greenLanes = [&](__m128i v) { return ChromaEven ? _mm_srli_epi16(v, 8) : _mm_and_si128(v, low); };
    // Chroma-column values and green-column values (16-bit lanes) back into 16 bytes in column order.
    auto merge = [](__m128i chroma, __m128i green) {
        return ChromaEven ? _mm_or_si128(chroma, _mm_slli_epi16(green, 8))
                          : _mm_or_si128(green, _mm_slli_epi16(chroma, 8));
    };
    int x = 0;
    for (; x + 16 <= w; x += 16) {
        const __m128i c = ld(cur + x), cl = ld(cur + x - 1), cr = ld(cur + x + 1);
        const __m128i u = ld(up + x), ul = ld(up + x - 1), ur = ld(up + x + 1);
        const __m128i d = ld(dn + x), dl = ld(dn + x - 1), dr = ld(dn + x + 1);
        // Chroma columns: own sample, green from the four neighbours, the other chroma from the four diagonals.
        const __m128i own = chromaLanes(c);
        const __m128i cross = _mm_add_epi16(_mm_add_epi16(chromaLanes(cl), chromaLanes(cr)),
                                            _mm_add_epi16(chromaLanes(u), chromaLanes(d)));
        const __m128i diag = _mm_add_epi16(_mm_add_epi16(chromaLanes(ul), chromaLanes(ur)),
                                           _mm_add_epi16(chromaLanes(dl), chromaLanes(dr)));
        const __m128i greenAtChroma = _mm_srli_epi16(_mm_add_epi16(cross, two), 2);
        const __m128i otherAtChroma = _mm_srli_epi16(_mm_add_epi16(diag, two), 2);
        // Green columns: own green, the row's chroma from left and right, the other from above and below.
        const __m128i green = greenLanes(c);
        const __m128i ownAtGreen = greenLanes(_mm_avg_epu8(cl, cr));
        const __m128i otherAtGreen = greenLanes(_mm_avg_epu8(u, d));
        const __m128i ownRow = merge(own, ownAtGreen), otherRow = merge(otherAtChroma, otherAtGreen);
        const __m128i g = merge(greenAtChroma, green);
        const __m128i b = RedRow ? otherRow : ownRow, r = RedRow ? ownRow : otherRow;
        const __m128i bgLo = _mm_unpacklo_epi8(b, g), bgHi = _mm_unpackhi_epi8(b, g);
        const __m128i raLo = _mm_unpacklo_epi8(r, opaque), raHi = _mm_unpackhi_epi8(r, opaque);
        auto* out = reinterpret_cast<__m128i*>(o + 4 * x);
        _mm_storeu_si128(out, _mm_unpacklo_epi16(bgLo, raLo));
        _mm_storeu_si128(out + 1, _mm_unpackhi_epi16(bgLo, raLo));
        _mm_storeu_si128(out + 2, _mm_unpacklo_epi16(bgHi, raHi));
        _mm_storeu_si128(out + 3, _mm_unpackhi_epi16(bgHi, raHi));
    }
    return x;
}
#endif

// The pixels of one output row: ChromaEven says whether the row's red or blue sample sits at even x, RedRow
// whether that colour is red. C is the row's own chroma, O the other one (found on the rows above and below).
// l and r are the columns left and right of x (reflected at the row's ends).
template <typename T, bool RedRow, bool ChromaEven> struct BayerPixels {
    // 8-bit sums fit 16 bits, which lets the vectoriser use twice as many lanes.
    using A = std::conditional_t<sizeof(T) == 1, uint16_t, uint32_t>;
    // A pixel goes out as one little-endian word (B, G, R, opaque A): whole-word stores vectorise far
    // better than four interleaved component stores.
    using Word = std::conditional_t<sizeof(T) == 1, uint32_t, uint64_t>;
    static constexpr int bits = 8 * sizeof(T);
    static constexpr Word opaque = Word(static_cast<T>(~T(0))) << (3 * bits);

    static void store(T* o, int x, Word own, Word green, Word other)
    {
        const Word v = (RedRow ? other : own) | green << bits | (RedRow ? own : other) << (2 * bits) | opaque;
        std::memcpy(o + 4 * x, &v, sizeof v);
    }
    static void chroma(const T* up, const T* cur, const T* dn, T* o, int x, int l, int r)
    {
        store(o, x, cur[x], static_cast<T>((A(cur[l]) + cur[r] + up[x] + dn[x] + 2) >> 2),
              static_cast<T>((A(up[l]) + up[r] + dn[l] + dn[r] + 2) >> 2));
    }
    static void green(const T* up, const T* cur, const T* dn, T* o, int x, int l, int r)
    {
        store(o, x, static_cast<T>((A(cur[l]) + cur[r] + 1) >> 1), cur[x], static_cast<T>((A(up[x]) + dn[x] + 1) >> 1));
    }
};

// One output row from rows readable one sample beyond both ends. stream: the AVX2 part stores past the caches
// (o at the start of a cache line; the caller fences). ahead: the row that the next output row reads first,
// asked for on the way (nullptr: none).
template <typename T, bool RedRow, bool ChromaEven>
VYN_ROW_KERNEL void demosaicRow(const T* up, const T* cur, const T* dn, T* o, int w, bool stream, const T* ahead)
{
    using P = BayerPixels<T, RedRow, ChromaEven>;
    int x = 0;
#if defined(VYN_BAYER_AVX2)
    if (detail::haveAvx2())
        x = detail::demosaicRowAvx2<T>(RedRow, ChromaEven, stream, up, cur, dn, o, w, ahead);
#else
    (void)stream, (void)ahead;
#endif
#if defined(__SSE2__)
    if constexpr (sizeof(T) == 1)
        x += demosaicRow8Sse2<RedRow, ChromaEven>(up + x, cur + x, dn + x, o + 4 * x, w - x);
#endif
    for (; x + 1 < w; x += 2) {
        if constexpr (ChromaEven) {
            P::chroma(up, cur, dn, o, x, x - 1, x + 1);
            P::green(up, cur, dn, o, x + 1, x, x + 2);
        } else {
            P::green(up, cur, dn, o, x, x - 1, x + 1);
            P::chroma(up, cur, dn, o, x + 1, x, x + 2);
        }
    }
    if (x < w) {
        if constexpr (ChromaEven)
            P::chroma(up, cur, dn, o, x, x - 1, x + 1);
        else
            P::green(up, cur, dn, o, x, x - 1, x + 1);
    }
}

// Columns x0 to x1 - 1 of an output row from rows of exactly w samples: the columns at both ends, whose
// neighbour beyond the row is the reflected one (column -1 is column 1, column w is column w - 2).
template <typename T, bool RedRow, bool ChromaEven>
void demosaicColumns(const T* up, const T* cur, const T* dn, T* o, int w, int x0, int x1)
{
    using P = BayerPixels<T, RedRow, ChromaEven>;
    for (int x = x0; x < x1; ++x) {
        const int l = x > 0 ? x - 1 : std::min(1, w - 1), r = x < w - 1 ? x + 1 : std::max(w - 2, 0);
        if (((x & 1) == 0) == ChromaEven)
            P::chroma(up, cur, dn, o, x, l, r);
        else
            P::green(up, cur, dn, o, x, l, r);
    }
}

template <typename T> struct BayerRow {
    void (*row)(const T*, const T*, const T*, T*, int, bool, const T*);
    void (*columns)(const T*, const T*, const T*, T*, int, int, int);
};

template <typename T, bool RedRow, bool ChromaEven> BayerRow<T> bayerRowOf()
{
    return {demosaicRow<T, RedRow, ChromaEven>, demosaicColumns<T, RedRow, ChromaEven>};
}

inline void fenceStreamingStores()
{
#if defined(__SSE2__)
    _mm_sfence();
#endif
}

// Whether the mosaic's samples can be read straight from the source rows: whole 8-bit samples, or 16-bit samples
// using all 16 bits at even addresses (no unpacking, no scaling).
template <typename T> bool mosaicInPlace(const Plan& p)
{
    constexpr int bits = 8 * sizeof(T);
    if (p.sf->layout != L::Bayer || p.sf->bitsPerPixel != bits || p.sf->sampleBits != bits || p.src.width < 64)
        return false;
    return sizeof(T) == 1 || (reinterpret_cast<uintptr_t>(p.src.data) % 2 == 0 && p.src.pitch % 2 == 0);
}

// Whole-vector stores want 32-byte aligned output. Streaming ones want the start of a cache line: a line
// written partly with cached stores and partly past the caches is read from memory, then evicted half
// written, which cost more per row than streaming saved.
constexpr uintptr_t kVectorBytes = 32, kLineBytes = 64;

// The first column at or after `from` whose output starts at a multiple of `align` bytes and is even, so that a
// row kernel started there keeps the row's phase; -1 when no column of the row is both.
template <typename T> int alignedColumn(const T* o, int from, uintptr_t align)
{
    constexpr uintptr_t kPixel = 4 * sizeof(T);
    const uintptr_t at = reinterpret_cast<uintptr_t>(o);
    int x = static_cast<int>((align - at % align) % align / kPixel);
    if (at % kPixel != 0 || x % 2 != 0)
        return -1;
    while (x < from)
        x += static_cast<int>(align / kPixel);
    return x;
}

// One output row from the source rows themselves: the middle columns read the rows in place, and the columns at
// both ends, which need the reflected sample beyond the row, are computed with it. This spares the copy of every
// mosaic row, which at 16 bits cost a third of the conversion's time. A row whose pixels cannot reach an aligned
// column in the row's phase is stored as usual, never streamed. ahead: the source row that the next output row
// reads first.
template <typename T>
void demosaicInPlace(const BayerRow<T>& k, const T* const (&in)[3], const T* ahead, T* o, int w, bool stream)
{
    // The middle starts at an even column, so that it keeps the row's phase, with a column on its left, and where
    // its output is aligned when the row allows: whole-vector stores, and the streaming ones need it.
    const int aligned = alignedColumn(o, 2, stream ? kLineBytes : kVectorBytes);
    const int x0 = aligned >= 0 ? aligned : 2;
    stream = stream && aligned >= 0;
    const int middle = (w - 1 - x0) & ~1; // the middle reads one column beyond its end: at most column w - 1
    const int tail = x0 + middle;         // the last one or two columns
    k.columns(in[0], in[1], in[2], o, w, 0, x0);
    k.row(in[0] + x0, in[1] + x0, in[2] + x0, o + 4 * x0, middle, stream, ahead + x0);
    k.columns(in[0], in[1], in[2], o, w, tail, w);
}

template <typename T> void decodeBayer(const Plan& p, int y, void* out, Scratch& s)
{
    const int h = p.src.height;
    const int ya = y > 0 ? y - 1 : (h > 1 ? 1 : 0);
    const int yb = y < h - 1 ? y + 1 : (h > 1 ? h - 2 : 0);
    std::vector<T>(&rows)[3] = [&]() -> std::vector<T>(&)[3] {
        if constexpr (sizeof(T) == 1)
            return s.mosaic8;
        else
            return s.mosaic16;
    }();
    const bool inPlace = mosaicInPlace<T>(p);
    // Fetch the middle row last so that its slot is not reused by the neighbours (they differ mod 3).
    const T* up = inPlace ? reinterpret_cast<const T*>(srcRow(p, ya)) : mosaicRow<T>(p, ya, s, rows);
    const T* dn = inPlace ? reinterpret_cast<const T*>(srcRow(p, yb)) : mosaicRow<T>(p, yb, s, rows);
    const T* cur = inPlace ? reinterpret_cast<const T*>(srcRow(p, y)) : mosaicRow<T>(p, y, s, rows);

    // Phase of the top-left cell: which row parity holds red, and whether chroma is at even columns.
    bool redOnEvenRows = false, chromaEvenOnEvenRows = false;
    switch (p.sf->bayer) {
    case BayerOrder::RG:
        redOnEvenRows = true, chromaEvenOnEvenRows = true;
        break;
    case BayerOrder::GR:
        redOnEvenRows = true, chromaEvenOnEvenRows = false;
        break;
    case BayerOrder::GB:
        redOnEvenRows = false, chromaEvenOnEvenRows = false;
        break;
    default:
        redOnEvenRows = false, chromaEvenOnEvenRows = true;
        break; // BG
    }
    const bool even = (y & 1) == 0;
    const bool red = even == redOnEvenRows;
    const bool chromaEven = even ? chromaEvenOnEvenRows : !chromaEvenOnEvenRows;
    T* o = static_cast<T*>(out);
    const int w = p.src.width;
    const BayerRow<T> k = red ? (chromaEven ? bayerRowOf<T, true, true>() : bayerRowOf<T, true, false>())
                              : (chromaEven ? bayerRowOf<T, false, true>() : bayerRowOf<T, false, false>());
    // A canonical row is encoded at once: it must stay in the cache.
    const bool stream = p.streamStores && s.outIsDestination;
    const int aligned = stream && !inPlace ? alignedColumn(o, 0, kLineBytes) : -1;
    if (inPlace) {
        // The row below the next output row is new to the cache: it is asked for while this row is worked on,
        // since the hardware prefetcher follows a row but does not jump ahead to the next one.
        const T* ahead = reinterpret_cast<const T*>(srcRow(p, std::min(y + 2, h - 1)));
        demosaicInPlace<T>(k, {up, cur, dn}, ahead, o, w, stream);
    } else if (aligned >= 0 && aligned < w) {
        // The padded rows are readable one sample beyond both ends, wherever the row kernel starts.
        k.row(up, cur, dn, o, aligned, false, nullptr);
        k.row(up + aligned, cur + aligned, dn + aligned, o + 4 * aligned, w - aligned, true, nullptr);
    } else {
        k.row(up, cur, dn, o, w, false, nullptr);
    }
}

// ---------------------------------------------------------------------------------------------------------
// Encoders from the canonical rows

inline uint8_t luma8(uint32_t b, uint32_t g, uint32_t r)
{
    return static_cast<uint8_t>((29 * b + 150 * g + 77 * r + 128) >> 8);
}
inline uint16_t luma16(uint32_t b, uint32_t g, uint32_t r)
{
    return static_cast<uint16_t>((1868 * b + 9617 * g + 4899 * r + 8192) >> 14);
}

VYN_ROW_KERNEL void g8ToMono16(const void* in, uint8_t* o, int w)
{
    auto* s = static_cast<const uint8_t*>(in);
    for (int x = 0; x < w; ++x)
        st16(o + 2 * x, static_cast<uint16_t>(s[x] * 257));
}
VYN_ROW_KERNEL void g8ToBgr8(const void* in, uint8_t* o, int w)
{
    auto* s = static_cast<const uint8_t*>(in);
    for (int x = 0; x < w; ++x)
        o[3 * x] = o[3 * x + 1] = o[3 * x + 2] = s[x];
}
VYN_ROW_KERNEL void g8ToBgra8(const void* in, uint8_t* o, int w)
{
    auto* s = static_cast<const uint8_t*>(in);
    for (int x = 0; x < w; ++x) {
        const uint32_t v = s[x] * 0x00010101u | 0xFF000000u;
        std::memcpy(o + 4 * x, &v, 4);
    }
}
VYN_ROW_KERNEL void g8ToBgra16(const void* in, uint8_t* o, int w)
{
    auto* s = static_cast<const uint8_t*>(in);
    for (int x = 0; x < w; ++x) {
        const uint16_t v = static_cast<uint16_t>(s[x] * 257);
        st16(o + 8 * x, v);
        st16(o + 8 * x + 2, v);
        st16(o + 8 * x + 4, v);
        st16(o + 8 * x + 6, 0xFFFF);
    }
}
VYN_ROW_KERNEL void g16ToMono8(const void* in, uint8_t* o, int w)
{
    auto* s = static_cast<const uint16_t*>(in);
    for (int x = 0; x < w; ++x)
        o[x] = static_cast<uint8_t>(s[x] >> 8);
}
void g16ToMono16(const void* in, uint8_t* o, int w)
{
    std::memcpy(o, in, static_cast<size_t>(w) * 2);
}
VYN_ROW_KERNEL void g16ToBgr8(const void* in, uint8_t* o, int w)
{
    auto* s = static_cast<const uint16_t*>(in);
    for (int x = 0; x < w; ++x)
        o[3 * x] = o[3 * x + 1] = o[3 * x + 2] = static_cast<uint8_t>(s[x] >> 8);
}
VYN_ROW_KERNEL void g16ToBgra8(const void* in, uint8_t* o, int w)
{
    auto* s = static_cast<const uint16_t*>(in);
    for (int x = 0; x < w; ++x) {
        const uint32_t v = (s[x] >> 8) * 0x00010101u | 0xFF000000u;
        std::memcpy(o + 4 * x, &v, 4);
    }
}
VYN_ROW_KERNEL void g16ToBgra16(const void* in, uint8_t* o, int w)
{
    auto* s = static_cast<const uint16_t*>(in);
    for (int x = 0; x < w; ++x) {
        st16(o + 8 * x, s[x]);
        st16(o + 8 * x + 2, s[x]);
        st16(o + 8 * x + 4, s[x]);
        st16(o + 8 * x + 6, 0xFFFF);
    }
}
VYN_ROW_KERNEL void c8ToMono8(const void* in, uint8_t* o, int w)
{
    auto* s = static_cast<const uint8_t*>(in);
    for (int x = 0; x < w; ++x)
        o[x] = luma8(s[4 * x], s[4 * x + 1], s[4 * x + 2]);
}
VYN_ROW_KERNEL void c8ToMono16(const void* in, uint8_t* o, int w)
{
    auto* s = static_cast<const uint8_t*>(in);
    for (int x = 0; x < w; ++x)
        st16(o + 2 * x, static_cast<uint16_t>(luma8(s[4 * x], s[4 * x + 1], s[4 * x + 2]) * 257));
}
VYN_ROW_KERNEL void c8ToBgr8(const void* in, uint8_t* o, int w)
{
    auto* s = static_cast<const uint8_t*>(in);
    for (int x = 0; x < w; ++x) {
        o[3 * x] = s[4 * x];
        o[3 * x + 1] = s[4 * x + 1];
        o[3 * x + 2] = s[4 * x + 2];
    }
}
void c8ToBgra8(const void* in, uint8_t* o, int w)
{
    std::memcpy(o, in, static_cast<size_t>(w) * 4);
}
VYN_ROW_KERNEL void c8ToBgra16(const void* in, uint8_t* o, int w)
{
    auto* s = static_cast<const uint8_t*>(in);
    for (int x = 0; x < 4 * w; ++x)
        st16(o + 2 * x, static_cast<uint16_t>(s[x] * 257));
}
VYN_ROW_KERNEL void c16ToMono8(const void* in, uint8_t* o, int w)
{
    auto* s = static_cast<const uint16_t*>(in);
    for (int x = 0; x < w; ++x)
        o[x] = static_cast<uint8_t>(luma16(s[4 * x], s[4 * x + 1], s[4 * x + 2]) >> 8);
}
VYN_ROW_KERNEL void c16ToMono16(const void* in, uint8_t* o, int w)
{
    auto* s = static_cast<const uint16_t*>(in);
    for (int x = 0; x < w; ++x)
        st16(o + 2 * x, luma16(s[4 * x], s[4 * x + 1], s[4 * x + 2]));
}
VYN_ROW_KERNEL void c16ToBgr8(const void* in, uint8_t* o, int w)
{
    auto* s = static_cast<const uint16_t*>(in);
    for (int x = 0; x < w; ++x) {
        o[3 * x] = static_cast<uint8_t>(s[4 * x] >> 8);
        o[3 * x + 1] = static_cast<uint8_t>(s[4 * x + 1] >> 8);
        o[3 * x + 2] = static_cast<uint8_t>(s[4 * x + 2] >> 8);
    }
}
VYN_ROW_KERNEL void c16ToBgra8(const void* in, uint8_t* o, int w)
{
    auto* s = static_cast<const uint16_t*>(in);
    for (int x = 0; x < 4 * w; ++x)
        o[x] = static_cast<uint8_t>(s[x] >> 8);
}
void c16ToBgra16(const void* in, uint8_t* o, int w)
{
    std::memcpy(o, in, static_cast<size_t>(w) * 8);
}

// ---------------------------------------------------------------------------------------------------------
// Planning

enum class Target { Mono8, Mono16, Bgr8, Bgra8, Bgra16 };

bool targetOf(const PixelFormatInfo& f, Target& t)
{
    if (f.layout == L::Mono && f.bitsPerPixel == f.sampleBits && (f.code & 0x0000FF00u) != 0xFF00u) {
        t = f.bitsPerPixel == 8 ? Target::Mono8 : Target::Mono16;
        return true;
    }
    if (f.layout == L::BGR && f.sampleBits == 8) {
        t = Target::Bgr8;
        return true;
    }
    if (f.layout == L::BGRa) {
        t = f.sampleBits == 8 ? Target::Bgra8 : Target::Bgra16;
        return true;
    }
    return false;
}

bool decoderOf(const PixelFormatInfo& f, Canon& canon, DecodeFn& fn)
{
    switch (f.layout) {
    case L::Mono:
    case L::MonoP:
    case L::MonoPacked:
        if (f.bitsPerPixel == 8) {
            canon = Canon::Gray8, fn = decodeGray8;
        } else {
            canon = Canon::Gray16, fn = decodeGray16;
        }
        return true;
    case L::Bayer:
    case L::BayerP:
    case L::BayerPacked:
        if (f.bitsPerPixel == 8) {
            canon = Canon::Bgra8, fn = decodeBayer<uint8_t>;
        } else {
            canon = Canon::Bgra16, fn = decodeBayer<uint16_t>;
        }
        return true;
    case L::BGR:
        canon = Canon::Bgra8, fn = decodeColor8<3, false>;
        return true;
    case L::RGB:
        canon = Canon::Bgra8, fn = decodeColor8<3, true>;
        return true;
    case L::RGBa:
        canon = Canon::Bgra8, fn = decodeColor8<4, true>;
        return true;
    case L::BGRa:
        if (f.sampleBits == 8) {
            canon = Canon::Bgra8, fn = decodeColor8<4, false>;
        } else {
            canon = Canon::Bgra16, fn = decodeBgra16;
        }
        return true;
    case L::YUYV422:
        canon = Canon::Bgra8, fn = decodeYuv422<0>;
        return true;
    case L::UYVY422:
        canon = Canon::Bgra8, fn = decodeYuv422<1>;
        return true;
    case L::CbYYCrYY411:
        canon = Canon::Bgra8, fn = decodeYuv411<1, 2, 4, 5, 0, 3>;
        return true;
    case L::YYCbYYCr411:
        canon = Canon::Bgra8, fn = decodeYuv411<0, 1, 3, 4, 2, 5>;
        return true;
    case L::Other:
        return false;
    }
    return false;
}

EncodeFn encoderOf(Canon c, Target t)
{
    static constexpr EncodeFn table[4][5] = {
        {nullptr, g8ToMono16, g8ToBgr8, g8ToBgra8, g8ToBgra16},
        {g16ToMono8, nullptr, g16ToBgr8, g16ToBgra8, g16ToBgra16},
        {c8ToMono8, c8ToMono16, c8ToBgr8, nullptr, c8ToBgra16},
        {c16ToMono8, c16ToMono16, c16ToBgr8, c16ToBgra8, nullptr},
    };
    return table[static_cast<int>(c)][static_cast<int>(t)];
}

EncodeFn identityOf(Canon c)
{
    static constexpr EncodeFn table[4] = {
        [](const void* in, uint8_t* o, int w) { std::memcpy(o, in, static_cast<size_t>(w)); },
        g16ToMono16,
        c8ToBgra8,
        c16ToBgra16,
    };
    return table[static_cast<int>(c)];
}

void runRows(const Plan& p, int y0, int y1)
{
    Scratch s;
    const int w = p.src.width;
    const bool wide = p.canon == Canon::Gray16 || p.canon == Canon::Bgra16;
    const size_t samples = static_cast<size_t>(w) * ((p.canon == Canon::Bgra8 || p.canon == Canon::Bgra16) ? 4 : 1);
    for (int y = y0; y < y1; ++y) {
        uint8_t* d = p.dst.data + static_cast<size_t>(y) * p.dst.pitch;
        const bool direct = !p.encode && (!wide || reinterpret_cast<uintptr_t>(d) % alignof(uint16_t) == 0);
        // The canonical row is made only when needed: a direct conversion never uses it, and clearing one for
        // every band of a threaded frame was wasted time.
        if (!direct && wide && s.canon16.size() < samples)
            s.canon16.resize(samples);
        else if (!direct && !wide && s.canon8.size() < samples)
            s.canon8.resize(samples);
        void* out = direct ? static_cast<void*>(d) : (wide ? static_cast<void*>(s.canon16.data()) : s.canon8.data());
        s.outIsDestination = direct;
        p.decode(p, y, out, s);
        if (!direct)
            (p.encode ? p.encode : identityOf(p.canon))(out, d, w);
    }
}

void copyRows(const ImageView& src, const MutableImageView& dst, size_t rowBytes)
{
    for (int y = 0; y < src.height; ++y)
        std::memcpy(dst.data + static_cast<size_t>(y) * dst.pitch, src.data + static_cast<size_t>(y) * src.pitch,
                    rowBytes);
}

} // namespace

namespace detail {
namespace {

// The size of the largest cache, as the kernel describes the first processor's caches; 0 when it does not.
size_t lastLevelCacheBytes()
{
    size_t largest = 0;
    for (int index = 0; index < 8; ++index) {
        std::FILE* f = std::fopen(fmt::format("/sys/devices/system/cpu/cpu0/cache/index{}/size", index).c_str(), "r");
        if (!f)
            break;
        unsigned long long size = 0;
        char unit = 0;
        const int read = std::fscanf(f, "%llu%c", &size, &unit);
        std::fclose(f);
        if (read >= 1)
            largest = std::max<size_t>(largest, unit == 'M' ? size << 20 : unit == 'K' ? size << 10 : size);
    }
    return largest;
}

std::atomic<size_t>& streamingThreshold()
{
    // A frame whose output fits in half of the last-level cache stays there for whoever reads it next (the
    // display upload, the encoder); a larger one would only push out the source rows still to be read.
    static std::atomic<size_t> bytes{[] {
        const size_t cache = lastLevelCacheBytes();
        return cache ? cache / 2 : size_t(16) << 20;
    }()};
    return bytes;
}

} // namespace

size_t streamingStoresAbove()
{
    return streamingThreshold().load(std::memory_order_relaxed);
}

size_t setStreamingStoresAbove(size_t bytes)
{
    return streamingThreshold().exchange(bytes);
}

} // namespace detail

bool canConvert(uint32_t from, uint32_t to)
{
    const PixelFormatInfo* sf = findPixelFormat(from);
    const PixelFormatInfo* df = findPixelFormat(to);
    if (!sf || !df)
        return false;
    if (from == to)
        return true;
    Target t;
    Canon c;
    DecodeFn fn;
    return targetOf(*df, t) && decoderOf(*sf, c, fn);
}

bool convertImage(const ImageView& src, const MutableImageView& dst, std::string& error)
{
    const PixelFormatInfo* sf = findPixelFormat(src.pixelFormat);
    const PixelFormatInfo* df = findPixelFormat(dst.pixelFormat);
    if (!sf) {
        error = fmt::format("Unknown source pixel format 0x{:08X}", src.pixelFormat);
        return false;
    }
    if (!df) {
        error = fmt::format("Unknown destination pixel format 0x{:08X}", dst.pixelFormat);
        return false;
    }
    if (!canConvert(src.pixelFormat, dst.pixelFormat)) {
        error = fmt::format("Cannot convert {} to {}", sf->name, df->name);
        return false;
    }
    if (src.width != dst.width || src.height != dst.height) {
        error = fmt::format("Image sizes differ: {}x{} into {}x{}", src.width, src.height, dst.width, dst.height);
        return false;
    }
    if (src.width <= 0 || src.height <= 0) {
        error = fmt::format("Invalid image size {}x{}", src.width, src.height);
        return false;
    }
    if (!src.data || !dst.data) {
        error = "Image has no memory";
        return false;
    }
    const size_t srcRowBytes = minimumPitch(sf->code, src.width);
    const size_t dstRowBytes = minimumPitch(df->code, dst.width);
    if (src.pitch < srcRowBytes) {
        error = fmt::format("Source pitch {} is smaller than a row of {} {} pixels ({} bytes)", src.pitch, src.width,
                            sf->name, srcRowBytes);
        return false;
    }
    if (dst.pitch < dstRowBytes) {
        error = fmt::format("Destination pitch {} is smaller than a row of {} {} pixels ({} bytes)", dst.pitch,
                            dst.width, df->name, dstRowBytes);
        return false;
    }
    if (sf->code == df->code) {
        copyRows(src, dst, srcRowBytes);
        return true;
    }

    Plan p{src, dst, sf, df, Canon::Gray8, nullptr, nullptr};
    Target t = Target::Bgra8;
    targetOf(*df, t);
    decoderOf(*sf, p.canon, p.decode);
    if (p.canon == Canon::Gray16 && t != Target::Mono16 && t != Target::Bgra16) {
        p.canon = Canon::Gray8;
        p.decode = decodeGray8FromWide;
    }
    p.encode = encoderOf(p.canon, t);

    // Large frames go in bands of rows over every processor; each band computes its rows from the source alone,
    // so the result does not depend on the split. Nothing may leave a helper thread: a failed band (out of
    // memory) fails the call.
    const size_t pixels = static_cast<size_t>(src.width) * static_cast<size_t>(src.height);
    const unsigned bands = pixels >= (1u << 19) ? std::min(static_cast<unsigned>(src.height / 16) + 1,
                                                           rowbands::threads() * kBandsPerThread)
                                                : 1;
    // On one thread every output line stored through the caches passes between that one core's caches and the
    // shared last one, read first and written back later: above a quarter of the last-level cache that traffic
    // cost more than streaming the frame did (16-bit 1080p took 1.6 to 1.7 times as long). Several cores share it.
    const size_t streamAbove =
        std::min(bands, rowbands::threads()) > 1 ? detail::streamingStoresAbove() : detail::streamingStoresAbove() / 2;
    p.streamStores = (sf->layout == L::Bayer || sf->layout == L::BayerP || sf->layout == L::BayerPacked) &&
                     dstRowBytes * static_cast<size_t>(dst.height) > streamAbove;
    std::atomic<bool> failed{false};
    rowbands::run(static_cast<uint32_t>(src.height), bands, [&p, &failed](uint32_t y0, uint32_t y1) {
        try {
            runRows(p, static_cast<int>(y0), static_cast<int>(y1));
        } catch (...) {
            failed = true;
        }
        // Streaming stores are ordered by nothing else: one fence per band, before the band counts as done,
        // makes its rows visible to whoever reads the frame next. A fence per row waited for each row's last
        // lines to reach memory before the next row could start.
        if (p.streamStores)
            fenceStreamingStores();
    });
    if (failed) {
        error = fmt::format("Out of memory converting {} to {}", sf->name, df->name);
        return false;
    }
    return true;
}

} // namespace vynmedia
