#pragma once

#include "vyn/detail/CInterface.h"

#include <cstdint>

namespace vyn {

// The pixel formats the program's own frames take, by the camera library's names.
namespace PixelFormat {
inline constexpr uint32_t Mono8 = VYN_PIXELFORMAT_MONO8;
inline constexpr uint32_t Mono16 = VYN_PIXELFORMAT_MONO16;
inline constexpr uint32_t BGR8 = VYN_PIXELFORMAT_BGR8;
inline constexpr uint32_t BGRa8 = VYN_PIXELFORMAT_BGRA8;
inline constexpr uint32_t BGRa16 = VYN_PIXELFORMAT_BGRA16;
inline constexpr uint32_t Invalid = VYN_PIXELFORMAT_INVALID;
} // namespace PixelFormat

struct ImageType {
    uint32_t pixelFormat = 0;
    int32_t width = 0;
    int32_t height = 0;

    bool operator==(const ImageType&) const = default;
};

} // namespace vyn
