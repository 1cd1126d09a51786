#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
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
    AVRational rate{0, 1};         // the stream's average rate, as FFmpeg gives it
    AVRational guessedRate{0, 1};  // FFmpeg's r_frame_rate: a standard rate the frames' times fit, else the declared
    AVRational declaredRate{0, 1}; // the rate the stream's timing information declares (0/1: none)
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

// One fragment of a fragmented MP4 of one track: where its data ends in the file, when it starts and how long each
// of its frames lasts, in seconds.
struct Mp4Fragment {
    size_t end = 0;
    double startS = 0;
    std::vector<double> durationsS;
    double endS() const
    {
        double end = startS;
        for (double d : durationsS)
            end += d;
        return end;
    }
};

// What the first `size` bytes of a fragmented MP4 of one track hold, read box by box: the length its index claims
// (the movie header's; -1 without one) and its whole fragments, in order.
struct Mp4Layout {
    double claimS = -1;
    std::vector<Mp4Fragment> fragments;
};
Mp4Layout mp4Layout(const std::vector<uint8_t>& bytes, size_t size);

// The frame rate GStreamer's discoverer gives the file ("30/1"); empty when it cannot tell or is not installed.
std::string frameRateByGStreamer(const std::filesystem::path& file);

// Whether a fragmented MP4 was finished: its writer ends it with the fragments' random-access offset box ("mfro");
// a file being written, or cut short, plays up to its last fragment without one.
bool isFinishedMp4(const std::filesystem::path& file);

// What a shell command printed on its standard output and error; its exit status in status. The command runs
// without the sanitizer libraries a sanitized test preloads (LD_PRELOAD), which other programs may hang in.
std::string commandOutput(const std::string& command, int* status = nullptr);

// How FFmpeg times the frames it decodes: in the periods of the rate it takes the clip's to be, counted from the
// first frame (its default; two frames nearest one period are an error there, which a camera's jitter can bring
// about in a sound clip), or in the stream's own time base (an error there is in the clip's own times).
enum class FfmpegTiming { RatePeriods, StreamTimeBase };

// What FFmpeg prints while it decodes the whole file (`ffmpeg -v error -i FILE -f null -`): empty for a clip it
// reads without complaint. Its exit status in status.
std::string ffmpegComplaints(const std::filesystem::path& file, int* status = nullptr,
                             FfmpegTiming timing = FfmpegTiming::RatePeriods);

// What is wrong with the times of the file's video packets as ffprobe lists them (-show_packets), packet by packet:
// a decoding time that does not rise, a frame shown at another time than it is decoded (the writer makes no
// B-frames). Empty when nothing is; "no packets" for a file ffprobe reads none of (or is not installed). (Its
// packets' durations are no reading of the file's: it gives every one the period of the stream's rate.)
std::string packetTimeFaults(const std::filesystem::path& file);

// The frames MediaInfo counts in the file's video; -1 when it cannot tell or is not installed.
int framesByMediaInfo(const std::filesystem::path& file);

// The file's length in seconds as the common readers tell it, by reader: "ffprobe" (the format's duration),
// "gst-discoverer-1.0" and "mediainfo" (the general duration). A reader that is not installed, or that cannot
// read the file, is missing from the map. tools/packages.txt brings all three.
std::map<std::string, double> lengthsByReaders(const std::filesystem::path& file);

// The settings that each libx264 encoder which made the clip tells in its first frame ("x264 - core ... options:
// cabac=1 ..."), in the clip's order: a writer that opened its encoder again tells each one.
std::vector<std::string> x264Settings(const std::filesystem::path& file);

// Whether libx264's settings string holds the option as written ("subme=0").
bool hasX264Option(const std::string& settings, const std::string& option);

} // namespace testsupport
