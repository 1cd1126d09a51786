#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vynmedia {

// How the samples of a format are laid out in memory; the converters pick their kernel from this.
enum class PixelLayout {
    Mono,        // one sample per pixel in 8 or 16 bits (samples of fewer than 16 bits sit in the low bits)
    MonoP,       // samples packed LSB first into one bit stream per row ("p" formats)
    MonoPacked,  // two samples in three bytes: bytes 0 and 2 hold the high bits, byte 1 the low bits of both
    Bayer,       // a Bayer mosaic stored like Mono
    BayerP,      // a Bayer mosaic stored like MonoP
    BayerPacked, // a Bayer mosaic stored like MonoPacked
    BGR,         // blue, green, red
    BGRa,        // blue, green, red, alpha
    RGB,         // red, green, blue
    RGBa,        // red, green, blue, alpha
    YUYV422,     // Y0 U Y1 V (YUV422_8, YCbCr422_8)
    UYVY422,     // U Y0 V Y1
    CbYYCrYY411, // Cb Y0 Y1 Cr Y2 Y3
    YYCbYYCr411, // Y0 Y1 Cb Y2 Y3 Cr
    Other,       // known and sized, but not converted
};

// First colour of the top-left 2x2 cell of a Bayer mosaic.
enum class BayerOrder { None, RG, GR, GB, BG };

struct PixelFormatInfo {
    uint32_t code;
    const char* name; // PFNC name, or our own name for the library codes with bit 31 set
    int bitsPerPixel; // bits one pixel takes in memory (packed formats: 10 or 12)
    bool packed;      // rows are bit streams (pitch from minimumPitch) rather than whole bytes per pixel
    PixelLayout layout;
    int sampleBits; // significant bits of one sample (8, 10, 12 or 16)
    BayerOrder bayer;
};

const PixelFormatInfo* findPixelFormat(uint32_t code); // nullptr when unknown
const std::vector<uint32_t>& knownPixelFormats();      // every code findPixelFormat answers, ascending
size_t minimumPitch(uint32_t code, int width);         // bytes of one row, packed widths rounded up; 0 if unknown

// Well-known codes, spelled once.
namespace pf {
constexpr uint32_t Mono8 = 0x01080001;
constexpr uint32_t Mono10 = 0x01100003;
constexpr uint32_t Mono12 = 0x01100005;
constexpr uint32_t Mono16 = 0x01100007;
constexpr uint32_t Mono10p = 0x010A0046;
constexpr uint32_t Mono12p = 0x010C0047;
constexpr uint32_t Mono10Packed = 0x010C0004;
constexpr uint32_t Mono12Packed = 0x010C0006;
constexpr uint32_t BayerGR8 = 0x01080008;
constexpr uint32_t BayerRG8 = 0x01080009;
constexpr uint32_t BayerGB8 = 0x0108000A;
constexpr uint32_t BayerBG8 = 0x0108000B;
constexpr uint32_t BayerRG16 = 0x0110002F;
constexpr uint32_t BGR8 = 0x02180015;
constexpr uint32_t BGRa8 = 0x02200017;
constexpr uint32_t BGRa16 = 0x02400051;
constexpr uint32_t RGB8 = 0x02180014;
constexpr uint32_t YUV422_8 = 0x02100032;
constexpr uint32_t YCbCr422_8 = 0x0210003B;
} // namespace pf

} // namespace vynmedia
