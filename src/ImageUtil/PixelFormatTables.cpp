#include "ImageUtil/PixelFormatTables.h"

#include <spdlog/spdlog.h>

namespace ImageUtil {
namespace {
constexpr int32_t code(uint32_t c)
{
    return static_cast<int32_t>(c);
}
constexpr uint32_t BGRa8 = 0x02200017;
constexpr uint32_t BGRa16 = 0x02400051;
constexpr uint32_t Mono16 = 0x01100007;
} // namespace

const std::map<int32_t, int32_t> image_type_map = {
    {code(0x00000000), 0},  {code(0x01080001), 4},  {code(0x010A0046), 17}, {code(0x010C0047), 16},
    {code(0x010C0006), 15}, {code(0x01100007), 9},  {code(0x01080009), 5},  {code(0x01080008), 6},
    {code(0x0108000A), 7},  {code(0x0108000B), 8},  {code(0x0110002F), 10}, {code(0x0110002E), 11},
    {code(0x01100030), 12}, {code(0x01100031), 13}, {code(0x010C002B), 18}, {code(0x010C002A), 19},
    {code(0x010C002C), 20}, {code(0x010C002D), 21}, {code(0x010C0059), 22}, {code(0x010C0057), 23},
    {code(0x010C0055), 24}, {code(0x010C0053), 25}, {code(0x010A0058), 28}, {code(0x010A0056), 29},
    {code(0x010A0054), 30}, {code(0x010A0052), 31}, {code(0x02180015), 1},  {code(0x02200017), 2},
    {code(0x02400051), 3},  {code(0x02100032), 14}, {code(0x0210003B), 14}, {code(0x020C003C), 26},
    {code(0x020C005A), 27}, {code(0x8108000A), 4},  {code(0x810C000B), 16}, {code(0x8110000C), 9},
    {code(0x8108000D), 8},  {code(0x810C000E), 25}, {code(0x8110000F), 12}, {code(0x810C0010), 15},
    {code(0x810C0011), 21}, {code(0x82200100), 0},  {code(0x82400101), 0},  {code(0x82400102), 0},
    {code(0x82800103), 0},  {code(0x8108FF01), 0},  {code(0x810AFF01), 0},  {code(0x810CFF01), 0},
    {code(0x8110FF01), 0},  {code(0xFFFFFFFF), 0},
};

const std::map<int32_t, int32_t> sink_format_map = {
    {code(0x00000000), 0},
    {code(0x01080001), code(0x01080001)},
    {code(0x010A0046), code(Mono16)},
    {code(0x010C0047), code(Mono16)},
    {code(0x010C0006), code(Mono16)},
    {code(0x01100007), code(Mono16)},
    {code(0x01080009), code(BGRa8)},
    {code(0x01080008), code(BGRa8)},
    {code(0x0108000A), code(BGRa8)},
    {code(0x0108000B), code(BGRa8)},
    {code(0x010A0058), code(BGRa16)},
    {code(0x010C0059), code(BGRa16)},
    {code(0x010C002B), code(BGRa16)},
    {code(0x0110002F), code(BGRa16)},
    {code(0x010A0056), code(BGRa16)},
    {code(0x010C0057), code(BGRa16)},
    {code(0x010C002A), code(BGRa16)},
    {code(0x0110002E), code(BGRa16)},
    {code(0x010A0054), code(BGRa16)},
    {code(0x010C0055), code(BGRa16)},
    {code(0x010C002C), code(BGRa16)},
    {code(0x01100030), code(BGRa16)},
    {code(0x010A0052), code(BGRa16)},
    {code(0x010C0053), code(BGRa16)},
    {code(0x010C002D), code(BGRa16)},
    {code(0x01100031), code(BGRa16)},
    {code(0x02180015), code(0x02180015)},
    {code(BGRa8), code(BGRa8)},
    {code(BGRa16), code(BGRa16)},
    {code(0x02100032), code(BGRa8)},
    {code(0x0210003B), code(BGRa8)},
    {code(0x020C003C), code(BGRa8)},
    {code(0x020C005A), code(BGRa8)},
    {code(0x8108FF01), code(BGRa8)},
    {code(0x810AFF01), code(BGRa16)},
    {code(0x810CFF01), code(BGRa16)},
    {code(0x8110FF01), code(BGRa16)},
};

int32_t to_image_type(uint32_t c)
{
    const auto it = image_type_map.find(code(c));
    return it == image_type_map.end() ? 0 : it->second;
}

uint32_t get_sink_format(uint32_t c)
{
    const auto it = sink_format_map.find(code(c));
    if (it == sink_format_map.end()) {
        spdlog::warn("get_sink_format: vyn::Pixelformat is unknown src_fmt={}", code(c));
        return BGRa8;
    }
    return static_cast<uint32_t>(it->second);
}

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
const std::vector<std::wstring> hotkey_names = {L"Space", L"Enter"};
const std::vector<std::wstring> image_file_type_names = {L"PNG", L"BMP", L"JPG", L"TIFF"};
const std::vector<std::wstring> timestamp_format_names = {L"HH-MM-SS", L"YY-MM-DD HH-MM-SS"};
} // namespace app
