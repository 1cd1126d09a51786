#pragma once
#include <string>

namespace orvix {

// In-memory pixel layouts. Colour pixels are stored blue first. Values 15 to 31 are camera layouts that
// are kept exactly as delivered and decoded by the OpenGL image program. 0 means "no image".
enum PixelFormat : int {
    RGB24 = 1, // B, G, R
    RGB32 = 2, // B, G, R, A
    RGB64 = 3, // B, G, R, A as little-endian 16-bit words
    MONO8 = 4,
    RGGB8 = 5,
    GRBG8 = 6,
    GBRG8 = 7,
    BGGR8 = 8,
    MONO16 = 9,
    RGGB16 = 10,
    GRBG16 = 11,
    GBRG16 = 12,
    BGGR16 = 13,
    YUV422 = 14,
    MONO12_PACKED = 15,
    MONO12P = 16,
    MONO10P = 17,
    RGGB12_PACKED = 18,
    GRBG12_PACKED = 19,
    GBRG12_PACKED = 20,
    BGGR12_PACKED = 21,
    RGGB12P = 22,
    GRBG12P = 23,
    GBRG12P = 24,
    BGGR12P = 25,
    YCBCR411_CBYYCRYY = 26,
    YCBCR411 = 27,
    RGGB10P = 28,
    GRBG10P = 29,
    GBRG10P = 30,
    BGGR10P = 31,
};

// "RGB24" ... "YUV422" for 1 to 14, an empty string for every other value.
std::string pixel_format_name(PixelFormat format);

// Bayer mosaics of every bit depth (8, 16, 10p, 12p, 12Packed).
bool is_bayer(PixelFormat format);

// Position of the red pixel in the 2x2 Bayer cell: 0 = (0, 0) RG, 1 = (1, 0) GR, 2 = (0, 1) GB, 3 = (1, 1) BG;
// -1 for a format that is not a Bayer mosaic.
int bayer_phase(PixelFormat format);

} // namespace orvix
