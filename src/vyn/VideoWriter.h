#pragma once

#include "vyn/Error.h"
#include "vyn/ImageBuffer.h"
#include "vyn/PropertyMap.h"
#include "vyn/detail/CInterface.h"

#include <cstdint>
#include <memory>
#include <string>

namespace vyn {

enum class VideoWriterType : uint32_t { MP4_H264 = 0, MP4_H265 = 1 };

// Writes one MP4 file: beginFile, addFrame for each frame (may run on a library thread), finishFile.
class VideoWriter {
public:
    explicit VideoWriter(VideoWriterType type, Error& err = Error::followLibraryBehavior());
    ~VideoWriter();
    VideoWriter(const VideoWriter&) = delete;
    VideoWriter& operator=(const VideoWriter&) = delete;

    // The object exists even when creation failed (its handle is then null).
    static std::unique_ptr<VideoWriter> create(VideoWriterType type, Error& err = Error::followLibraryBehavior());

    bool beginFile(const std::wstring& path, const ImageType& type, double frameRate,
                   Error& err = Error::followLibraryBehavior());
    bool beginFile(const wchar_t* path, const ImageType& type, double frameRate,
                   Error& err = Error::followLibraryBehavior());
    bool addFrame(const std::shared_ptr<ImageBuffer>& buffer, Error& err = Error::followLibraryBehavior());
    // A frame that is to be on the disk by dueNs (steady clock; 0: the writer's own share of the bound from now).
    bool addFrame(const std::shared_ptr<ImageBuffer>& buffer, int64_t dueNs,
                  Error& err = Error::followLibraryBehavior());
    bool finishFile(Error& err = Error::followLibraryBehavior());
    // The frames the file holds once finishFile returned, also after it failed (a full disk keeps fewer than were
    // added); 0 before.
    int64_t framesKept(Error& err = Error::followLibraryBehavior()) const;
    // Of the frames added to the open (or last) file, those that gave way to newer ones before they were encoded,
    // because they could no longer reach the disk in time. Any thread, also while a frame is added.
    int64_t framesDropped(Error& err = Error::followLibraryBehavior()) const;
    // Of a frame's time bound, the writer's part from its addFrame, for the open file; the caller's queue has the rest.
    int64_t shareNs(Error& err = Error::followLibraryBehavior()) const;
    // "UseHardwareAcceleration", "BitRateAuto", "BitRate".
    PropertyMap propertyMap(Error& err = Error::followLibraryBehavior()) const;

private:
    c_interface::VYN_VIDEO_WRITER* handle_ = nullptr;
};

} // namespace vyn
