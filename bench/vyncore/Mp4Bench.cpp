// Encoding speed of the MP4 writer for 1080p BGRa8 camera frames (frames per second = items per second): per
// frame in a long recording, and as whole recordings of 300 frames (begin, frames, finish). Where CMake finds
// the ffmpeg command line, the same 300 frames piped into it as raw BGRa, encoded with the writer's settings
// (libx264 superfast without B-frames at the automatic bit rate, a key frame every 2 s, bilinear BT.601
// conversion to yuv420p rounded exactly, which gives the writer's bytes, fragmented MP4 of half-second fragments, and libx264's own threading, as ffmpeg chooses
// it), are timed in the same run for comparison. The whole-recording cases then tell their clip's size and its
// quality against the frames it was made of: PSNR (luma, and the average of the planes, in dB) and SSIM (all
// planes), by ffmpeg's psnr and ssim filters on the decoded clip against the source frames converted to yuv420p
// alike. Where CMake finds GStreamer's gst-launch-1.0, the same frames go through its x264enc with the same
// settings too (skipped with the reason where it or x264enc is missing). Side by side on four free cores:
//   taskset -c 0-3 build/bench/vyncore_bench --benchmark_filter=300frames
// On two cores, one of them busy:
//   taskset -c 1 sh -c 'while :; do :; done' & taskset -c 0,1 build/bench/vyncore_bench --benchmark_filter=300frames
#include "vynmedia/Mp4Writer.h"
#include "vynmedia/PixelFormat.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <random>
#include <regex>
#include <string>
#include <unistd.h>
#include <vector>
#include <vyncore.h>

using namespace vynmedia;

namespace {

constexpr int kW = 1920, kH = 1080, kRate = 30, kRecordingFrames = 300;
constexpr uint32_t kBgra8 = VYN_PIXELFORMAT_BGRA8;

// A moving gradient with a little noise, closer to camera content than flat colour.
const std::vector<std::vector<uint8_t>>& frames()
{
    static const std::vector<std::vector<uint8_t>> all = [] {
        const size_t pitch = minimumPitch(kBgra8, kW);
        std::vector<std::vector<uint8_t>> f(8, std::vector<uint8_t>(pitch * kH));
        std::mt19937 rng(3);
        for (size_t i = 0; i < f.size(); ++i)
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x) {
                    uint8_t* p = f[i].data() + y * pitch + 4 * x;
                    p[0] = static_cast<uint8_t>(x + 8 * i), p[1] = static_cast<uint8_t>(y),
                    p[2] = static_cast<uint8_t>(rng() & 15);
                    p[3] = 255;
                }
        return f;
    }();
    return all;
}

// Frames captured at the nominal rate.
int64_t frameTimeNs(size_t i)
{
    return static_cast<int64_t>(i) * 1'000'000'000 / kRate;
}

// Of this process: two benches run at once (on other cores) must not write or remove each other's clips.
std::filesystem::path outputFile(const char* name)
{
    return std::filesystem::temp_directory_path() / (std::to_string(getpid()) + "_" + name);
}

#ifdef VANTREL_FFMPEG_EXECUTABLE
// The clip's quality against the frames it was made of, and its size, as counters of the case.
void countQuality(benchmark::State& state, const std::filesystem::path& clip)
{
    const auto source = outputFile("vyncore_bench_source.bgra");
    {
        std::ofstream out(source, std::ios::binary | std::ios::trunc);
        for (const auto& f : frames())
            out.write(reinterpret_cast<const char*>(f.data()), static_cast<std::streamsize>(f.size()));
    }
    // The source's frames repeat as the recording took them; the reference is converted with the writer's
    // bilinear BT.601 limited-range conversion, exactly rounded (the writer's very bytes), so that the figures tell
    // the encoder's loss.
    const std::string command =
        std::string("'") + VANTREL_FFMPEG_EXECUTABLE + "' -nostats -i '" + clip.string() +
        "' -f rawvideo -pix_fmt bgra -s " + std::to_string(kW) + "x" + std::to_string(kH) + " -r " +
        std::to_string(kRate) + " -stream_loop -1 -i '" + source.string() +
        "' -lavfi \"[1:v]scale=flags=bilinear+accurate_rnd:out_color_matrix=bt601:out_range=tv,format=yuv420p,split[r1][r2];"
        "[0:v][r1]psnr=shortest=1[p];[p][r2]ssim=shortest=1\" -f null - 2>&1";
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            output.append(buffer, n);
        pclose(pipe);
    }
    std::smatch m;
    if (std::regex_search(output, m, std::regex(R"(PSNR y:([0-9.]+) .* average:([0-9.]+))"))) {
        state.counters["psnr_y_dB"] = std::stod(m[1]);
        state.counters["psnr_dB"] = std::stod(m[2]);
    }
    if (std::regex_search(output, m, std::regex(R"(SSIM .* All:([0-9.]+))")))
        state.counters["ssim"] = std::stod(m[1]);
    std::error_code ignored;
    state.counters["MB"] = static_cast<double>(std::filesystem::file_size(clip, ignored)) / 1e6;
    std::filesystem::remove(source, ignored);
}
#else
void countQuality(benchmark::State&, const std::filesystem::path&) {}
#endif

void mp4Bench(benchmark::State& state, VideoCodec codec)
{
    if (!Mp4Writer::encoderAvailable(codec)) {
        state.SkipWithError("encoder not available");
        return;
    }
    const size_t pitch = minimumPitch(kBgra8, kW);
    const auto file = outputFile("vyncore_bench.mp4");
    Mp4Writer writer(codec);
    std::string error;
    if (!writer.begin(file, kBgra8, kW, kH, kRate, {}, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    size_t i = 0;
    for (auto _ : state) {
        const ImageView v{kBgra8, kW, kH, pitch, frames()[i % frames().size()].data()};
        if (!writer.addFrame(v, frameTimeNs(i++), error)) {
            state.SkipWithError(error.c_str());
            break;
        }
    }
    writer.finish(error);
    std::filesystem::remove(file);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void recordingBench(benchmark::State& state)
{
    const size_t pitch = minimumPitch(kBgra8, kW);
    const auto file = outputFile("vyncore_bench_recording.mp4");
    std::string error;
    for (auto _ : state) {
        Mp4Writer writer(VideoCodec::H264);
        bool ok = writer.begin(file, kBgra8, kW, kH, kRate, {}, error);
        for (int i = 0; ok && i < kRecordingFrames; ++i)
            ok = writer.addFrame({kBgra8, kW, kH, pitch, frames()[i % frames().size()].data()}, frameTimeNs(i), error);
        if (!ok || !writer.finish(error)) {
            state.SkipWithError(error.c_str());
            break;
        }
    }
    countQuality(state, file);
    std::filesystem::remove(file);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRecordingFrames);
}

// Pipes the 300 frames, raw BGRa, into a command that encodes them into file, timed per whole recording, and counts
// the clip's size and quality.
void pipedBench(benchmark::State& state, const std::string& command, const std::filesystem::path& file,
                const char* tool)
{
    for (auto _ : state) {
        FILE* pipe = popen(command.c_str(), "w");
        if (!pipe) {
            state.SkipWithError(fmt::format("cannot start {}", tool).c_str());
            break;
        }
        bool ok = true;
        for (int i = 0; ok && i < kRecordingFrames; ++i) {
            const auto& f = frames()[i % frames().size()];
            ok = std::fwrite(f.data(), 1, f.size(), pipe) == f.size();
        }
        if (pclose(pipe) != 0 || !ok) {
            state.SkipWithError(fmt::format("{} failed", tool).c_str());
            break;
        }
    }
    countQuality(state, file);
    std::filesystem::remove(file);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRecordingFrames);
}

#ifdef VANTREL_FFMPEG_EXECUTABLE
void ffmpegCliBench(benchmark::State& state)
{
    const auto file = outputFile("vyncore_bench_ffmpeg.mp4");
    const int64_t autoRate = Mp4Writer::autoBitRate(VideoCodec::H264, kW, kH, kRate);
    const std::string bitRate = std::to_string(autoRate);
    const std::string command =
        std::string("'") + VANTREL_FFMPEG_EXECUTABLE + "' -v error -y -f rawvideo -pix_fmt bgra -s " +
        std::to_string(kW) + "x" + std::to_string(kH) + " -r " + std::to_string(kRate) +
        " -i - -c:v libx264 -preset superfast -bf 0 -g " + std::to_string(2 * kRate) + " -b:v " + bitRate +
        " -maxrate " + bitRate + " -bufsize " + std::to_string(2 * autoRate) +
        " -movflags empty_moov+default_base_moof -frag_duration 500000 -flush_packets 1" +
        " -sws_flags bilinear+accurate_rnd -pix_fmt yuv420p -color_range tv -colorspace smpte170m -color_primaries smpte170m"
        " -color_trc smpte170m -f mp4 '" +
        file.string() + "'";
    pipedBench(state, command, file, "ffmpeg");
}
BENCHMARK(ffmpegCliBench)
    ->Name("FfmpegCli_H264_BGRa8_1080p_300frames")
    ->UseRealTime()
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);
#endif

// The same frames through GStreamer's x264enc with the writer's settings (superfast, no B-frames, a key frame every
// 2 s, the automatic bit rate with a buffer of 2 s, BT.601 limited range, fragments of half a second) and GStreamer's
// own threading (x264enc's automatic threads, videoconvert on every processor, as the writer converts), with a queue
// before the conversion and one before the encoder so that reading, converting and encoding overlap as in a
// GStreamer application (in one streaming thread the pipeline made 40 frames/s converting alone). The pipe is read
// a frame at a time: in fdsrc's 4 KiB blocks the parser's gathering took more time than the encoder.
void gstreamerBench(benchmark::State& state)
{
#ifdef VANTREL_GST_LAUNCH_EXECUTABLE
    const std::string inspect = std::string("'") + VANTREL_GST_INSPECT_EXECUTABLE + "' x264enc >/dev/null 2>&1";
    if (std::system(inspect.c_str()) != 0) {
        state.SkipWithError("GStreamer has no x264enc element (gstreamer1.0-plugins-ugly is not installed)");
        return;
    }
    const auto file = outputFile("vyncore_bench_gstreamer.mp4");
    const int64_t autoRate = Mp4Writer::autoBitRate(VideoCodec::H264, kW, kH, kRate);
    const std::string command =
        fmt::format("'{}' -q fdsrc fd=0 blocksize={} ! queue ! rawvideoparse format=bgra width={} height={} "
                    "framerate={}/1 ! videoconvert n-threads=0 dither=none ! "
                    "video/x-raw,format=I420,colorimetry=bt601 ! queue ! x264enc speed-preset=superfast bframes=0 key-int-max={} bitrate={} vbv-buf-capacity=2000 ! "
                    "mp4mux fragment-duration=500 ! filesink location='{}' >/dev/null",
                    VANTREL_GST_LAUNCH_EXECUTABLE, kW * kH * 4, kW, kH, kRate, 2 * kRate, autoRate / 1000,
                    file.string());
    pipedBench(state, command, file, "gst-launch-1.0");
#else
    state.SkipWithError("gst-launch-1.0 was not found when the build was configured");
#endif
}
BENCHMARK(gstreamerBench)
    ->Name("GStreamer_H264_BGRa8_1080p_300frames")
    ->UseRealTime()
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_CAPTURE(mp4Bench, H264_BGRa8_1080p, VideoCodec::H264)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(mp4Bench, H265_BGRa8_1080p, VideoCodec::H265)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(recordingBench)
    ->Name("Recording_H264_BGRa8_1080p_300frames")
    ->UseRealTime()
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);
