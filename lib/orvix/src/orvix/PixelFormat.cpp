/*
 * Maps pixel formats to names and Bayer phases, with is_bayer resting on bayer_phase so that one
 * switch lists the mosaics.
 */
#include "orvix/PixelFormat.h"

namespace orvix {

std::string pixel_format_name(PixelFormat format)
{
    static const char* const names[] = {"RGB24", "RGB32",  "RGB64",  "MONO8",  "RGGB8",  "GRBG8",  "GBRG8",
                                        "BGGR8", "MONO16", "RGGB16", "GRBG16", "GBRG16", "BGGR16", "YUV422"};
    // The names follow the enum's order from 1, so YUV422 (14) reads names[13]; a new name needs
    // both the table and this bound changed.
    if (format >= 1 && format <= 14)
        return names[format - 1];
    return {};
}

int bayer_phase(PixelFormat format)
{
    switch (format) {
    case RGGB8:
    case RGGB16:
    case RGGB12_PACKED:
    case RGGB12P:
    case RGGB10P:
        return 0;
    case GRBG8:
    case GRBG16:
    case GRBG12_PACKED:
    case GRBG12P:
    case GRBG10P:
        return 1;
    case GBRG8:
    case GBRG16:
    case GBRG12_PACKED:
    case GBRG12P:
    case GBRG10P:
        return 2;
    case BGGR8:
    case BGGR16:
    case BGGR12_PACKED:
    case BGGR12P:
    case BGGR10P:
        return 3;
    // Mono, RGB and YUV formats end here, and is_bayer takes the negative value as false.
    default:
        return -1;
    }
}

bool is_bayer(PixelFormat format)
{
    return bayer_phase(format) >= 0;
}

} // namespace orvix
