#pragma once

#include "vyn/Error.h"
#include "vyn/ImageType.h"
#include "vyn/detail/CInterface.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vyn {

struct BmpOptions {
    uint32_t flags = 0;
};
struct PngOptions {
    uint32_t flags = 0;
    uint32_t compressionLevel = 0; // 0: the library's default, else 1 to 9
};
struct JpegOptions {
    int32_t quality = 75; // 1 to 100
};
struct TiffOptions {
    uint32_t flags = 0;
};

// One frame buffer of the library. Lives in std::shared_ptr; the last owner gives it back to the library, from
// whichever thread that happens.
class ImageBuffer {
public:
    // Takes over one reference of handle.
    explicit ImageBuffer(c_interface::VYN_IMAGE_BUFFER* handle) : handle_(handle) {}
    ~ImageBuffer();
    ImageBuffer(const ImageBuffer&) = delete;
    ImageBuffer& operator=(const ImageBuffer&) = delete;

    c_interface::VYN_IMAGE_BUFFER* handle() const { return handle_; }

    // Refreshed on success; after a failure the previous (initially invalid) type.
    ImageType imageType(Error& err = Error::followLibraryBehavior());
    void* ptr(Error& err = Error::followLibraryBehavior()) const;
    size_t pitch(Error& err = Error::followLibraryBehavior()) const;

    // When the frame was captured, in nanoseconds of the host's steady clock (steadyTimeNs); empty when the buffer
    // carries none (wrapped memory, a pool's buffer not yet stamped), which is no failure.
    std::optional<int64_t> captureTimeNs() const;
    // timeNs >= 0; the video writer times the frame by it.
    bool setCaptureTimeNs(int64_t timeNs, Error& err = Error::followLibraryBehavior());

    // Converts from into into's pixel format.
    static bool copy(const ImageBuffer& from, ImageBuffer& into, Error& err = Error::followLibraryBehavior());

    // Called with the data pointer and size once the library no longer needs the memory.
    using ReleaseHandler = std::function<void(void* data, size_t size)>;
    // Without a release handler the caller keeps the memory alive as long as the buffer exists.
    static std::shared_ptr<ImageBuffer> wrapMemory(void* data, size_t size, size_t pitch, const ImageType& type,
                                                   ReleaseHandler release = {},
                                                   Error& err = Error::followLibraryBehavior());

    bool saveAsBmp(const std::wstring& path, const BmpOptions& options = {},
                   Error& err = Error::followLibraryBehavior());
    bool saveAsBmp(const wchar_t* path, const BmpOptions& options = {}, Error& err = Error::followLibraryBehavior());
    bool saveAsPng(const std::wstring& path, const PngOptions& options = {},
                   Error& err = Error::followLibraryBehavior());
    bool saveAsPng(const wchar_t* path, const PngOptions& options = {}, Error& err = Error::followLibraryBehavior());
    bool saveAsJpeg(const std::wstring& path, const JpegOptions& options = {},
                    Error& err = Error::followLibraryBehavior());
    bool saveAsJpeg(const wchar_t* path, const JpegOptions& options = {}, Error& err = Error::followLibraryBehavior());
    bool saveAsTiff(const std::wstring& path, const TiffOptions& options = {},
                    Error& err = Error::followLibraryBehavior());
    bool saveAsTiff(const wchar_t* path, const TiffOptions& options = {}, Error& err = Error::followLibraryBehavior());

    // Wraps a buffer handed out by the library into a shared pointer that releases it.
    static std::shared_ptr<ImageBuffer> adopt(c_interface::VYN_IMAGE_BUFFER* handle);

private:
    c_interface::VYN_IMAGE_BUFFER* handle_;
    ImageType type_{PixelFormat::Invalid, 0, 0};
};

std::string pixelFormatName(uint32_t pixelFormat);
uint32_t pixelFormatBitsPerPixel(uint32_t pixelFormat);

// Now on the host's steady clock that every capture time counts on, in nanoseconds: what a frame that carries no
// capture time is stamped with, and what a capture time is compared with. Any thread; works before initLibrary.
inline int64_t steadyTimeNs()
{
    return vyn_get_steady_time_ns();
}

} // namespace vyn
