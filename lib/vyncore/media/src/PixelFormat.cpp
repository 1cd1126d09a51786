/*
 * Describes camera pixel formats through one constant table that pairs each 32-bit code with its
 * name, storage size, layout, significant bits and Bayer order. Everything else reads that table:
 * a lookup by code, a sorted list of the codes, and a row-size calculation that goes through the
 * lookup. A new row is therefore picked up by all three without further changes. In each row the
 * bits per pixel equal bits 16 to 23 of the code, as in 0x010C0047 with 0x0C for 12, but nothing
 * here checks that the two agree.
 */
#include "vynmedia/PixelFormat.h"

#include <algorithm>
#include <array>

namespace vynmedia {
namespace {

using L = PixelLayout;
using B = BayerOrder;

// Codes with bit 31 set are this library's own: processed camera formats reusing a standard layout, and four
// multi-channel processed outputs that are stored and sized but not converted.
constexpr PixelFormatInfo kFormats[] = {
    {0x01080001, "Mono8", 8, false, L::Mono, 8, B::None},
    {0x01100003, "Mono10", 16, false, L::Mono, 10, B::None},
    {0x01100005, "Mono12", 16, false, L::Mono, 12, B::None},
    {0x01100025, "Mono14", 16, false, L::Mono, 14, B::None},
    {0x01100007, "Mono16", 16, false, L::Mono, 16, B::None},
    {0x010A0046, "Mono10p", 10, true, L::MonoP, 10, B::None},
    {0x010C0047, "Mono12p", 12, true, L::MonoP, 12, B::None},
    {0x010C0004, "Mono10Packed", 12, true, L::MonoPacked, 10, B::None},
    {0x010C0006, "Mono12Packed", 12, true, L::MonoPacked, 12, B::None},

    {0x01080008, "BayerGR8", 8, false, L::Bayer, 8, B::GR},
    {0x01080009, "BayerRG8", 8, false, L::Bayer, 8, B::RG},
    {0x0108000A, "BayerGB8", 8, false, L::Bayer, 8, B::GB},
    {0x0108000B, "BayerBG8", 8, false, L::Bayer, 8, B::BG},
    {0x0110000C, "BayerGR10", 16, false, L::Bayer, 10, B::GR},
    {0x0110000D, "BayerRG10", 16, false, L::Bayer, 10, B::RG},
    {0x0110000E, "BayerGB10", 16, false, L::Bayer, 10, B::GB},
    {0x0110000F, "BayerBG10", 16, false, L::Bayer, 10, B::BG},
    {0x01100010, "BayerGR12", 16, false, L::Bayer, 12, B::GR},
    {0x01100011, "BayerRG12", 16, false, L::Bayer, 12, B::RG},
    {0x01100012, "BayerGB12", 16, false, L::Bayer, 12, B::GB},
    {0x01100013, "BayerBG12", 16, false, L::Bayer, 12, B::BG},
    {0x0110002E, "BayerGR16", 16, false, L::Bayer, 16, B::GR},
    {0x0110002F, "BayerRG16", 16, false, L::Bayer, 16, B::RG},
    {0x01100030, "BayerGB16", 16, false, L::Bayer, 16, B::GB},
    {0x01100031, "BayerBG16", 16, false, L::Bayer, 16, B::BG},
    {0x010C0026, "BayerGR10Packed", 12, true, L::BayerPacked, 10, B::GR},
    {0x010C0027, "BayerRG10Packed", 12, true, L::BayerPacked, 10, B::RG},
    {0x010C0028, "BayerGB10Packed", 12, true, L::BayerPacked, 10, B::GB},
    {0x010C0029, "BayerBG10Packed", 12, true, L::BayerPacked, 10, B::BG},
    {0x010C002A, "BayerGR12Packed", 12, true, L::BayerPacked, 12, B::GR},
    {0x010C002B, "BayerRG12Packed", 12, true, L::BayerPacked, 12, B::RG},
    {0x010C002C, "BayerGB12Packed", 12, true, L::BayerPacked, 12, B::GB},
    {0x010C002D, "BayerBG12Packed", 12, true, L::BayerPacked, 12, B::BG},
    {0x010A0052, "BayerBG10p", 10, true, L::BayerP, 10, B::BG},
    {0x010A0054, "BayerGB10p", 10, true, L::BayerP, 10, B::GB},
    {0x010A0056, "BayerGR10p", 10, true, L::BayerP, 10, B::GR},
    {0x010A0058, "BayerRG10p", 10, true, L::BayerP, 10, B::RG},
    {0x010C0053, "BayerBG12p", 12, true, L::BayerP, 12, B::BG},
    {0x010C0055, "BayerGB12p", 12, true, L::BayerP, 12, B::GB},
    {0x010C0057, "BayerGR12p", 12, true, L::BayerP, 12, B::GR},
    {0x010C0059, "BayerRG12p", 12, true, L::BayerP, 12, B::RG},

    {0x02180014, "RGB8", 24, false, L::RGB, 8, B::None},
    {0x02180015, "BGR8", 24, false, L::BGR, 8, B::None},
    {0x02200016, "RGBa8", 32, false, L::RGBa, 8, B::None},
    {0x02200017, "BGRa8", 32, false, L::BGRa, 8, B::None},
    {0x02400051, "BGRa16", 64, false, L::BGRa, 16, B::None},
    {0x0210001F, "YUV422_8_UYVY", 16, false, L::UYVY422, 8, B::None},
    {0x02100032, "YUV422_8", 16, false, L::YUYV422, 8, B::None},
    {0x0210003B, "YCbCr422_8", 16, false, L::YUYV422, 8, B::None},
    {0x020C001E, "YUV411_8_UYYVYY", 12, false, L::CbYYCrYY411, 8, B::None},
    {0x020C003C, "YCbCr411_8_CbYYCrYY", 12, false, L::CbYYCrYY411, 8, B::None},
    {0x020C005A, "YCbCr411_8", 12, false, L::YYCbYYCr411, 8, B::None},

    {0x8108000A, "VynMono8", 8, false, L::Mono, 8, B::None},
    {0x810C000B, "VynMono12p", 12, true, L::MonoP, 12, B::None},
    {0x8110000C, "VynMono16", 16, false, L::Mono, 16, B::None},
    {0x8108000D, "VynBayerBG8", 8, false, L::Bayer, 8, B::BG},
    {0x810C000E, "VynBayerBG12p", 12, true, L::BayerP, 12, B::BG},
    {0x8110000F, "VynBayerGB16", 16, false, L::Bayer, 16, B::GB},
    {0x810C0010, "VynMono12Packed", 12, true, L::MonoPacked, 12, B::None},
    {0x810C0011, "VynBayerBG12Packed", 12, true, L::BayerPacked, 12, B::BG},
    {0x82200100, "VynProcessed32", 32, false, L::Other, 8, B::None},
    {0x82400101, "VynProcessed64a", 64, false, L::Other, 16, B::None},
    {0x82400102, "VynProcessed64b", 64, false, L::Other, 16, B::None},
    {0x82800103, "VynProcessed128", 128, false, L::Other, 32, B::None},
    // Raw frames of polarisation sensors; shown as grey.
    {0x8108FF01, "VynPolarized8", 8, false, L::Mono, 8, B::None},
    {0x810AFF01, "VynPolarized10p", 10, true, L::MonoP, 10, B::None},
    {0x810CFF01, "VynPolarized12p", 12, true, L::MonoP, 12, B::None},
    {0x8110FF01, "VynPolarized16", 16, false, L::Mono, 16, B::None},
};

} // namespace

// The result points into the constant table, so it stays valid for the life of the program and the
// caller must not free it.
const PixelFormatInfo* findPixelFormat(uint32_t code)
{
    // A linear scan, because rows are grouped by layout and not ordered by code: 0x010A0046 comes
    // after 0x01100007, so a binary search would miss entries.
    for (const auto& f : kFormats) {
        // The whole code has to match, bit 31 included: 0x0108000A is BayerGB8 while 0x8108000A is
        // VynMono8. If two rows ever shared a code, the earlier one would win.
        if (f.code == code)
            return &f;
    }
    // An unlisted code is an ordinary outcome, so callers have to test for null before using the
    // result.
    return nullptr;
}

// Being listed means a code can be looked up and sized, not that it can be converted, since the
// L::Other rows are included too.
const std::vector<uint32_t>& knownPixelFormats()
{
    // Built on the first call and kept for later ones; C++ guarantees that concurrent first calls
    // run the initialiser only once. Returning a reference is valid because the vector is static.
    static const std::vector<uint32_t> codes = [] {
        std::vector<uint32_t> v;
        for (const auto& f : kFormats)
            v.push_back(f.code);
        // Gives callers ascending order whatever the table's grouping. The values are unsigned, so
        // codes with bit 31 set come last.
        std::sort(v.begin(), v.end());
        return v;
    }();
    return codes;
}

// Smallest number of bytes that holds one row, with no alignment padding added. Mono10p at width 5
// needs 50 bits, and (50 + 7) / 8 gives 7 bytes; Mono10Packed is stored at 12 bits per pixel, so
// the same width needs 60 bits and 8 bytes.
size_t minimumPitch(uint32_t code, int width)
{
    const PixelFormatInfo* f = findPixelFormat(code);
    // Zero signals an unknown code or an empty row; any known format with a positive width yields
    // at least 1. The width test must come before the cast to size_t, which would turn a negative
    // width into a huge value.
    if (!f || width <= 0)
        return 0;
    // Whole bytes for the row's bits; a partial YUV macro-pixel at the end borrows its neighbour's chroma.
    return (static_cast<size_t>(width) * static_cast<size_t>(f->bitsPerPixel) + 7) / 8;
}

} // namespace vynmedia
