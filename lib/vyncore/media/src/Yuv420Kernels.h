// The BGRa8 to YUV 4:2:0 conversion's factors, and its rows in AVX2 (Yuv420Avx2.cpp) for x86-64 processors that
// have it; the callers finish each row with their own loop from the pixel (or pair) returned.
#pragma once

#include <cstdint>

namespace vynmedia::detail {

// swscale's BT.601 limited-range factors, in units of 2^-15: luma, then blue and red difference. They are its
// own roundings of the factors (the blue difference's do not quite sum to zero), so that a frame converted here is
// the very frame its exactly rounded bilinear conversion makes.
constexpr int kRy = 8414, kGy = 16519, kBy = 3208;
constexpr int kRu = -4865, kGu = -9528, kBu = 14392;
constexpr int kRv = 14392, kGv = -12061, kBv = -2332;
// Luma in two roundings, as swscale's: first to 1/64 of a step (this bias, then >> 9), then to a step.
constexpr int kLumaBias = (32 << 14) + (1 << 8);
// Colour differences of a pixel pair in 1/64 of a step, 128 added (this bias, then >> 10).
constexpr int kChromaBias = (256 << 15) + (1 << 9);

#if defined(__x86_64__) && defined(__GNUC__)
#define VYN_YUV_AVX2 1
// Luma of a row of width BGRa pixels; returns the first pixel left to do.
int lumaRowAvx2(const uint8_t* in, uint8_t* out, int width);
// Colour differences of a row's pixel pairs, as chromaPairs; returns the first pair left to do.
int chromaPairsAvx2(const uint8_t* in, int32_t* u, int32_t* v, int pairs);
#endif

} // namespace vynmedia::detail
