/*
 * Manages a reference to a library image buffer and gives access to its memory, type, capture time
 * and file export. Buffers come in through adopt, directly from a pool or by way of wrapMemory,
 * which lends the caller's memory to the library. For wrapped memory a heap context carries the
 * release handler until the library calls back. Failures go to err, and getters then return a
 * null, zero or previously stored value.
 */
#include "vyn/ImageBuffer.h"

#include "vyn/CallbackGuard.h"
#include "vyn/detail/Result.h"

namespace vyn {

ImageBuffer::~ImageBuffer()
{
    vyn_imagebuffer_unref(handle_);
}

// Takes over the caller's reference without adding one; the destructor drops it.
std::shared_ptr<ImageBuffer> ImageBuffer::adopt(c_interface::VYN_IMAGE_BUFFER* handle)
{
    return std::make_shared<ImageBuffer>(handle);
}

// Not const, because a successful read also refreshes type_. After a failure the result is
// whatever type_ held before, so check err before relying on it.
ImageType ImageBuffer::imageType(Error& err)
{
    vyn_image_type type{};
    if (vyn_imagebuffer_get_image_type(handle_, &type)) {
        type_ = ImageType{type.pixel_format, type.width, type.height};
        return detail::succeedWith(err, type_);
    }
    return detail::failWith(err, type_);
}

void* ImageBuffer::ptr(Error& err) const
{
    // The library call has no separate status, so a null pointer is what marks a failure.
    void* data = vyn_imagebuffer_get_ptr(handle_);
    if (data)
        return detail::succeedWith(err, data);
    return detail::failWith<void*>(err, nullptr);
}

size_t ImageBuffer::pitch(Error& err) const
{
    size_t pitch = vyn_imagebuffer_get_pitch(handle_);
    // Zero marks a failure here, as null does in ptr().
    if (pitch != 0)
        return detail::succeedWith(err, pitch);
    return detail::failWith<size_t>(err, 0);
}

// Takes no Error: a buffer without a capture time gives nullopt, which stays distinct from a
// genuine time of 0.
std::optional<int64_t> ImageBuffer::captureTimeNs() const
{
    int64_t timeNs = 0;
    if (vyn_imagebuffer_get_capture_time(handle_, &timeNs))
        return timeNs;
    return std::nullopt;
}

bool ImageBuffer::setCaptureTimeNs(int64_t timeNs, Error& err)
{
    return detail::checkResult(err, vyn_imagebuffer_set_capture_time(handle_, timeNs));
}

// The source comes first and the destination second, in the same order as the C call.
bool ImageBuffer::copy(const ImageBuffer& from, ImageBuffer& into, Error& err)
{
    return detail::checkResult(err, vyn_imagebuffer_copy(from.handle_, into.handle_, 0));
}

namespace {

// Keeps the caller's handler alive on the heap until the memory is released.
struct WrappedMemory {
    ImageBuffer::ReleaseHandler handler;
};

// Runs on a library thread or on the thread that drops the last reference.
void releaseWrapped(void* data, size_t size, void* context)
{
    auto* wrapped = static_cast<WrappedMemory*>(context);
    // The guard stops an exception from the handler, so the delete below is reached in that case
    // too.
    guardCallback("ImageBuffer::releaseWrapped", [&] { wrapped->handler(data, size); });
    delete wrapped;
}

} // namespace

// The memory is wrapped, not copied, so it must outlive the buffer. The release handler tells the
// caller when the library is done with it; without a handler, the caller has to know this by other
// means.
std::shared_ptr<ImageBuffer> ImageBuffer::wrapMemory(void* data, size_t size, size_t pitch, const ImageType& type,
                                                     ReleaseHandler release, Error& err)
{
    vyn_image_type t{type.pixelFormat, type.width, type.height};
    // An empty handler gets no context and no callback, so releaseWrapped never meets a null
    // context.
    WrappedMemory* context = release ? new WrappedMemory{std::move(release)} : nullptr;
    c_interface::VYN_IMAGE_BUFFER* handle = nullptr;
    if (vyn_imagebuffer_wrap_memory(&handle, data, size, pitch, &t, context ? &releaseWrapped : nullptr, context))
        return detail::succeedWith(err, adopt(handle));
    // After a failed wrap the context is still owned here. The handler is not run, so the memory
    // remains the caller's to free. Deleting null is harmless when there was no handler.
    delete context;
    return detail::failWith(err, std::shared_ptr<ImageBuffer>());
}

// Forwards to the wide-character overload, which makes the library call; the other formats are
// paired the same way.
bool ImageBuffer::saveAsBmp(const std::wstring& path, const BmpOptions& options, Error& err)
{
    return saveAsBmp(path.c_str(), options, err);
}

bool ImageBuffer::saveAsBmp(const wchar_t* path, const BmpOptions& options, Error& err)
{
    vyn_save_bmp_options o{options.flags};
    return detail::checkResult(err, vyn_imagebuffer_save_as_bmpW(handle_, path, &o));
}

bool ImageBuffer::saveAsPng(const std::wstring& path, const PngOptions& options, Error& err)
{
    return saveAsPng(path.c_str(), options, err);
}

bool ImageBuffer::saveAsPng(const wchar_t* path, const PngOptions& options, Error& err)
{
    // Filled by position, so flags must stay ahead of the compression level.
    vyn_save_png_options o{options.flags, options.compressionLevel};
    return detail::checkResult(err, vyn_imagebuffer_save_as_pngW(handle_, path, &o));
}

bool ImageBuffer::saveAsJpeg(const std::wstring& path, const JpegOptions& options, Error& err)
{
    return saveAsJpeg(path.c_str(), options, err);
}

bool ImageBuffer::saveAsJpeg(const wchar_t* path, const JpegOptions& options, Error& err)
{
    // The quality goes to the library as given, with no range check on this side.
    vyn_save_jpeg_options o{options.quality};
    return detail::checkResult(err, vyn_imagebuffer_save_as_jpegW(handle_, path, &o));
}

bool ImageBuffer::saveAsTiff(const std::wstring& path, const TiffOptions& options, Error& err)
{
    return saveAsTiff(path.c_str(), options, err);
}

bool ImageBuffer::saveAsTiff(const wchar_t* path, const TiffOptions& options, Error& err)
{
    vyn_save_tiff_options o{options.flags};
    return detail::checkResult(err, vyn_imagebuffer_save_as_tiffW(handle_, path, &o));
}

std::string pixelFormatName(uint32_t pixelFormat)
{
    // The library may return null, from which a std::string must not be built; the caller then
    // gets an empty name.
    const char* name = vyn_pixelformat_tostring(pixelFormat);
    return name ? std::string(name) : std::string();
}

uint32_t pixelFormatBitsPerPixel(uint32_t pixelFormat)
{
    int32_t bpp = vyn_pixelformat_bpp(pixelFormat);
    // Zero and negative results both become 0. Without the test, -1 would turn into 4294967295 in
    // the cast.
    return bpp > 0 ? static_cast<uint32_t>(bpp) : 0;
}

} // namespace vyn
