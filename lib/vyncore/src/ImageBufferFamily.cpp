// vyn_imagebuffer_ and vyn_pixelformat_ functions.
#include "Api.h"
#include "ImageBuffer.h"
#include "Media.h"

using namespace vyncore;

namespace {
VYN_IMAGE_BUFFER* buf(VYN_IMAGE_BUFFER* b)
{
    return require(b, "image buffer");
}

// A view of the buffer's memory that takes no reference, so it is good only while the caller's
// reference lasts.
ImageRef refOf(VYN_IMAGE_BUFFER* b)
{
    return {b->type, b->pitch, b->data};
}

// Shared body of the save functions. The path is converted inside guarded, so a bad path is
// reported the same way as a failed write.
bool save(VYN_IMAGE_BUFFER* b, const wchar_t* path, FileType type, int quality)
{
    return guarded(false, [&] {
        saveImage(refOf(buf(b)), type, widePath(path), quality);
        return true;
    });
}
} // namespace

extern "C" {

VYN_API bool vyn_imagebuffer_get_image_type(VYN_IMAGE_BUFFER* b, vyn_image_type* type)
{
    return guarded(false, [&] {
        requireOut(type);
        *type = buf(b)->type;
        return true;
    });
}

VYN_API void* vyn_imagebuffer_get_ptr(VYN_IMAGE_BUFFER* b)
{
    return guarded<void*>(nullptr, [&] { return static_cast<void*>(buf(b)->data); });
}

VYN_API size_t vyn_imagebuffer_get_pitch(VYN_IMAGE_BUFFER* b)
{
    return guarded<size_t>(0, [&] { return buf(b)->pitch; });
}

VYN_API bool vyn_imagebuffer_copy(VYN_IMAGE_BUFFER* source, VYN_IMAGE_BUFFER* destination, uint32_t flags)
{
    return guarded(false, [&] {
        VYN_IMAGE_BUFFER* s = buf(source);
        VYN_IMAGE_BUFFER* d = buf(destination);
        // Only the sizes must agree. Pixel format and pitch may differ, as convertImage gets those
        // of both sides.
        if (s->type.width != d->type.width || s->type.height != d->type.height)
            fail(VYN_ERROR_INVALID_PARAMETER, "Source and destination differ in size");
        // A copy onto itself has nothing to do, and going on would read and write the same memory.
        if (s == d)
            return true;
        convertImage(refOf(s), d->type, d->pitch, d->data);
        // An absent time is copied too, so the destination does not keep the time of its former
        // image.
        d->captureTimeNs = s->captureTimeNs;
        return true;
    });
}

VYN_API bool vyn_imagebuffer_get_capture_time(VYN_IMAGE_BUFFER* b, int64_t* timeNs)
{
    return guarded(false, [&] {
        requireOut(timeNs);
        const std::optional<int64_t> t = buf(b)->captureTimeNs;
        // A missing time is an error of its own because 0 is a valid capture time.
        if (!t)
            fail(VYN_ERROR_NO_DATA, "The buffer carries no capture time");
        *timeNs = *t;
        return true;
    });
}

VYN_API bool vyn_imagebuffer_set_capture_time(VYN_IMAGE_BUFFER* b, int64_t timeNs)
{
    return guarded(false, [&] {
        if (timeNs < 0)
            fail(VYN_ERROR_INVALID_PARAMETER, "A capture time is not negative: " + std::to_string(timeNs));
        buf(b)->captureTimeNs = timeNs;
        return true;
    });
}

// Makes a buffer with one reference over the caller's memory without copying it, so the memory
// must stay valid until the last reference goes. The release callback runs then. If a check here
// fails, no buffer exists and release is not called, so the memory remains the caller's.
VYN_API bool vyn_imagebuffer_wrap_memory(VYN_IMAGE_BUFFER** out, void* data, size_t size, size_t pitch,
                                         const vyn_image_type* type, vyn_memory_release_callback release, void* context)
{
    return guarded(false, [&] {
        requireOut(out);
        if (!data || !type)
            fail(VYN_ERROR_INVALID_PARAMETER, "Data or image type is NULL");
        // The height must be positive before the size check below: with height 0, height - 1 would
        // turn into a huge size_t.
        if (type->width <= 0 || type->height <= 0)
            fail(VYN_ERROR_INVALID_PARAMETER, "Invalid image size");
        size_t least = minimumPitch(type->pixel_format, type->width);
        if (least == 0)
            fail(VYN_ERROR_INVALID_PARAMETER, "Unknown pixel format " + std::to_string(type->pixel_format));
        if (pitch == 0)
            pitch = least;
        // The last row needs no padding. A 10x4 image at 8 bits with pitch 16 needs 16 * 3 + 10 =
        // 58 bytes, not 64.
        if (pitch < least || size < pitch * size_t(type->height - 1) + least)
            fail(VYN_ERROR_INVALID_PARAMETER, "The memory is too small for the image");
        auto* b = new VYN_IMAGE_BUFFER;
        b->type = *type;
        b->pitch = pitch;
        b->size = size;
        b->data = static_cast<uint8_t*>(data);
        // Without a callback freeMemory stays empty, and the destructor leaves the memory alone.
        if (release)
            b->freeMemory = [release, data, size, context] {
                callUser("vyn_imagebuffer_wrap_memory release", [&] { release(data, size, context); });
            };
        *out = b;
        return true;
    });
}

VYN_API bool vyn_imagebuffer_save_as_bmpW(VYN_IMAGE_BUFFER* b, const wchar_t* path, const vyn_save_bmp_options*)
{
    return save(b, path, FileType::Bmp, 0);
}
VYN_API bool vyn_imagebuffer_save_as_pngW(VYN_IMAGE_BUFFER* b, const wchar_t* path, const vyn_save_png_options*)
{
    return save(b, path, FileType::Png, 0);
}
VYN_API bool vyn_imagebuffer_save_as_jpegW(VYN_IMAGE_BUFFER* b, const wchar_t* path,
                                           const vyn_save_jpeg_options* options)
{
    // Without options the quality is 90; a given value is checked, not clamped.
    int quality = options ? options->quality_pct : 90;
    if (quality < 1 || quality > 100) {
        // The failure is raised inside guarded to be reported like those of the other functions.
        // The lambda never returns, so its bool result has to be spelled out.
        return guarded(false, [&]() -> bool {
            fail(VYN_ERROR_INVALID_PARAMETER, "JPEG quality must be 1 to 100, not " + std::to_string(quality));
        });
    }
    return save(b, path, FileType::Jpeg, quality);
}
VYN_API bool vyn_imagebuffer_save_as_tiffW(VYN_IMAGE_BUFFER* b, const wchar_t* path, const vyn_save_tiff_options*)
{
    return save(b, path, FileType::Tiff, 0);
}

// NULL is accepted and does nothing, as unrefBuffer checks for it; that is why the handle does not
// go through buf().
VYN_API void vyn_imagebuffer_unref(VYN_IMAGE_BUFFER* b)
{
    guarded(0, [&] {
        unrefBuffer(b);
        return 0;
    });
}

VYN_API const char* vyn_pixelformat_tostring(uint32_t code)
{
    return guarded<const char*>(nullptr, [&] {
        const char* name = pixelFormatName(code);
        if (!name)
            fail(VYN_ERROR_INVALID_PARAMETER, "Unknown pixel format " + std::to_string(code));
        return name;
    });
}

VYN_API int32_t vyn_pixelformat_bpp(uint32_t code)
{
    return guarded<int32_t>(0, [&] {
        // 0 bits marks an unknown code, so it becomes an error here rather than a plausible
        // answer.
        int32_t bits = pixelFormatBits(code);
        if (!bits)
            fail(VYN_ERROR_INVALID_PARAMETER, "Unknown pixel format " + std::to_string(code));
        return bits;
    });
}

} // extern "C"
