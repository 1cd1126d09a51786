#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace ImageUtil {

// Camera-library pixel-format code -> internal image type (orvix::PixelFormat value, 0 = unsupported).
// Ordered by the code as a signed number, so the library's own codes (bit 31 set) come first.
extern const std::map<int32_t, int32_t> image_type_map;
// Camera-library code of a delivered frame -> code of the plain format it is converted into.
extern const std::map<int32_t, int32_t> sink_format_map;

// Image type of a camera code; 0 for a code the map lacks.
int32_t to_image_type(uint32_t code);
// Conversion target of a camera code; BGRa8 (with a warning) for a code the map lacks.
uint32_t get_sink_format(uint32_t code);
// The plain formats (Mono8, Mono16, BGR8, BGRa8 and BGRa16): the filters, image files and overlays take a frame in
// one of them as it is, and every other is converted first.
bool is_plain_format(uint32_t code);
// Whether an image type is that of a plain format.
bool is_plain_type(int32_t type);
// Camera code under which an image of the given type is handed back to the camera library:
// the first code in map order with that type, 0 when none.
uint32_t to_vyn_pixel_format(int type);

// Bits per pixel of an image type (1 to 31), 0 for anything else.
constexpr int bits_per_pixel(int type)
{
    switch (type) {
    case 1:
        return 24;
    case 2:
        return 32;
    case 3:
        return 64;
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
        return 8;
    case 9:
    case 10:
    case 11:
    case 12:
    case 13:
    case 14:
        return 16;
    case 17:
    case 28:
    case 29:
    case 30:
    case 31:
        return 10;
    default:
        return type >= 15 && type <= 27 ? 12 : 0;
    }
}
// Bytes per pixel of the unpacked types 1 to 14; 1 for every other value.
constexpr int bytes_per_pixel(int type)
{
    return type >= 1 && type <= 14 ? bits_per_pixel(type) / 8 : 1;
}

} // namespace ImageUtil

namespace app {
// Choices of the image-sequence settings, matched exactly.
extern const std::vector<std::wstring> hotkey_names;
extern const std::vector<std::wstring> image_file_type_names;
extern const std::vector<std::wstring> timestamp_format_names;
} // namespace app
