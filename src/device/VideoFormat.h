#pragma once

#include <cstdint>
#include <string>

namespace app {

// A video format as the menus and plug-ins show it: size, the camera library's pixel-format name and
// "<name> (<width>x<height>)".
struct VideoFormat {
    int64_t width = 0;
    int64_t height = 0;
    std::string pixelFormatName;
    std::string text;

    VideoFormat() = default;
    VideoFormat(uint32_t pixelFormat, int64_t width, int64_t height);
};

} // namespace app
