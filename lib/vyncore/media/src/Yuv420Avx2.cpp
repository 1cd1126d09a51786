// The BGRa8 conversion's luma and pixel-pair rows with AVX2, built with -mavx2 and called only where the processor
// has it. The same integer sums and roundings as the plain loops of Yuv420Converter.cpp, so the bytes are
// identical. With the plain loops alone, vectorised by the compiler (the channels gathered four bytes apart), a
// 1080p frame took 2.6 ms of a processor; with these 1.0 ms: a recording converts 30 a second on the processors its
// encoder needs (on two cores beside a busy loop the scheduler left it one). Intrinsics only, as in BayerAvx2.cpp.
#include "Yuv420Kernels.h"

#if defined(__x86_64__)
#include <immintrin.h>

namespace vynmedia::detail {
namespace {

inline __m256i load(const void* p)
{
    return _mm256_loadu_si256(static_cast<const __m256i*>(p));
}

// Four pixels' channels as 16-bit lanes, two pixels in each 128-bit half.
inline __m256i widen(const uint8_t* p)
{
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// The channel sums of four pixel pairs as 16-bit lanes (b g r a), two pairs in each 128-bit half.
inline __m256i pairSums(const uint8_t* p)
{
    const __m256i a = load(p), zero = _mm256_setzero_si256();
    const __m256i lo = _mm256_unpacklo_epi8(a, zero), hi = _mm256_unpackhi_epi8(a, zero);
    return _mm256_add_epi16(_mm256_unpacklo_epi64(lo, hi), _mm256_unpackhi_epi64(lo, hi));
}

// Each pixel's (or pair's) weighted sum from its b g r a lanes: madd gives b * kB + g * kG and r * kR, and the
// horizontal add of two such vectors puts items 0 1 4 5 | 2 3 6 7 of the eight in its halves.
inline __m256i weighted(__m256i first, __m256i second, __m256i factors)
{
    return _mm256_hadd_epi32(_mm256_madd_epi16(first, factors), _mm256_madd_epi16(second, factors));
}

} // namespace

int lumaRowAvx2(const uint8_t* in, uint8_t* out, int width)
{
    const __m256i factors = _mm256_setr_epi16(kBy, kGy, kRy, 0, kBy, kGy, kRy, 0, kBy, kGy, kRy, 0, kBy, kGy, kRy, 0);
    const __m256i bias = _mm256_set1_epi32(kLumaBias), round = _mm256_set1_epi32(32);
    // After the packs, pixel i of the 16 sits at byte order[i].
    const __m128i order = _mm_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        const uint8_t* p = in + 4 * x;
        __m256i low = weighted(widen(p), widen(p + 16), factors);       // pixels 0 1 4 5 | 2 3 6 7
        __m256i high = weighted(widen(p + 32), widen(p + 48), factors); // pixels 8 9 12 13 | 10 11 14 15
        low = _mm256_srai_epi32(_mm256_add_epi32(_mm256_srai_epi32(_mm256_add_epi32(low, bias), 9), round), 6);
        high = _mm256_srai_epi32(_mm256_add_epi32(_mm256_srai_epi32(_mm256_add_epi32(high, bias), 9), round), 6);
        const __m256i words = _mm256_packs_epi32(low, high); // 0 1 4 5 8 9 12 13 | 2 3 6 7 10 11 14 15
        const __m128i bytes = _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_shuffle_epi8(bytes, order));
    }
    return x;
}

int chromaPairsAvx2(const uint8_t* in, int32_t* u, int32_t* v, int pairs)
{
    const __m256i uFactors = _mm256_setr_epi16(kBu, kGu, kRu, 0, kBu, kGu, kRu, 0, kBu, kGu, kRu, 0, kBu, kGu, kRu, 0);
    const __m256i vFactors = _mm256_setr_epi16(kBv, kGv, kRv, 0, kBv, kGv, kRv, 0, kBv, kGv, kRv, 0, kBv, kGv, kRv, 0);
    const __m256i bias = _mm256_set1_epi32(kChromaBias);
    const __m256i order = _mm256_setr_epi32(0, 1, 4, 5, 2, 3, 6, 7);
    int x = 0;
    for (; x + 8 <= pairs; x += 8) {
        const __m256i first = pairSums(in + 8 * x), second = pairSums(in + 8 * x + 32);
        const __m256i us = _mm256_permutevar8x32_epi32(weighted(first, second, uFactors), order);
        const __m256i vs = _mm256_permutevar8x32_epi32(weighted(first, second, vFactors), order);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(u + x), _mm256_srai_epi32(_mm256_add_epi32(us, bias), 10));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(v + x), _mm256_srai_epi32(_mm256_add_epi32(vs, bias), 10));
    }
    return x;
}

} // namespace vynmedia::detail
#endif
