// Bilinear demosaicing rows with AVX2, built with -mavx2 and called only where the processor has it (see
// BayerKernels.h). The same sums and roundings as the plain loops of Convert.cpp, so the results are identical
// to the last bit. This file uses intrinsics only: an inline function of a shared header compiled here could be
// picked for the whole program and run AVX2 instructions on a processor without them.
#include "BayerKernels.h"

#if defined(__x86_64__)
#include <immintrin.h>

namespace vynmedia::detail {
namespace {

inline __m256i load(const void* p)
{
    return _mm256_loadu_si256(static_cast<const __m256i*>(p));
}

// AVX2 unpacks work inside each 128-bit half: four vectors of whole pixels, each holding two runs of columns
// (a | c and b | d), go out in column order a, b, c, d: 128 bytes, two whole cache lines where o starts one.
// Streaming stores go past the caches.
template <bool Stream> inline void storeInOrder(void* out, __m256i ac, __m256i bd, __m256i ef, __m256i gh)
{
    auto* o = static_cast<__m256i*>(out);
    const auto put = [](__m256i* at, __m256i v) { Stream ? _mm256_stream_si256(at, v) : _mm256_storeu_si256(at, v); };
    put(o, _mm256_permute2x128_si256(ac, bd, 0x20));
    put(o + 1, _mm256_permute2x128_si256(ef, gh, 0x20));
    put(o + 2, _mm256_permute2x128_si256(ac, bd, 0x31));
    put(o + 3, _mm256_permute2x128_si256(ef, gh, 0x31));
}

// The lane operations of one sample size: 8-bit samples sum in 16-bit lanes (32 pixels a step), 16-bit samples in
// 32-bit lanes (16 pixels a step), with the row's even columns in the low half of each lane.
struct Lanes8 {
    using T = uint8_t;
    static constexpr int kBits = 8, kStep = 32;
    static __m256i set1(int v) { return _mm256_set1_epi16(static_cast<short>(v)); }
    static __m256i add(__m256i a, __m256i b) { return _mm256_add_epi16(a, b); }
    static __m256i shiftRight(__m256i a, int n) { return _mm256_srli_epi16(a, n); }
    static __m256i shiftLeft(__m256i a, int n) { return _mm256_slli_epi16(a, n); }
    static __m256i average(__m256i a, __m256i b) { return _mm256_avg_epu8(a, b); }
    static __m256i opaque() { return _mm256_set1_epi8(-1); }
    static __m256i unpackLo(__m256i a, __m256i b) { return _mm256_unpacklo_epi8(a, b); }
    static __m256i unpackHi(__m256i a, __m256i b) { return _mm256_unpackhi_epi8(a, b); }
    static __m256i unpackLo2(__m256i a, __m256i b) { return _mm256_unpacklo_epi16(a, b); }
    static __m256i unpackHi2(__m256i a, __m256i b) { return _mm256_unpackhi_epi16(a, b); }
};

struct Lanes16 {
    using T = uint16_t;
    static constexpr int kBits = 16, kStep = 16;
    static __m256i set1(int v) { return _mm256_set1_epi32(v); }
    static __m256i add(__m256i a, __m256i b) { return _mm256_add_epi32(a, b); }
    static __m256i shiftRight(__m256i a, int n) { return _mm256_srli_epi32(a, n); }
    static __m256i shiftLeft(__m256i a, int n) { return _mm256_slli_epi32(a, n); }
    static __m256i average(__m256i a, __m256i b) { return _mm256_avg_epu16(a, b); }
    static __m256i opaque() { return _mm256_set1_epi16(-1); }
    static __m256i unpackLo(__m256i a, __m256i b) { return _mm256_unpacklo_epi16(a, b); }
    static __m256i unpackHi(__m256i a, __m256i b) { return _mm256_unpackhi_epi16(a, b); }
    static __m256i unpackLo2(__m256i a, __m256i b) { return _mm256_unpacklo_epi32(a, b); }
    static __m256i unpackHi2(__m256i a, __m256i b) { return _mm256_unpackhi_epi32(a, b); }
};

// Sums of two round as the lane average does; sums of four go through the wider lanes. ahead: a row the caller
// reads next, asked for 32 bytes a step (nullptr: none).
template <typename L, bool RedRow, bool ChromaEven, bool Stream>
int row(const typename L::T* up, const typename L::T* cur, const typename L::T* dn, typename L::T* o, int w,
        const typename L::T* ahead)
{
    const __m256i low = L::set1((1 << L::kBits) - 1), two = L::set1(2), opaque = L::opaque();
    auto chromaLanes = [&](__m256i v) { return ChromaEven ? _mm256_and_si256(v, low) : L::shiftRight(v, L::kBits); };
    auto greenLanes = [&](__m256i v) { return ChromaEven ? L::shiftRight(v, L::kBits) : _mm256_and_si256(v, low); };
    auto merge = [](__m256i chroma, __m256i green) {
        return ChromaEven ? _mm256_or_si256(chroma, L::shiftLeft(green, L::kBits))
                          : _mm256_or_si256(green, L::shiftLeft(chroma, L::kBits));
    };
    int x = 0;
    for (; x + L::kStep <= w; x += L::kStep) {
        const __m256i c = load(cur + x), cl = load(cur + x - 1), cr = load(cur + x + 1);
        const __m256i u = load(up + x), ul = load(up + x - 1), ur = load(up + x + 1);
        const __m256i d = load(dn + x), dl = load(dn + x - 1), dr = load(dn + x + 1);
        if (ahead)
            _mm_prefetch(reinterpret_cast<const char*>(ahead + x), _MM_HINT_T0);
        // Chroma columns: own sample, green from the four neighbours, the other chroma from the four diagonals.
        const __m256i own = chromaLanes(c);
        const __m256i cross = L::add(L::add(chromaLanes(cl), chromaLanes(cr)), L::add(chromaLanes(u), chromaLanes(d)));
        const __m256i diag = L::add(L::add(chromaLanes(ul), chromaLanes(ur)), L::add(chromaLanes(dl), chromaLanes(dr)));
        const __m256i greenAtChroma = L::shiftRight(L::add(cross, two), 2);
        const __m256i otherAtChroma = L::shiftRight(L::add(diag, two), 2);
        // Green columns: own green, the row's chroma from left and right, the other from above and below.
        const __m256i green = greenLanes(c);
        const __m256i ownAtGreen = greenLanes(L::average(cl, cr));
        const __m256i otherAtGreen = greenLanes(L::average(u, d));
        const __m256i ownRow = merge(own, ownAtGreen), otherRow = merge(otherAtChroma, otherAtGreen);
        const __m256i g = merge(greenAtChroma, green);
        const __m256i b = RedRow ? otherRow : ownRow, r = RedRow ? ownRow : otherRow;
        const __m256i bgLo = L::unpackLo(b, g), bgHi = L::unpackHi(b, g);
        const __m256i raLo = L::unpackLo(r, opaque), raHi = L::unpackHi(r, opaque);
        storeInOrder<Stream>(o + 4 * x, L::unpackLo2(bgLo, raLo), L::unpackHi2(bgLo, raLo), L::unpackLo2(bgHi, raHi),
                             L::unpackHi2(bgHi, raHi));
    }
    return x;
}

template <typename L, bool Stream>
int rowOfPhase(bool redRow, bool chromaEven, const typename L::T* up, const typename L::T* cur, const typename L::T* dn,
               typename L::T* o, int w, const typename L::T* ahead)
{
    if (redRow)
        return chromaEven ? row<L, true, true, Stream>(up, cur, dn, o, w, ahead)
                          : row<L, true, false, Stream>(up, cur, dn, o, w, ahead);
    return chromaEven ? row<L, false, true, Stream>(up, cur, dn, o, w, ahead)
                      : row<L, false, false, Stream>(up, cur, dn, o, w, ahead);
}

template <typename T> struct LanesOf;
template <> struct LanesOf<uint8_t> {
    using type = Lanes8;
};
template <> struct LanesOf<uint16_t> {
    using type = Lanes16;
};

} // namespace

template <typename T>
int demosaicRowAvx2(bool redRow, bool chromaEven, bool stream, const T* up, const T* cur, const T* dn, T* o, int w,
                    const T* ahead)
{
    using L = typename LanesOf<T>::type;
    return stream ? rowOfPhase<L, true>(redRow, chromaEven, up, cur, dn, o, w, ahead)
                  : rowOfPhase<L, false>(redRow, chromaEven, up, cur, dn, o, w, ahead);
}

template int demosaicRowAvx2<uint8_t>(bool, bool, bool, const uint8_t*, const uint8_t*, const uint8_t*, uint8_t*, int,
                                      const uint8_t*);
template int demosaicRowAvx2<uint16_t>(bool, bool, bool, const uint16_t*, const uint16_t*, const uint16_t*, uint16_t*,
                                       int, const uint16_t*);

} // namespace vynmedia::detail

#endif
