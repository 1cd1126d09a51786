#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "ImageUtil/PixelFormatTables.h"
#include "ImageUtil/image_descriptor.h"
#include "ImageUtil/profile_scope.h"

namespace testframe {

// A frame in memory for kernel tests: optional padding after every row, filled with a marker byte so that
// writes past a row's pixels or stale bytes show up.
struct Frame {
    int format;
    uint32_t width, height, stride;
    std::vector<uint8_t> bytes;

    Frame(int fmt, uint32_t w, uint32_t h, uint32_t padding = 0, uint8_t fill = 0xAB)
        : format(fmt), width(w), height(h),
          stride(w * static_cast<uint32_t>(ImageUtil::bytes_per_pixel(fmt)) + padding),
          bytes(std::size_t(stride) * h + 16, fill)
    {
    }

    kelpix::image_descriptor desc(bool bottom_up = false)
    {
        kelpix::image_descriptor d;
        d.format = format;
        d.width = width;
        d.height = height;
        d.stride = stride;
        d.bottom_up = bottom_up;
        d.data = bytes.data();
        return d;
    }
    uint8_t* row(uint32_t y) { return bytes.data() + std::size_t(y) * stride; }
    uint8_t& at8(uint32_t x, uint32_t y, uint32_t channel = 0)
    {
        return row(y)[x * ImageUtil::bytes_per_pixel(format) + channel];
    }
    uint16_t at16(uint32_t x, uint32_t y, uint32_t channel = 0)
    {
        uint16_t v;
        std::memcpy(&v, row(y) + x * ImageUtil::bytes_per_pixel(format) + 2 * channel, 2);
        return v;
    }
    void set16(uint32_t x, uint32_t y, uint32_t channel, uint16_t v)
    {
        std::memcpy(row(y) + x * ImageUtil::bytes_per_pixel(format) + 2 * channel, &v, 2);
    }
    // Sets every sample (all channels) of every pixel.
    void fill_samples(uint32_t v)
    {
        const int bpp = ImageUtil::bytes_per_pixel(format);
        const bool wide = format == 3 || (format >= 9 && format <= 13);
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x)
                for (int c = 0; c < (wide ? bpp / 2 : bpp); ++c)
                    wide ? set16(x, y, c, uint16_t(v)) : void(at8(x, y, c) = uint8_t(v));
    }
    // Bytes after the pixels of each row (and after the last row) still hold the marker.
    bool padding_untouched(uint8_t fill = 0xAB) const
    {
        const std::size_t used = width * std::size_t(ImageUtil::bytes_per_pixel(format));
        for (uint32_t y = 0; y < height; ++y)
            for (std::size_t i = used; i < stride; ++i)
                if (bytes[std::size_t(y) * stride + i] != fill)
                    return false;
        for (std::size_t i = std::size_t(stride) * height; i < bytes.size(); ++i)
            if (bytes[i] != fill)
                return false;
        return true;
    }
};

// How often a timing scope of this name has closed on the calling thread, over all nesting depths.
inline int timed_runs(const char* name)
{
    int count = 0;
    for (const auto& e : helper::thread_profiler().entries)
        if (e.name != nullptr && std::strcmp(e.name, name) == 0)
            count += e.count;
    return count;
}

} // namespace testframe
