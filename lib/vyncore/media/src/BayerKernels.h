// Demosaicing rows in AVX2 (BayerAvx2.cpp) for x86-64 processors that have it; the callers finish each row with
// their own loop from the column returned.
#pragma once

#include <cstdint>

#if defined(__x86_64__) && defined(__GNUC__)
#define VYN_BAYER_AVX2 1

namespace vynmedia::detail {

// Whether the processor runs AVX2 (asked once).
inline bool haveAvx2()
{
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes;
}

// One output row of BGRa from the mosaic rows above, at and below (each readable one sample beyond both ends),
// for 8- or 16-bit samples (T is uint8_t or uint16_t, the two made in BayerAvx2.cpp); redRow: the row's chroma is
// red; chromaEven: the row's chroma sits at even columns; stream: store past the caches, o at the start of a
// cache line, so that every line streamed is written whole (the caller fences); ahead: a row of w samples asked
// into the cache meanwhile, or nullptr. Returns the first column left to do.
template <typename T>
int demosaicRowAvx2(bool redRow, bool chromaEven, bool stream, const T* up, const T* cur, const T* dn, T* o, int w,
                    const T* ahead);

} // namespace vynmedia::detail
#endif
