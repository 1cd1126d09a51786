// A recording through the C functions that the recording tests end the hard way, in a process of its own.
//   vyncore_record_child paced <file>
//       160 x 120 frames at 30 per second, in wrapped memory (timed by the call), until killed (60 s at most).
//       After each frame is added, one line on stdout: the seconds since the first frame was added.
//   vyncore_record_child fill <file> <copy>
//       320 x 240 grain frames as fast as the writer takes them, captured at 30 per second, until a frame is
//       refused (1000 at most). Prints "added <n>", "error: <text>" and "finish: <text>", then copies the file.
#include "LastError.h"
#include "vyncore.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

std::wstring widePath(const char* path)
{
    const std::string s(path);
    return std::wstring(s.begin(), s.end()); // the tests' paths are ASCII
}

VYN_VIDEO_WRITER* begin(const char* path, const vyn_image_type& type)
{
    VYN_VIDEO_WRITER* w = nullptr;
    if (!vyn_videowriter_create(VYN_VIDEO_WRITER_TYPE_MP4_H264, &w) ||
        !vyn_videowriter_begin_fileW(w, widePath(path).c_str(), &type, 30.0)) {
        std::printf("error: %s\n", lastMessage().c_str());
        return nullptr;
    }
    return w;
}

int paced(const char* path)
{
    const vyn_image_type type{VYN_PIXELFORMAT_MONO8, 160, 120};
    VYN_VIDEO_WRITER* w = begin(path, type);
    if (!w)
        return 1;
    std::vector<uint8_t> pixels(160 * 120);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 30 * 60; ++i) {
        std::this_thread::sleep_until(start + std::chrono::microseconds(std::llround(i * 1e6 / 30)));
        for (size_t p = 0; p < pixels.size(); ++p)
            pixels[p] = static_cast<uint8_t>(p % 160 + i * 4);
        VYN_IMAGE_BUFFER* frame = nullptr;
        if (!vyn_imagebuffer_wrap_memory(&frame, pixels.data(), pixels.size(), 160, &type, nullptr, nullptr) ||
            !vyn_videowriter_add_frame(w, frame)) {
            std::printf("error: %s\n", lastMessage().c_str());
            return 1;
        }
        vyn_imagebuffer_unref(frame);
        const std::chrono::duration<double> since = std::chrono::steady_clock::now() - start;
        std::printf("%.3f\n", since.count());
        std::fflush(stdout);
    }
    vyn_videowriter_unref(w);
    return 0;
}

int fill(const char* path, const char* copy)
{
    const vyn_image_type type{VYN_PIXELFORMAT_MONO8, 320, 240};
    VYN_VIDEO_WRITER* w = begin(path, type);
    if (!w)
        return 1;
    std::mt19937 rng(9);
    std::vector<uint8_t> pixels(320 * 240);
    int added = 0;
    std::string error;
    for (; added < 1000; ++added) {
        for (size_t p = 0; p < pixels.size(); ++p)
            pixels[p] = static_cast<uint8_t>(64 + p % 320 / 8 + rng() % 48);
        VYN_IMAGE_BUFFER* frame = nullptr;
        vyn_imagebuffer_wrap_memory(&frame, pixels.data(), pixels.size(), 320, &type, nullptr, nullptr);
        vyn_imagebuffer_set_capture_time(frame, std::llround(added * 1e9 / 30));
        const bool ok = vyn_videowriter_add_frame(w, frame);
        if (!ok)
            error = lastMessage();
        vyn_imagebuffer_unref(frame);
        if (!ok)
            break;
    }
    std::printf("added %d\nerror: %s\n", added, error.c_str());
    const bool finished = vyn_videowriter_finish_file(w);
    std::printf("finish: %s\n", finished ? "" : lastMessage().c_str());
    vyn_videowriter_unref(w);
    std::error_code copied;
    std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing, copied);
    return copied ? 1 : 0;
}

} // namespace

int main(int argc, char** argv)
{
    vyn_init_config cfg{2, 0, 0, nullptr, 0}; // no log: stdout is the tests'
    if (!vyn_init_library(&cfg))
        return 1;
    const std::string mode = argc > 2 ? argv[1] : "";
    if (mode == "paced")
        return paced(argv[2]);
    if (mode == "fill" && argc > 3)
        return fill(argv[2], argv[3]);
    std::fprintf(stderr, "usage: %s paced <file> | fill <file> <copy>\n", argv[0]);
    return 2;
}
