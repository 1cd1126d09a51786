#include "vyn/VideoWriter.h"

#include "vyn/detail/Result.h"

namespace vyn {

VideoWriter::VideoWriter(VideoWriterType type, Error& err)
{
    c_interface::VYN_VIDEO_WRITER* handle = nullptr;
    if (detail::checkResult(err, vyn_videowriter_create(static_cast<uint32_t>(type), &handle)))
        handle_ = handle;
}

VideoWriter::~VideoWriter()
{
    vyn_videowriter_unref(handle_);
}

std::unique_ptr<VideoWriter> VideoWriter::create(VideoWriterType type, Error& err)
{
    return std::make_unique<VideoWriter>(type, err);
}

bool VideoWriter::beginFile(const std::wstring& path, const ImageType& type, double frameRate, Error& err)
{
    return beginFile(path.c_str(), type, frameRate, err);
}

bool VideoWriter::beginFile(const wchar_t* path, const ImageType& type, double frameRate, Error& err)
{
    vyn_image_type t{type.pixelFormat, type.width, type.height};
    return detail::checkResult(err, vyn_videowriter_begin_fileW(handle_, path, &t, frameRate));
}

bool VideoWriter::addFrame(const std::shared_ptr<ImageBuffer>& buffer, Error& err)
{
    return detail::checkResult(err, vyn_videowriter_add_frame(handle_, buffer ? buffer->handle() : nullptr));
}

bool VideoWriter::addFrame(const std::shared_ptr<ImageBuffer>& buffer, int64_t dueNs, Error& err)
{
    return detail::checkResult(err,
                               vyn_videowriter_add_frame_due(handle_, buffer ? buffer->handle() : nullptr, dueNs));
}

bool VideoWriter::finishFile(Error& err)
{
    return detail::checkResult(err, vyn_videowriter_finish_file(handle_));
}

int64_t VideoWriter::framesKept(Error& err) const
{
    return detail::getValue<int64_t>(err, handle_, vyn_videowriter_get_frames_kept);
}

int64_t VideoWriter::framesDropped(Error& err) const
{
    return detail::getValue<int64_t>(err, handle_, vyn_videowriter_get_frames_dropped);
}

int64_t VideoWriter::shareNs(Error& err) const
{
    return detail::getValue<int64_t>(err, handle_, vyn_videowriter_get_share_ns);
}

PropertyMap VideoWriter::propertyMap(Error& err) const
{
    c_interface::VYN_PROPERTY_MAP* map = nullptr;
    if (vyn_videowriter_get_property_map(handle_, &map))
        return detail::succeedWith(err, PropertyMap(map, false));
    return detail::failWith(err, PropertyMap());
}

} // namespace vyn
