#pragma once
#include "vynmedia/Convert.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace vynmedia {

enum class VideoCodec { H264, H265 };

struct Mp4Settings {
    bool useHardwareAcceleration = false; // accepted and ignored: encoding is done in software
    bool bitRateAuto = true;              // let the encoder choose (constant quality)
    int64_t bitRate = 8000000;            // bits per second, used when bitRateAuto is false
};

// Writes an H.264 or H.265 MP4 file. Frames are encoded as yuv420p; odd widths and heights are padded
// to the next even size by repeating the last column/row. When the nominal rate is unknown (fps <= 0 or
// NaN) the file is timed at 25 frames per second. Not thread-safe: one thread drives a writer.
class Mp4Writer {
public:
    explicit Mp4Writer(VideoCodec codec);
    ~Mp4Writer(); // finishes an open file
    Mp4Writer(const Mp4Writer&) = delete;
    Mp4Writer& operator=(const Mp4Writer&) = delete;

    static int64_t minBitRate();
    static int64_t maxBitRate();
    // Whether this build's FFmpeg has the software encoder for codec.
    static bool encoderAvailable(VideoCodec codec);

    // pixelFormat: Mono8, Mono16, BGR8, BGRa8, BGRa16 or any format canConvert() turns into BGRa8.
    bool begin(const std::filesystem::path& path, uint32_t pixelFormat, int width, int height, double fps,
               const Mp4Settings& settings, std::string& error);
    bool addFrame(const ImageView& frame, std::string& error); // frame consumed (encoded) on return
    bool finish(std::string& error);                           // always leaves a playable MP4 if begun
    bool isOpen() const;
    int64_t framesWritten() const;

private:
    struct Impl;
    VideoCodec codec_;
    std::unique_ptr<Impl> impl_;
};

} // namespace vynmedia
