#pragma once
#include <cstdint>
#include <filesystem>
#include <vector>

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
    double durationSeconds = 0;     // as the container states it: the end of the last frame
    std::vector<double> ptsSeconds; // of every decoded frame, in output order
    bool ptsIncreasing = true;
    int centreY = 0, centreU = 0, centreV = 0; // of the first frame
    std::vector<uint8_t> firstLuma;            // the first frame's luma plane, width x height
    std::vector<uint8_t> lastLuma;             // the last frame's

    // Luma of the first frame at (x, y); -1 outside.
    int lumaAt(int x, int y) const
    {
        return x < 0 || y < 0 || x >= width || y >= height ? -1 : firstLuma[static_cast<size_t>(y) * width + x];
    }
};

// Decodes every frame of the file's best video stream.
DecodedVideo decodeVideo(const std::filesystem::path& file);

} // namespace testsupport
