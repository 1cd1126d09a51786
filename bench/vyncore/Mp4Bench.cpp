// Encoding speed of the MP4 writer for 1080p BGRa8 camera frames (frames per second = items per second).
#include "vynmedia/Mp4Writer.h"
#include "vynmedia/PixelFormat.h"

#include <benchmark/benchmark.h>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

using namespace vynmedia;

namespace {

void mp4Bench(benchmark::State& state, VideoCodec codec)
{
    constexpr int w = 1920, h = 1080;
    if (!Mp4Writer::encoderAvailable(codec)) {
        state.SkipWithError("encoder not available");
        return;
    }
    const size_t pitch = minimumPitch(0x02200017, w);
    // A moving gradient with a little noise, closer to camera content than flat colour.
    std::vector<std::vector<uint8_t>> frames(8, std::vector<uint8_t>(pitch * h));
    std::mt19937 rng(3);
    for (size_t f = 0; f < frames.size(); ++f)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint8_t* p = frames[f].data() + y * pitch + 4 * x;
                p[0] = static_cast<uint8_t>(x + 8 * f), p[1] = static_cast<uint8_t>(y),
                p[2] = static_cast<uint8_t>(rng() & 15);
                p[3] = 255;
            }
    const auto file = std::filesystem::temp_directory_path() / "vyncore_bench.mp4";
    Mp4Writer writer(codec);
    std::string error;
    if (!writer.begin(file, 0x02200017, w, h, 30, {}, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    size_t i = 0;
    for (auto _ : state) {
        const ImageView v{0x02200017, w, h, pitch, frames[i++ % frames.size()].data()};
        if (!writer.addFrame(v, error)) {
            state.SkipWithError(error.c_str());
            break;
        }
    }
    writer.finish(error);
    std::filesystem::remove(file);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

} // namespace

BENCHMARK_CAPTURE(mp4Bench, H264_BGRa8_1080p, VideoCodec::H264)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(mp4Bench, H265_BGRa8_1080p, VideoCodec::H265)->UseRealTime()->Unit(benchmark::kMillisecond);
