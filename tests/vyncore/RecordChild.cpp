// A recording through the C functions that the recording tests end the hard way, in a process of its own.
//   vyncore_record_child paced <file> <rate>
//       640 x 480 frames at that many per second (the rate the file is begun with), in wrapped memory (timed by the
//       call), until killed (60 s at most). After each frame is added, one line on stdout: the seconds since the
//       first frame was added.
//   vyncore_record_child fill <file> <copy> [uncuttable]
//       320 x 240 grain frames as fast as the writer takes them, captured at 30 per second, until a frame is
//       refused (1000 at most). Prints "added <n>", "error: <text>", "finish: <text>" and "kept <frames the writer
//       says the file holds>", then copies the file. "uncuttable": the file cannot be cut (ftruncate fails).
//   vyncore_record_child reopen <file>
//       Begins a file whose opening without creating it finds no descriptor left (the second one, as in a process
//       that has used up its descriptors). Prints "error: <text>" when that fails.
#include "LastError.h"
#include "vyncore.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {
bool uncuttable = false;
const char* descriptorless = nullptr; // "reopen": the file an open without creating it fails for
} // namespace

// The library's calls of ftruncate come here: a file system that refuses to cut a file, when asked for.
extern "C" int ftruncate(int fd, off_t length)
{
    if (uncuttable) {
        errno = EIO;
        return -1;
    }
    return static_cast<int>(syscall(SYS_ftruncate, fd, length));
}

// The library's opens come here: an open of the "reopen" file that does not create it fails as when no descriptor
// is left. Running out of descriptors for real would also starve the sanitizers, whose checks open pipes.
extern "C" int open(const char* path, int flags, ...)
{
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list args;
        va_start(args, flags);
        mode = static_cast<mode_t>(va_arg(args, int));
        va_end(args);
    } else if (descriptorless && std::strcmp(path, descriptorless) == 0) {
        errno = EMFILE;
        return -1;
    }
    return static_cast<int>(syscall(SYS_openat, AT_FDCWD, path, flags, mode));
}

// The same function under the name that code built for large files calls.
extern "C" int open64(const char* path, int flags, ...) __attribute__((alias("open"), nothrow));

namespace {

std::wstring widePath(const char* path)
{
    const std::string s(path);
    return std::wstring(s.begin(), s.end()); // the tests' paths are ASCII
}

VYN_VIDEO_WRITER* begin(const char* path, const vyn_image_type& type, double rate)
{
    VYN_VIDEO_WRITER* w = nullptr;
    if (!vyn_videowriter_create(VYN_VIDEO_WRITER_TYPE_MP4_H264, &w) ||
        !vyn_videowriter_begin_fileW(w, widePath(path).c_str(), &type, rate)) {
        std::printf("error: %s\n", lastMessage().c_str());
        if (w)
            vyn_videowriter_unref(w);
        return nullptr;
    }
    return w;
}

int paced(const char* path, double rate)
{
    // Large enough for the encoder to take all the frame threads it would choose for itself.
    const vyn_image_type type{VYN_PIXELFORMAT_MONO8, 640, 480};
    VYN_VIDEO_WRITER* w = begin(path, type, rate);
    if (!w)
        return 1;
    std::vector<uint8_t> pixels(640 * 480);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rate * 60; ++i) {
        std::this_thread::sleep_until(start + std::chrono::microseconds(std::llround(i * 1e6 / rate)));
        for (size_t p = 0; p < pixels.size(); ++p)
            pixels[p] = static_cast<uint8_t>(p % 640 + i * 4);
        VYN_IMAGE_BUFFER* frame = nullptr;
        if (!vyn_imagebuffer_wrap_memory(&frame, pixels.data(), pixels.size(), 640, &type, nullptr, nullptr) ||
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
    VYN_VIDEO_WRITER* w = begin(path, type, 30.0);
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
    int64_t kept = -1;
    vyn_videowriter_get_frames_kept(w, &kept);
    std::printf("kept %lld\n", static_cast<long long>(kept));
    vyn_videowriter_unref(w);
    std::error_code copied;
    std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing, copied);
    return copied ? 1 : 0;
}

int reopen(const char* path)
{
    descriptorless = path;
    const vyn_image_type type{VYN_PIXELFORMAT_MONO8, 64, 48};
    VYN_VIDEO_WRITER* w = begin(path, type, 30.0);
    if (w)
        vyn_videowriter_unref(w);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    vyn_init_config cfg{2, 0, 0, nullptr, 0}; // no log: stdout is the tests'
    if (!vyn_init_library(&cfg))
        return 1;
    const std::string mode = argc > 2 ? argv[1] : "";
    if (mode == "paced" && argc > 3)
        return paced(argv[2], std::atof(argv[3]));
    if (mode == "fill" && argc > 3) {
        uncuttable = argc > 4 && std::string(argv[4]) == "uncuttable";
        return fill(argv[2], argv[3]);
    }
    if (mode == "reopen")
        return reopen(argv[2]);
    std::fprintf(stderr, "usage: %s paced <file> <rate> | fill <file> <copy> [uncuttable] | reopen <file>\n", argv[0]);
    return 2;
}
