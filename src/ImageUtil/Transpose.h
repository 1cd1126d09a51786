// Cache-friendly transposes for the quarter turns: dst row i, pixel j = src row j, pixel i. Internal to
// ImageUtil (and its tests); rotate_flip.h is the interface.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <tmmintrin.h>
#include <xmmintrin.h>
#endif

namespace ImageUtil::detail {

// While a block row of K source rows is read, the cache line at the same place in each of the next K rows is
// asked for: the hardware prefetcher follows a row, but not the jump of a whole stride to the rows below. Called
// for every block; asks once per 64 bytes of the rows (prefetches never fault, also past the frame).
template <int K, int Bytes> inline void prefetch_next_rows(const uint8_t* s, int64_t ss, int64_t i)
{
#if defined(__SSE2__)
    if (((i * Bytes) & 63) < K * Bytes) {
        for (int k = 0; k < K; ++k)
            _mm_prefetch(reinterpret_cast<const char*>(s + (K + k) * ss + i * Bytes), _MM_HINT_T0);
    }
#else
    (void)s, (void)ss, (void)i;
#endif
}

// One pixel of Bytes bytes. Four- and eight-byte pixels (RGB32, RGB64) come out opaque: their alpha is set.
template <int Bytes> inline void copy_pixel(uint8_t* d, const uint8_t* s)
{
    if constexpr (Bytes == 4) {
        uint32_t v;
        std::memcpy(&v, s, 4);
        v |= 0xFF000000u;
        std::memcpy(d, &v, 4);
    } else if constexpr (Bytes == 8) {
        uint64_t v;
        std::memcpy(&v, s, 8);
        v |= 0xFFFF000000000000ull;
        std::memcpy(d, &v, 8);
    } else {
        std::memcpy(d, s, Bytes);
    }
}

// A K x K block: dst (i, k) = src (k, i). The plain form, for any pixel size and processor.
template <int Bytes> struct BlockKernel {
    static constexpr int K = 4;
    static void block(const uint8_t* s, int64_t ss, uint8_t* d, int64_t ds)
    {
        for (int i = 0; i < K; ++i)
            for (int k = 0; k < K; ++k)
                copy_pixel<Bytes>(d + i * ds + k * Bytes, s + k * ss + i * Bytes);
    }
};

#if defined(__SSE2__)
inline __m128i load128(const uint8_t* p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline void store128(uint8_t* p, __m128i v)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}
inline __m128i load64(const uint8_t* p)
{
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}
inline void store64(uint8_t* p, __m128i v)
{
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
}

template <> struct BlockKernel<1> {
    static constexpr int K = 8;
    static void block(const uint8_t* s, int64_t ss, uint8_t* d, int64_t ds)
    {
        const __m128i a0 = _mm_unpacklo_epi8(load64(s), load64(s + ss));
        const __m128i a1 = _mm_unpacklo_epi8(load64(s + 2 * ss), load64(s + 3 * ss));
        const __m128i a2 = _mm_unpacklo_epi8(load64(s + 4 * ss), load64(s + 5 * ss));
        const __m128i a3 = _mm_unpacklo_epi8(load64(s + 6 * ss), load64(s + 7 * ss));
        const __m128i b0 = _mm_unpacklo_epi16(a0, a1), b1 = _mm_unpackhi_epi16(a0, a1);
        const __m128i b2 = _mm_unpacklo_epi16(a2, a3), b3 = _mm_unpackhi_epi16(a2, a3);
        const __m128i c[4] = {_mm_unpacklo_epi32(b0, b2), _mm_unpackhi_epi32(b0, b2), _mm_unpacklo_epi32(b1, b3),
                              _mm_unpackhi_epi32(b1, b3)};
        for (int i = 0; i < 4; ++i) {
            store64(d + 2 * i * ds, c[i]);
            store64(d + (2 * i + 1) * ds, _mm_unpackhi_epi64(c[i], c[i]));
        }
    }
};

template <> struct BlockKernel<2> {
    static constexpr int K = 8;
    static void block(const uint8_t* s, int64_t ss, uint8_t* d, int64_t ds)
    {
        __m128i r[8];
        for (int k = 0; k < 8; ++k)
            r[k] = load128(s + k * ss);
        const __m128i a0 = _mm_unpacklo_epi16(r[0], r[1]), a1 = _mm_unpackhi_epi16(r[0], r[1]);
        const __m128i a2 = _mm_unpacklo_epi16(r[2], r[3]), a3 = _mm_unpackhi_epi16(r[2], r[3]);
        const __m128i a4 = _mm_unpacklo_epi16(r[4], r[5]), a5 = _mm_unpackhi_epi16(r[4], r[5]);
        const __m128i a6 = _mm_unpacklo_epi16(r[6], r[7]), a7 = _mm_unpackhi_epi16(r[6], r[7]);
        const __m128i b[8] = {_mm_unpacklo_epi32(a0, a2), _mm_unpackhi_epi32(a0, a2), _mm_unpacklo_epi32(a1, a3),
                              _mm_unpackhi_epi32(a1, a3), _mm_unpacklo_epi32(a4, a6), _mm_unpackhi_epi32(a4, a6),
                              _mm_unpacklo_epi32(a5, a7), _mm_unpackhi_epi32(a5, a7)};
        for (int i = 0; i < 4; ++i) {
            store128(d + 2 * i * ds, _mm_unpacklo_epi64(b[i], b[i + 4]));
            store128(d + (2 * i + 1) * ds, _mm_unpackhi_epi64(b[i], b[i + 4]));
        }
    }
};

template <> struct BlockKernel<4> {
    static constexpr int K = 4;
    static void block(const uint8_t* s, int64_t ss, uint8_t* d, int64_t ds)
    {
        const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
        const __m128i r0 = load128(s), r1 = load128(s + ss), r2 = load128(s + 2 * ss), r3 = load128(s + 3 * ss);
        const __m128i t0 = _mm_unpacklo_epi32(r0, r1), t1 = _mm_unpacklo_epi32(r2, r3);
        const __m128i t2 = _mm_unpackhi_epi32(r0, r1), t3 = _mm_unpackhi_epi32(r2, r3);
        store128(d, _mm_or_si128(_mm_unpacklo_epi64(t0, t1), alpha));
        store128(d + ds, _mm_or_si128(_mm_unpackhi_epi64(t0, t1), alpha));
        store128(d + 2 * ds, _mm_or_si128(_mm_unpacklo_epi64(t2, t3), alpha));
        store128(d + 3 * ds, _mm_or_si128(_mm_unpackhi_epi64(t2, t3), alpha));
    }
};

template <> struct BlockKernel<8> {
    static constexpr int K = 2;
    static void block(const uint8_t* s, int64_t ss, uint8_t* d, int64_t ds)
    {
        const __m128i alpha = _mm_set1_epi64x(static_cast<long long>(0xFFFF000000000000ull));
        const __m128i r0 = load128(s), r1 = load128(s + ss);
        store128(d, _mm_or_si128(_mm_unpacklo_epi64(r0, r1), alpha));
        store128(d + ds, _mm_or_si128(_mm_unpackhi_epi64(r0, r1), alpha));
    }
};
#endif

#if defined(__SSE2__) && defined(__GNUC__)
#define IMAGEUTIL_TRANSPOSE_SSSE3 1
// Three-byte pixels need a byte shuffle, which SSE2 lacks: this path is built for SSSE3 and picked at run time
// (every x86-64 processor of the last fifteen years has it).
#define IMAGEUTIL_SSSE3 __attribute__((target("ssse3")))

// A 4 x 4 block of three-byte pixels: each source row's four pixels are spread to 32-bit lanes, transposed as
// words and packed back. WideLoad reads 16 bytes per row (4 past the block) and WideStore writes 16 per output
// row (4 past the block, into the next block's columns, which are written later); the callers allow them only
// where those bytes lie inside the rows being turned.
template <bool Wide> IMAGEUTIL_SSSE3 inline __m128i load_rgb24_row(const uint8_t* p)
{
    __m128i v;
    if constexpr (Wide) {
        v = load128(p);
    } else {
        uint32_t tail;
        std::memcpy(&tail, p + 8, 4);
        v = _mm_unpacklo_epi64(load64(p), _mm_cvtsi32_si128(static_cast<int>(tail)));
    }
    return _mm_shuffle_epi8(v, _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1));
}

template <bool Wide> IMAGEUTIL_SSSE3 inline void store_rgb24_row(uint8_t* p, __m128i v)
{
    v = _mm_shuffle_epi8(v, _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1));
    if constexpr (Wide) {
        store128(p, v);
    } else {
        store64(p, v);
        const auto tail = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(v, 8)));
        std::memcpy(p + 8, &tail, 4);
    }
}

template <bool WideLoad, bool WideStore>
IMAGEUTIL_SSSE3 inline void block_rgb24(const uint8_t* s, int64_t ss, uint8_t* d, int64_t ds)
{
    const __m128i r0 = load_rgb24_row<WideLoad>(s), r1 = load_rgb24_row<WideLoad>(s + ss);
    const __m128i r2 = load_rgb24_row<WideLoad>(s + 2 * ss), r3 = load_rgb24_row<WideLoad>(s + 3 * ss);
    const __m128i t0 = _mm_unpacklo_epi32(r0, r1), t1 = _mm_unpacklo_epi32(r2, r3);
    const __m128i t2 = _mm_unpackhi_epi32(r0, r1), t3 = _mm_unpackhi_epi32(r2, r3);
    store_rgb24_row<WideStore>(d, _mm_unpacklo_epi64(t0, t1));
    store_rgb24_row<WideStore>(d + ds, _mm_unpackhi_epi64(t0, t1));
    store_rgb24_row<WideStore>(d + 2 * ds, _mm_unpacklo_epi64(t2, t3));
    store_rgb24_row<WideStore>(d + 3 * ds, _mm_unpackhi_epi64(t2, t3));
}

// transpose_strip for three-byte pixels with the kernel above; same blocks and edges as the plain form.
IMAGEUTIL_SSSE3 inline void transpose_strip_rgb24(const uint8_t* src, int64_t ss, uint8_t* dst, int64_t ds,
                                                  int64_t cols, int64_t n)
{
    constexpr int K = 4;
    const int64_t nK = n / K * K, colsK = cols / K * K;
    // 16 bytes from pixel i stay inside pixels [0, n) when i + 6 <= n; likewise for output columns.
    const int64_t wideRows = std::max<int64_t>(0, std::min(nK, (n - 6 + K) / K * K));
    for (int64_t j = 0; j < colsK; j += K) {
        const uint8_t* s = src + j * ss;
        uint8_t* d = dst + j * 3;
        int64_t i = 0;
        if (j + 6 <= cols) {
            for (; i < wideRows; i += K) {
                prefetch_next_rows<K, 3>(s, ss, i);
                block_rgb24<true, true>(s + i * 3, ss, d + i * ds, ds);
            }
            for (; i < nK; i += K)
                block_rgb24<false, true>(s + i * 3, ss, d + i * ds, ds);
        } else {
            for (; i < wideRows; i += K) {
                prefetch_next_rows<K, 3>(s, ss, i);
                block_rgb24<true, false>(s + i * 3, ss, d + i * ds, ds);
            }
            for (; i < nK; i += K)
                block_rgb24<false, false>(s + i * 3, ss, d + i * ds, ds);
        }
        for (i = nK; i < n; ++i)
            for (int k = 0; k < K; ++k)
                copy_pixel<3>(d + i * ds + k * 3, s + k * ss + i * 3);
    }
    for (int64_t j = colsK; j < cols; ++j)
        for (int64_t i = 0; i < n; ++i)
            copy_pixel<3>(dst + i * ds + j * 3, src + j * ss + i * 3);
}

inline bool has_ssse3()
{
    static const bool yes = __builtin_cpu_supports("ssse3");
    return yes;
}
#endif

// Output rows [0, n) of a strip: src pixel i of row j is at src + j * ss + i * Bytes, dst row i at dst + i * ds.
// The strip is one or two cache lines of the source wide, so each source line read is used up at once while
// the strip's output rows fill from left to right.
template <int Bytes>
void transpose_strip(const uint8_t* src, int64_t ss, uint8_t* dst, int64_t ds, int64_t cols, int64_t n)
{
#if defined(IMAGEUTIL_TRANSPOSE_SSSE3)
    if constexpr (Bytes == 3) {
        if (has_ssse3())
            return transpose_strip_rgb24(src, ss, dst, ds, cols, n);
    }
#endif
    using Kernel = BlockKernel<Bytes>;
    constexpr int K = Kernel::K;
    const int64_t nK = n / K * K, colsK = cols / K * K;
    for (int64_t j = 0; j < colsK; j += K) {
        const uint8_t* s = src + j * ss;
        uint8_t* d = dst + j * Bytes;
        for (int64_t i = 0; i < nK; i += K) {
            prefetch_next_rows<K, Bytes>(s, ss, i);
            Kernel::block(s + i * Bytes, ss, d + i * ds, ds);
        }
        for (int64_t i = nK; i < n; ++i)
            for (int k = 0; k < K; ++k)
                copy_pixel<Bytes>(d + i * ds + k * Bytes, s + k * ss + i * Bytes);
    }
    for (int64_t j = colsK; j < cols; ++j)
        for (int64_t i = 0; i < n; ++i)
            copy_pixel<Bytes>(dst + i * ds + j * Bytes, src + j * ss + i * Bytes);
}

// Output rows of one strip, a whole number of blocks: 512 bytes of each source row (1024 for two- and three-byte
// pixels, whose blocks fill fewer output bytes per source line), and 2048 for four-byte pixels, whose strips of
// 512 output rows keep the source rows' walk long enough for the prefetcher while the strip's half-written
// output lines (one per row) still fit the first-level caches. Narrower strips leave the prefetcher too little
// to fetch per row; much wider ones keep too many output lines half written.
template <int Bytes>
constexpr int64_t kStripRows = (Bytes == 4                 ? 2048
                                : Bytes == 2 || Bytes == 3 ? 1024
                                                           : 512) /
                               Bytes / BlockKernel<Bytes>::K* BlockKernel<Bytes>::K;

// Output columns per tile: tiles of a strip split a frame finely enough for every thread, and one thread's run
// of tiles walks a strip left to right as a whole strip would.
constexpr int64_t kTileColumns = 256;

// Tiles [t0, t1) of output rows [0, rows) and columns [0, cols): dst (i, j) = src (j, i). Strides may be negative.
// Tile t of the frame: strip t / tiles-per-strip, columns of part t % tiles-per-strip.
template <int Bytes>
void transpose_tiles(const uint8_t* src, int64_t ss, uint8_t* dst, int64_t ds, int64_t cols, int64_t rows, int64_t t0,
                     int64_t t1)
{
    const int64_t perStrip = (cols + kTileColumns - 1) / kTileColumns;
    for (int64_t t = t0; t < t1; ++t) {
        const int64_t i = t / perStrip * kStripRows<Bytes>, j = t % perStrip * kTileColumns;
        transpose_strip<Bytes>(src + i * Bytes + j * ss, ss, dst + i * ds + j * Bytes, ds,
                               std::min(kTileColumns, cols - j), std::min(kStripRows<Bytes>, rows - i));
    }
}

// Tiles of a frame of that size.
template <int Bytes> int64_t tile_count(int64_t cols, int64_t rows)
{
    return (rows + kStripRows<Bytes> - 1) / kStripRows<Bytes> * ((cols + kTileColumns - 1) / kTileColumns);
}

} // namespace ImageUtil::detail
