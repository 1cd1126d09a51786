#pragma once

#include <cstdint>

namespace vyn {

// GenICam PFNC pixel-format codes the program names.
namespace PixelFormat {
inline constexpr uint32_t Mono8 = 0x01080001;
inline constexpr uint32_t Mono16 = 0x01100007;
inline constexpr uint32_t BGR8 = 0x02180015;
inline constexpr uint32_t BGRa8 = 0x02200017;
inline constexpr uint32_t BGRa16 = 0x02400051;
inline constexpr uint32_t Invalid = 0xFFFFFFFF;
} // namespace PixelFormat

struct ImageType {
    uint32_t pixelFormat = 0;
    int32_t width = 0;
    int32_t height = 0;

    bool operator==(const ImageType&) const = default;
};

} // namespace vyn
