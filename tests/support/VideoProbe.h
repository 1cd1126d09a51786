#pragma once
#include <filesystem>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace testsupport {

// What decoding a video file with libavformat/libavcodec gives back.
struct DecodedVideo {
    bool opened = false;
    AVCodecID codec = AV_CODEC_ID_NONE;
    int width = 0, height = 0, frames = 0;
    AVRational rate{0, 1};
    double durationSeconds = 0;
    bool ptsIncreasing = true;
    int centreY = 0, centreU = 0, centreV = 0; // of the first frame
};

// Decodes every frame of the file's best video stream.
DecodedVideo decodeVideo(const std::filesystem::path& file);

} // namespace testsupport
