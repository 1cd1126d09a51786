#pragma once
#include "device/VideoFormat.h"

#include "ImageUtil/image_descriptor.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace app {

// What the recording plug-in uses of a device: its MP4 writer and the format and rate the bit rate follows.
// VideoDeviceController implements it; the threads are its own: aviAddFrame on the camera's frame thread, the
// running flag on any thread without a lock, the rest on the GUI thread, but for aviStop and the counts after it,
// which may run on a thread that ends a recording for the GUI thread.
class IVideoRecorder {
public:
    virtual ~IVideoRecorder() = default;

    // Opens the writer; false (the device told the user) when it refused. firstFrames: the format and size of the
    // frames about to be added, when known: the writer and its encoder are made ready for them at once, off the
    // caller's thread, and frames added before they are ready are refused and counted nowhere.
    virtual bool aviStart(const std::wstring& file, const std::string& codec, bool hardware, int32_t bitRate,
                          const std::optional<kelpix::image_descriptor>& firstFrames) = 0;
    // Draws on the recording's own copy of a frame (the frame's layout over the copy's pixels): what only the
    // recording shows, drawn without a copy of its own.
    using FrameDrawing = std::function<void(const kelpix::image_descriptor& copy)>;
    // True when the frame was taken, false when it was dropped, the recording is paused or none is open. The clip
    // shows the frame at its capture time (capture_ns), or at the time of the call when it tells none. draw, if any,
    // is called on this thread on the copy of a frame taken, before it is encoded; a draw that throws leaves the
    // frame untaken and counted nowhere, and the exception goes on to the caller.
    virtual bool aviAddFrame(const kelpix::image_descriptor& frame, const FrameDrawing& draw = {}) = 0;
    // Frames added from here until aviResume are refused and counted nowhere.
    virtual void aviPause() = 0;
    // The next frame follows the last one before the pause by one frame period.
    virtual void aviResume() = 0;
    virtual void aviStop() = 0;
    virtual bool aviIsRunning() const = 0;
    // A recording runs and takes frames: not while its writer is still being made ready for the frames told at the
    // start, when a frame added is refused and counted nowhere.
    virtual bool aviIsReady() const = 0;
    // Of the current (or last) recording: the frames the writer took, once it closed those its file keeps, and the
    // frames offered to it that are not in the file. Once it closed, the two make up every frame it was offered.
    virtual int32_t aviFramesAdded() = 0;
    virtual int64_t aviFramesDropped() const = 0;
    virtual VideoFormat videoformat() = 0;
    virtual double framerate() const = 0;
};

} // namespace app
