/*
 * Brings library frames into a form the rest of the program can read. convert_buffer lets a frame
 * in a direct format pass and copies any other into a pool buffer of its sink format;
 * get_image_descriptor then describes the result by pointer, pitch and format. Each step records
 * library errors in a local vyn::Error, logs them and returns an empty result, so a caller tests
 * what it gets back.
 */
#include "device/SdkBuffers.h"

#include <spdlog/spdlog.h>

#include "ImageUtil/PixelFormatTables.h"

namespace ImageUtil {
namespace {

// A format listed here skips the conversion, so its frame stays in the buffer it arrived in.
bool is_direct_format(uint32_t code)
{
    return code == vyn::PixelFormat::Mono8 || code == vyn::PixelFormat::Mono16 || code == vyn::PixelFormat::BGR8 ||
           code == vyn::PixelFormat::BGRa8 || code == vyn::PixelFormat::BGRa16;
}

// The library's own codes; the image-sequence writer hands such frames back under the same codes.
bool is_vendor_format(uint32_t code)
{
    switch (code) {
    case VYN_PIXELFORMAT_LIB_MONO8:
    case VYN_PIXELFORMAT_LIB_BAYER_BG8:
    case VYN_PIXELFORMAT_LIB_MONO12P:
    case VYN_PIXELFORMAT_LIB_BAYER_BG12P:
    case VYN_PIXELFORMAT_LIB_MONO12_PACKED:
    case VYN_PIXELFORMAT_LIB_BAYER_BG12_PACKED:
    case VYN_PIXELFORMAT_LIB_MONO16:
    case VYN_PIXELFORMAT_LIB_BAYER_GB16:
    case VYN_PIXELFORMAT_LIB_PROCESSED32:
    case VYN_PIXELFORMAT_LIB_PROCESSED64A:
    case VYN_PIXELFORMAT_LIB_PROCESSED64B:
    case VYN_PIXELFORMAT_LIB_PROCESSED128:
        return true;
    default:
        return false;
    }
}

} // namespace

std::shared_ptr<vyn::ImageBuffer> get_pool_buffer(vyn::BufferPool& pool, vyn::ImageType& type)
{
    vyn::Error err(vyn::ErrorMode::Record);
    auto buffer = pool.getBuffer(type, vyn::BufferOptions{}, err);
    if (!buffer && err.isError())
        spdlog::error("failed to get buffer from pool: {}", err.message());
    return buffer;
}

std::shared_ptr<vyn::ImageBuffer> convert_buffer(std::shared_ptr<vyn::ImageBuffer> source,
                                                 std::shared_ptr<vyn::BufferPool> pool)
{
    const vyn::ImageType type = source->imageType(vyn::Error::ignoreError());
    if (is_direct_format(type.pixelFormat))
        return source;
    // Format alone changes: a 640 x 480 frame needs a 640 x 480 target.
    vyn::ImageType target{get_sink_format(type.pixelFormat), type.width, type.height};
    auto buffer = get_pool_buffer(*pool, target);
    if (!buffer)
        return {};
    vyn::Error err(vyn::ErrorMode::Record);
    // The copy does the converting, because source and target differ in format.
    if (!vyn::ImageBuffer::copy(*source, *buffer, err)) {
        spdlog::error("Failed to convert image. {}", err.message());
        return {};
    }
    return buffer;
}

kelpix::image_descriptor get_image_descriptor(vyn::ImageBuffer& buffer)
{
    vyn::Error err(vyn::ErrorMode::Record);
    auto failed = [&err] {
        if (!err.isError())
            return false;
        spdlog::error("{}", err.message());
        return true;
    };
    const vyn::ImageType type = buffer.imageType(err);
    if (failed())
        return {};
    const std::size_t pitch = buffer.pitch(err);
    // A zero pitch may come without a recorded error; the library's last error is fetched so that
    // failed() can see it.
    if (pitch == 0 && !err.isError())
        err.fillFromLastError();
    if (failed())
        return {};
    void* data = buffer.ptr(err);
    if (data == nullptr && !err.isError())
        err.fillFromLastError();
    if (failed())
        return {};
    kelpix::image_descriptor d;
    d.format = to_image_type(type.pixelFormat);
    d.width = static_cast<uint32_t>(type.width);
    d.height = static_cast<uint32_t>(type.height);
    d.stride = static_cast<uint32_t>(pitch);
    d.data = static_cast<uint8_t*>(data);
    // Judged by the library's code, since d.format holds the mapped one.
    d.vendor_format = is_vendor_format(type.pixelFormat);
    return d;
}

} // namespace ImageUtil
