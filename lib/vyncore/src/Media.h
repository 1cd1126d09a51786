// The library's use of the media helpers (pixel formats, conversions, image files, MP4). Builds without them:
// the calls then fail with VYN_ERROR_NOT_IMPLEMENTED.
#pragma once

#include "vyncore.h"

#include <filesystem>
#include <memory>
#include <string>

namespace vyncore {

struct ImageRef {
    vyn_image_type type;
    size_t pitch;
    const uint8_t* data;
};

const char* pixelFormatName(uint32_t code); // nullptr when unknown
int32_t pixelFormatBits(uint32_t code);     // 0 when unknown
size_t pixelFormatPitch(uint32_t code, int32_t width);
void convertImage(const ImageRef& src, const vyn_image_type& dstType, size_t dstPitch, uint8_t* dst);
enum class FileType { Bmp, Png, Jpeg, Tiff };
void saveImage(const ImageRef& image, FileType type, const std::filesystem::path& path, int jpegQuality);

struct VideoSettings {
    bool useHardwareAcceleration = false;
    bool bitRateAuto = true;
    int64_t bitRate = 8000000; // bit/s
};
class VideoEncoder {
public:
    virtual ~VideoEncoder() = default;
    virtual void begin(const std::filesystem::path& path, const vyn_image_type& type, double fps,
                       const VideoSettings& settings) = 0;
    // Host steady clock; dueNs: when the frame is to be on the disk at the latest, 0: the writer's own share.
    virtual void addFrame(const ImageRef& frame, int64_t captureTimeNs, int64_t dueNs) = 0;
    virtual void finish() = 0;
    virtual bool isOpen() const = 0;
    virtual int64_t framesKept() const = 0;    // after finish(), also a failed one
    virtual int64_t framesDropped() const = 0; // added, then given way to newer frames
    virtual int64_t shareNs() const = 0;       // the writer's part of a frame's time bound; 0 when not open
};
std::unique_ptr<VideoEncoder> makeVideoEncoder(bool h265);
int64_t videoMinBitRate();
int64_t videoMaxBitRate();

std::filesystem::path widePath(const wchar_t* path);

} // namespace vyncore
