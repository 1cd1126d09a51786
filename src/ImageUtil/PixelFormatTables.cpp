/*
 * Translates between the camera library's pixel-format codes, the internal image types and the
 * plain formats that frames are converted into. Two constant maps hold the knowledge, and the
 * functions are lookups in them with a fallback for unknown codes. Both maps are keyed by the code
 * as a signed number, so lookups pass through code() first, and results that are codes are cast
 * back. The maps are filled during static initialisation, so static initialisers in other source
 * files must not rely on them.
 */
#include "ImageUtil/PixelFormatTables.h"

#include <algorithm>

#include <vyncore.h>

#include <spdlog/spdlog.h>

namespace ImageUtil {
namespace {
// Keeps the 32 bits and changes only their reading: 0x80000001 becomes -2147483647, and casting
// back to uint32_t restores it.
constexpr int32_t code(uint32_t c)
{
    return static_cast<int32_t>(c);
}
} // namespace

// Several codes may share one type, for example both 4:2:2 formats have type 14, so the way back
// in to_vyn_pixel_format has to choose one. Type 0 marks codes without an internal type. Each type
// from 1 to 31 occurs at least once; keep it so, or that type can no longer be handed back.
const std::map<int32_t, int32_t> image_type_map = {
    {code(0), 0},
    {code(VYN_PIXELFORMAT_MONO8), 4},
    {code(VYN_PIXELFORMAT_MONO10P), 17},
    {code(VYN_PIXELFORMAT_MONO12P), 16},
    {code(VYN_PIXELFORMAT_MONO12_PACKED), 15},
    {code(VYN_PIXELFORMAT_MONO16), 9},
    {code(VYN_PIXELFORMAT_BAYER_RG8), 5},
    {code(VYN_PIXELFORMAT_BAYER_GR8), 6},
    {code(VYN_PIXELFORMAT_BAYER_GB8), 7},
    {code(VYN_PIXELFORMAT_BAYER_BG8), 8},
    {code(VYN_PIXELFORMAT_BAYER_RG16), 10},
    {code(VYN_PIXELFORMAT_BAYER_GR16), 11},
    {code(VYN_PIXELFORMAT_BAYER_GB16), 12},
    {code(VYN_PIXELFORMAT_BAYER_BG16), 13},
    {code(VYN_PIXELFORMAT_BAYER_RG12_PACKED), 18},
    {code(VYN_PIXELFORMAT_BAYER_GR12_PACKED), 19},
    {code(VYN_PIXELFORMAT_BAYER_GB12_PACKED), 20},
    {code(VYN_PIXELFORMAT_BAYER_BG12_PACKED), 21},
    {code(VYN_PIXELFORMAT_BAYER_RG12P), 22},
    {code(VYN_PIXELFORMAT_BAYER_GR12P), 23},
    {code(VYN_PIXELFORMAT_BAYER_GB12P), 24},
    {code(VYN_PIXELFORMAT_BAYER_BG12P), 25},
    {code(VYN_PIXELFORMAT_BAYER_RG10P), 28},
    {code(VYN_PIXELFORMAT_BAYER_GR10P), 29},
    {code(VYN_PIXELFORMAT_BAYER_GB10P), 30},
    {code(VYN_PIXELFORMAT_BAYER_BG10P), 31},
    {code(VYN_PIXELFORMAT_BGR8), 1},
    {code(VYN_PIXELFORMAT_BGRA8), 2},
    {code(VYN_PIXELFORMAT_BGRA16), 3},
    {code(VYN_PIXELFORMAT_YUV422_8), 14},
    {code(VYN_PIXELFORMAT_YCBCR422_8), 14},
    {code(VYN_PIXELFORMAT_YCBCR411_8_CBYYCRYY), 26},
    {code(VYN_PIXELFORMAT_YCBCR411_8), 27},
    {code(VYN_PIXELFORMAT_LIB_MONO8), 4},
    {code(VYN_PIXELFORMAT_LIB_MONO12P), 16},
    {code(VYN_PIXELFORMAT_LIB_MONO16), 9},
    {code(VYN_PIXELFORMAT_LIB_BAYER_BG8), 8},
    {code(VYN_PIXELFORMAT_LIB_BAYER_BG12P), 25},
    {code(VYN_PIXELFORMAT_LIB_BAYER_GB16), 12},
    {code(VYN_PIXELFORMAT_LIB_MONO12_PACKED), 15},
    {code(VYN_PIXELFORMAT_LIB_BAYER_BG12_PACKED), 21},
    {code(VYN_PIXELFORMAT_LIB_PROCESSED32), 0},
    {code(VYN_PIXELFORMAT_LIB_PROCESSED64A), 0},
    {code(VYN_PIXELFORMAT_LIB_PROCESSED64B), 0},
    {code(VYN_PIXELFORMAT_LIB_PROCESSED128), 0},
    {code(VYN_PIXELFORMAT_LIB_POLARIZED8), 0},
    {code(VYN_PIXELFORMAT_LIB_POLARIZED10P), 0},
    {code(VYN_PIXELFORMAT_LIB_POLARIZED12P), 0},
    {code(VYN_PIXELFORMAT_LIB_POLARIZED16), 0},
    {code(VYN_PIXELFORMAT_INVALID), 0},
};

// Plain formats map to themselves. Packed mono goes to Mono16, 8-bit Bayer and the YUV formats to
// BGRa8, and deeper Bayer to BGRa16, so no target has fewer bits per channel than its source. The
// polarized codes have a target here although their image type is 0, so type 0 alone does not mean
// that a frame cannot be converted.
const std::map<int32_t, int32_t> sink_format_map = {
    {code(0), 0},
    {code(VYN_PIXELFORMAT_MONO8), code(VYN_PIXELFORMAT_MONO8)},
    {code(VYN_PIXELFORMAT_MONO10P), code(VYN_PIXELFORMAT_MONO16)},
    {code(VYN_PIXELFORMAT_MONO12P), code(VYN_PIXELFORMAT_MONO16)},
    {code(VYN_PIXELFORMAT_MONO12_PACKED), code(VYN_PIXELFORMAT_MONO16)},
    {code(VYN_PIXELFORMAT_MONO16), code(VYN_PIXELFORMAT_MONO16)},
    {code(VYN_PIXELFORMAT_BAYER_RG8), code(VYN_PIXELFORMAT_BGRA8)},
    {code(VYN_PIXELFORMAT_BAYER_GR8), code(VYN_PIXELFORMAT_BGRA8)},
    {code(VYN_PIXELFORMAT_BAYER_GB8), code(VYN_PIXELFORMAT_BGRA8)},
    {code(VYN_PIXELFORMAT_BAYER_BG8), code(VYN_PIXELFORMAT_BGRA8)},
    {code(VYN_PIXELFORMAT_BAYER_RG10P), code(VYN_PIXELFORMAT_BGRA16)},
    {code(VYN_PIXELFORMAT_BAYER_RG12P), code(VYN_PIXELFORMAT_BGRA16)},
    {code(VYN_PIXELFORMAT_BAYER_RG12_PACKED), code(VYN_PIXELFORMAT_BGRA16)},
    {code(VYN_PIXELFORMAT_BAYER_RG16), code(VYN_PIXELFORMAT_BGRA16)},
    {code(VYN_PIXELFORMAT_BAYER_GR10P), code(VYN_PIXELFORMAT_BGRA16)},
    {code(VYN_PIXELFORMAT_BAYER_GR12P), code(VYN_PIXELFORMAT_BGRA16)},
    {code(VYN_PIXELFORMAT_BAYER_GR12_PACKED), code(VYN_PIXELFORMAT_BGRA16)},
    {code(VYN_PIXELFORMAT_BAYER_GR16), code(VYN_PIXELFORMAT_BGRA16)},
    {code(VYN_PIXELFORMAT_BAYER_GB10P), code(VYN_PIXELFORMAT_BGRA16)},
    {code(VYN_PIXELFORMAT_BAYER_GB12P), code(VYN_PIXELFORMAT_BGRA16)},
    {code(VYN_PIXELFORMAT_BAYER_GB12_PACKED), code(VYN_PIXELFORMAT_BGRA16)},
    {code(VYN_PIXELFORMAT_BAYER_GB16), code(VYN_PIXELFORMAT_BGRA16)},
    {code(VYN_PIXELFORMAT_BAYER_BG10P), code(VYN_PIXELFORMAT_BGRA16)},
    {code(VYN_PIXELFORMAT_BAYER_BG12P), code(VYN_PIXELFORMAT_BGRA16)},
    {code(VYN_PIXELFORMAT_BAYER_BG12_PACKED), code(VYN_PIXELFORMAT_BGRA16)},
    {code(VYN_PIXELFORMAT_BAYER_BG16), code(VYN_PIXELFORMAT_BGRA16)},
    {code(VYN_PIXELFORMAT_BGR8), code(VYN_PIXELFORMAT_BGR8)},
    {code(VYN_PIXELFORMAT_BGRA8), code(VYN_PIXELFORMAT_BGRA8)},
    {code(VYN_PIXELFORMAT_BGRA16), code(VYN_PIXELFORMAT_BGRA16)},
    {code(VYN_PIXELFORMAT_YUV422_8), code(VYN_PIXELFORMAT_BGRA8)},
    {code(VYN_PIXELFORMAT_YCBCR422_8), code(VYN_PIXELFORMAT_BGRA8)},
    {code(VYN_PIXELFORMAT_YCBCR411_8_CBYYCRYY), code(VYN_PIXELFORMAT_BGRA8)},
    {code(VYN_PIXELFORMAT_YCBCR411_8), code(VYN_PIXELFORMAT_BGRA8)},
    {code(VYN_PIXELFORMAT_LIB_POLARIZED8), code(VYN_PIXELFORMAT_BGRA8)},
    {code(VYN_PIXELFORMAT_LIB_POLARIZED10P), code(VYN_PIXELFORMAT_BGRA16)},
    {code(VYN_PIXELFORMAT_LIB_POLARIZED12P), code(VYN_PIXELFORMAT_BGRA16)},
    {code(VYN_PIXELFORMAT_LIB_POLARIZED16), code(VYN_PIXELFORMAT_BGRA16)},
};

int32_t to_image_type(uint32_t c)
{
    const auto it = image_type_map.find(code(c));
    return it == image_type_map.end() ? 0 : it->second;
}

namespace {
// Both is_plain_format and is_plain_type read this list, so a new plain format is added here once,
// but it also needs its entry in image_type_map for the type test to find it.
constexpr uint32_t plain_formats[] = {VYN_PIXELFORMAT_MONO8, VYN_PIXELFORMAT_MONO16, VYN_PIXELFORMAT_BGR8,
                                      VYN_PIXELFORMAT_BGRA8, VYN_PIXELFORMAT_BGRA16};
} // namespace

// Compares the code itself, not its type: VYN_PIXELFORMAT_LIB_MONO8 shares type 4 with Mono8 but
// is not in the list.
bool is_plain_format(uint32_t c)
{
    return std::find(std::begin(plain_formats), std::end(plain_formats), c) != std::end(plain_formats);
}

bool is_plain_type(int32_t type)
{
    // Looks up the type of each plain code, so 1, 2, 3, 4 and 9 pass and 5 does not. Zero is ruled
    // out first because to_image_type also returns it for an unknown code.
    return type != 0 && std::any_of(std::begin(plain_formats), std::end(plain_formats),
                                    [type](uint32_t c) { return to_image_type(c) == type; });
}

uint32_t get_sink_format(uint32_t c)
{
    const auto it = sink_format_map.find(code(c));
    // A missing code still gets a usable target, so callers see no error, only the log line. Code
    // 0 is in the map and gives 0 without a warning.
    if (it == sink_format_map.end()) {
        spdlog::warn("get_sink_format: vyn::Pixelformat is unknown src_fmt={}", code(c));
        return VYN_PIXELFORMAT_BGRA8;
    }
    return static_cast<uint32_t>(it->second);
}

// Searches by value, so the lowest signed code with the type wins. A new map entry with a lower
// code for an existing type therefore changes what is returned here.
uint32_t to_vyn_pixel_format(int type)
{
    if (type < 0 || type > 31)
        return 0;
    for (const auto& [key, value] : image_type_map) {
        if (value == type)
            return static_cast<uint32_t>(key);
    }
    return 0;
}

} // namespace ImageUtil

namespace app {
// Since choices are matched exactly, changing the spelling or case of an entry makes the earlier
// text stop matching.
const std::vector<std::wstring> hotkey_names = {L"Space", L"Enter"};
const std::vector<std::wstring> image_file_type_names = {L"PNG", L"BMP", L"JPG", L"TIFF"};
const std::vector<std::wstring> timestamp_format_names = {L"HH-MM-SS", L"YY-MM-DD HH-MM-SS"};
} // namespace app
