// vyn_videowriter_ functions: MP4 files through the media helpers, settings in a property map of its own.
#include "Api.h"
#include "ImageBuffer.h"
#include "MapHandles.h"
#include "Media.h"
#include "SteadyClock.h"

#include <atomic>

using namespace vyncore;

// Writes camera frames to MP4 files behind a C interface, one file at a time per writer handle.
// Creating a writer fixes the codec and builds its settings; each begin call then takes a snapshot
// of those settings and opens a new encoder, frames go to that encoder, and finishing moves it out
// so that another file can begin. The writer's mutex guards the encoder, the image type and the
// kept count, while the dropped count is atomic and the settings have a lock of their own. Calls
// must run in the order begin, add, finish; adding or finishing without an open file fails.
struct VYN_VIDEO_WRITER : vyncore::RefCounted {
    ~VYN_VIDEO_WRITER() override
    {
        std::lock_guard lock(mutex);
        if (encoder && encoder->isOpen()) {
            try {
                encoder->finish();
            } catch (const std::exception& e) {
                // An exception leaving a destructor would end the process, so a failed finish is
                // only logged here.
                logException("VideoWriter::finish()", e);
            }
        }
    }
    std::mutex mutex;
    // Set once at creation, so every file of this writer uses the same codec.
    bool h265 = false;
    std::unique_ptr<VideoEncoder> encoder;
    vyn_image_type type{};
    int64_t framesKept = 0; // by the last file finished
    // Of the frames added to the file, those that gave way to newer ones: read without the lock, which a frame
    // being added holds.
    std::atomic<int64_t> framesDropped{0};
    std::shared_ptr<PropertyContext> settings = std::make_shared<PropertyContext>();
    // These three point into the context that settings owns and are valid only as long as it
    // lives; buildSettings fills them in.
    BooleanProperty* hardware = nullptr;
    BooleanProperty* bitRateAuto = nullptr;
    IntegerProperty* bitRate = nullptr;
};

namespace {
constexpr int64_t kBitsPerKbit = 1000;

VYN_VIDEO_WRITER* writer(VYN_VIDEO_WRITER* w)
{
    return require(w, "video writer");
}

void buildSettings(VYN_VIDEO_WRITER& w)
{
    PropertyContext& c = *w.settings;
    auto* enc = c.category("Encoder", nullptr, "Encoder");
    w.hardware = c.add<BooleanProperty>("UseHardwareAcceleration");
    w.hardware->displayName = "Use Hardware Acceleration";
    w.hardware->description = "Encodes on the graphics hardware where the system offers it.";
    c.place(enc, w.hardware);
    w.bitRateAuto = c.add<BooleanProperty>("BitRateAuto");
    w.bitRateAuto->value = true;
    w.bitRateAuto->displayName = "Bit Rate Auto";
    // By this formula, 1920 x 1080 at 30 frames per second gives about 9.3 Mbit/s for H.264 and
    // 6.2 Mbit/s for H.265.
    w.bitRateAuto->description =
        "Sets the bit rate from the video's size and frame rate: width x height x frame rate x "
        "0.15 bits for H.264, x 0.10 bits for H.265 (the same bits for every pixel of every "
        "frame on any camera), within 100 kbit/s to 100 Mbit/s.";
    c.place(enc, w.bitRateAuto);
    w.bitRate = c.add<IntegerProperty>("BitRate");
    // Recording settings compute and show the rate in kbit/s; the encoder takes bit/s.
    w.bitRate->min = videoMinBitRate() / kBitsPerKbit;
    w.bitRate->max = videoMaxBitRate() / kBitsPerKbit;
    w.bitRate->value = std::clamp<int64_t>(8000, w.bitRate->min, w.bitRate->max);
    w.bitRate->unit = "kbit/s";
    w.bitRate->displayName = "Bit Rate";
    w.bitRate->description = "Bit rate of the video when Bit Rate Auto is off, per second of recording.";
    auto* autoFlag = w.bitRateAuto;
    // Captures the flag's pointer rather than the writer: flag and rate belong to the same
    // context, so the hook does not depend on the writer's lifetime. With the flag on by default,
    // the rate starts out locked.
    w.bitRate->lockedFn = [autoFlag] { return autoFlag->value; };
    c.place(enc, w.bitRate);
}
} // namespace

extern "C" {

VYN_API bool vyn_videowriter_create(uint32_t type, VYN_VIDEO_WRITER** out)
{
    return guarded(false, [&] {
        requireOut(out);
        // Checked before the allocation, so an unknown type leaves nothing to free.
        if (type != VYN_VIDEO_WRITER_TYPE_MP4_H264 && type != VYN_VIDEO_WRITER_TYPE_MP4_H265)
            fail(VYN_ERROR_INVALID_PARAMETER, "Unknown video writer type " + std::to_string(type));
        auto* w = new VYN_VIDEO_WRITER;
        w->h265 = type == VYN_VIDEO_WRITER_TYPE_MP4_H265;
        buildSettings(*w);
        *out = w;
        return true;
    });
}

VYN_API bool vyn_videowriter_begin_fileW(VYN_VIDEO_WRITER* w, const wchar_t* path, const vyn_image_type* type,
                                         double frameRate)
{
    return guarded(false, [&] {
        std::lock_guard lock(writer(w)->mutex);
        if (!type)
            fail(VYN_ERROR_INVALID_PARAMETER, "Image type is NULL");
        if (w->encoder && w->encoder->isOpen())
            fail(VYN_ERROR_INVALID_OPERATION, "A file is already open");
        auto target = widePath(path);
        VideoSettings s;
        {
            // Held just for the copy, so the three values belong together; a later change to a
            // property is not read until the next file begins.
            std::lock_guard settings(w->settings->mutex());
            s.useHardwareAcceleration = w->hardware->value;
            s.bitRateAuto = w->bitRateAuto->value;
            // The property holds kbit/s: 8000 becomes 8 000 000 bit/s.
            s.bitRate = w->bitRate->value * kBitsPerKbit;
        }
        // Kept in a local until begin succeeds: if it throws, the writer still has no open file
        // and keeps the counts of the previous one.
        auto encoder = makeVideoEncoder(w->h265);
        encoder->begin(target, *type, frameRate, s);
        w->encoder = std::move(encoder);
        w->type = *type;
        w->framesKept = 0;
        w->framesDropped = 0;
        return true;
    });
}

VYN_API bool vyn_videowriter_add_frame(VYN_VIDEO_WRITER* w, VYN_IMAGE_BUFFER* buffer)
{
    return vyn_videowriter_add_frame_due(w, buffer, 0);
}

VYN_API bool vyn_videowriter_add_frame_due(VYN_VIDEO_WRITER* w, VYN_IMAGE_BUFFER* buffer, int64_t due_ns)
{
    return guarded(false, [&] {
        require(buffer, "image buffer");
        // Held while the encoder takes the frame, so finishing, the kept count and the share query
        // wait for it.
        std::lock_guard lock(writer(w)->mutex);
        if (!w->encoder || !w->encoder->isOpen())
            fail(VYN_ERROR_INVALID_OPERATION, "No file is open");
        // The encoder was begun with one format and size, so a 640 x 481 frame is refused by a 640
        // x 480 file.
        if (buffer->type.pixel_format != w->type.pixel_format || buffer->type.width != w->type.width ||
            buffer->type.height != w->type.height)
            fail(VYN_ERROR_INVALID_PARAMETER, "The frame's image type differs from the file's");
        // A buffer without a capture time is stamped with the time of this call.
        const int64_t captureNs = buffer->captureTimeNs.value_or(steadyTimeNs());
        w->encoder->addFrame({buffer->type, buffer->pitch, buffer->data}, captureNs, due_ns);
        // Copied after each frame added, so the count can still be read once the encoder is gone;
        // if addFrame throws, the former count stays.
        w->framesDropped = w->encoder->framesDropped();
        return true;
    });
}

VYN_API bool vyn_videowriter_finish_file(VYN_VIDEO_WRITER* w)
{
    return guarded(false, [&] {
        std::lock_guard lock(writer(w)->mutex);
        if (!w->encoder || !w->encoder->isOpen())
            fail(VYN_ERROR_INVALID_OPERATION, "No file is open");
        // Taken out of the writer first, so that even a failed finish leaves no file open and a
        // new one can begin.
        auto encoder = std::move(w->encoder);
        try {
            encoder->finish();
        } catch (...) {
            // The count is stored on failure too, before the error goes on to the caller.
            w->framesKept = encoder->framesKept();
            throw;
        }
        w->framesKept = encoder->framesKept();
        return true;
    });
}

VYN_API bool vyn_videowriter_get_frames_kept(VYN_VIDEO_WRITER* w, int64_t* frames)
{
    return guarded(false, [&] {
        requireOut(frames);
        // Reads 0 while a file is open, because begin resets the count and finishing sets it.
        std::lock_guard lock(writer(w)->mutex);
        *frames = w->framesKept;
        return true;
    });
}

VYN_API bool vyn_videowriter_get_frames_dropped(VYN_VIDEO_WRITER* w, int64_t* frames)
{
    return guarded(false, [&] {
        requireOut(frames);
        *frames = writer(w)->framesDropped.load();
        return true;
    });
}

VYN_API bool vyn_videowriter_get_share_ns(VYN_VIDEO_WRITER* w, int64_t* ns)
{
    return guarded(false, [&] {
        requireOut(ns);
        std::lock_guard lock(writer(w)->mutex);
        if (!w->encoder || !w->encoder->isOpen())
            fail(VYN_ERROR_INVALID_OPERATION, "No file is open");
        *ns = w->encoder->shareNs();
        return true;
    });
}

VYN_API bool vyn_videowriter_get_property_map(VYN_VIDEO_WRITER* w, VYN_PROPERTY_MAP** map)
{
    return guarded(false, [&] {
        requireOut(map);
        *map = newMapHandle(writer(w)->settings);
        return true;
    });
}

VYN_API void vyn_videowriter_unref(VYN_VIDEO_WRITER* w)
{
    // If this drops the last reference, the destructor finishes a file still open, and a failure
    // then reaches the log instead of the caller. Call vyn_videowriter_finish_file first to learn
    // the result.
    guardedUnref(w);
}

} // extern "C"
