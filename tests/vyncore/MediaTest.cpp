// Conversions, image files and MP4 files through the C functions.
#include "VyncoreTest.h"

#include <atomic>
#include <filesystem>
#include <random>
#include <unistd.h>
#include <vector>

#include "support/VideoProbe.h"

namespace fs = std::filesystem;

namespace {

// The vector owns the pixels and the handle only refers to them. The destructor's body runs before
// the members are destroyed, so the handle is released while its bytes still exist. Keep each
// object in place: a copy would release the same handle a second time.
struct Owned {
    std::vector<uint8_t> bytes;
    VYN_IMAGE_BUFFER* buffer = nullptr;
    Owned(uint32_t format, int w, int h, size_t pitch)
    {
        bytes.resize(pitch * h);
        // The product wraps at 256: byte 36 holds 252 and byte 37 holds 3. As 7 is odd, 256 bytes
        // in a row take every value once, so neighbouring pixels differ and the row padding is
        // filled too.
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = uint8_t(i * 7);
        vyn_image_type t{format, w, h};
        // A constructor cannot use the ASSERT macros, which return from the function they stand
        // in. A failed wrap is therefore recorded, and the test goes on to its next step.
        EXPECT_TRUE(vyn_imagebuffer_wrap_memory(&buffer, bytes.data(), bytes.size(), pitch, &t, nullptr, nullptr))
            << lastMessage();
    }
    ~Owned() { vyn_imagebuffer_unref(buffer); }
};

// The process id keeps test processes that run side by side out of each other's folder. Tests of
// one process get the same path, which works because each removes the folder with all its files on
// leaving, a failed ASSERT included.
struct TempFolder {
    fs::path path = fs::temp_directory_path() / ("vyncore-media-" + std::to_string(::getpid()));
    TempFolder() { fs::create_directories(path); }
    ~TempFolder() { fs::remove_all(path); }
};

using testsupport::decodeVideo;
using Decoded = testsupport::DecodedVideo;

// Shared by the callback and the test that passes its address as the context. It outlives a test,
// so its user sets it to 0 first.
std::atomic<int> g_released{0};
// Comparing the context with the counter's address shows that the library hands the caller's
// pointer through unchanged. The callback frees nothing, since the memory belongs to a vector in
// the test.
void onRelease(void* data, size_t size, void* ctx)
{
    EXPECT_EQ(ctx, &g_released);
    EXPECT_NE(data, nullptr);
    EXPECT_GT(size, 0u);
    ++g_released;
}

} // namespace

class MediaTest : public VyncoreTest {};

// A null name in the table asks only that the library has some name for the code, without fixing
// its text. The bits are those a pixel takes in memory: 12 for the packed Mono12p, and 4 channels
// of 16, so 64, for BGRa16.
TEST_F(MediaTest, PixelFormatNamesAndBits)
{
    struct Case {
        uint32_t code;
        const char* name;
        int32_t bpp;
    } cases[] = {{VYN_PIXELFORMAT_MONO8, "Mono8", 8},           {VYN_PIXELFORMAT_MONO12P, "Mono12p", 12},
                 {VYN_PIXELFORMAT_BAYER_BG16, "BayerBG16", 16}, {VYN_PIXELFORMAT_BGRA16, "BGRa16", 64},
                 {VYN_PIXELFORMAT_LIB_MONO8, nullptr, 8},       {VYN_PIXELFORMAT_LIB_MONO12P, nullptr, 12},
                 {VYN_PIXELFORMAT_LIB_MONO16, nullptr, 16}};
    for (auto& c : cases) {
        const char* name = vyn_pixelformat_tostring(c.code);
        // Must stop the test here, because the name is streamed into the messages below and a null
        // text cannot be.
        ASSERT_NE(name, nullptr) << std::hex << c.code;
        if (c.name) {
            EXPECT_STREQ(name, c.name);
        }
        EXPECT_EQ(vyn_pixelformat_bpp(c.code), c.bpp) << name;
    }
    EXPECT_EQ(vyn_pixelformat_tostring(0x12345678), nullptr);
    EXPECT_EQ(lastCode(), VYN_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(vyn_pixelformat_bpp(VYN_PIXELFORMAT_INVALID), 0);
}

TEST_F(MediaTest, CopyConvertsIntoTheDestinationFormat)
{
    const uint32_t sources[] = {VYN_PIXELFORMAT_MONO8,         VYN_PIXELFORMAT_MONO10,     VYN_PIXELFORMAT_MONO12P,
                                VYN_PIXELFORMAT_MONO12_PACKED, VYN_PIXELFORMAT_MONO16,     VYN_PIXELFORMAT_BAYER_GR8,
                                VYN_PIXELFORMAT_BAYER_RG10,    VYN_PIXELFORMAT_BAYER_GB12, VYN_PIXELFORMAT_BAYER_BG16,
                                VYN_PIXELFORMAT_BGR8,          VYN_PIXELFORMAT_BGRA8,      VYN_PIXELFORMAT_YUV422_8,
                                VYN_PIXELFORMAT_LIB_MONO12P};
    // With 13 sources this makes 65 pairs. Only the success of each copy is checked here; the
    // pixel values are the subject of the next test.
    const uint32_t targets[] = {VYN_PIXELFORMAT_MONO8, VYN_PIXELFORMAT_MONO16, VYN_PIXELFORMAT_BGR8,
                                VYN_PIXELFORMAT_BGRA8, VYN_PIXELFORMAT_BGRA16};
    VYN_BUFFER_POOL* pool = nullptr;
    ASSERT_TRUE(vyn_bufferpool_create(&pool, nullptr));
    for (uint32_t from : sources) {
        const int w = 34, h = 6; // even sizes suit Bayer and YUV; 34 is no multiple of the packing
        // Rounds the row's bits up to whole bytes and adds 4 bytes of padding, so the pitch is
        // never just the row's length. Mono12p: 34 * 12 = 408 bits, 51 bytes, pitch 55. Mono8: 34
        // bytes, pitch 38.
        size_t pitch = (size_t(w) * vyn_pixelformat_bpp(from) + 7) / 8 + 4;
        Owned src(from, w, h, pitch);
        for (uint32_t to : targets) {
            vyn_image_type t{to, w, h};
            VYN_IMAGE_BUFFER* dst = nullptr;
            ASSERT_TRUE(vyn_bufferpool_get_buffer(pool, &t, nullptr, &dst));
            EXPECT_TRUE(vyn_imagebuffer_copy(src.buffer, dst, 0))
                << vyn_pixelformat_tostring(from) << " -> " << vyn_pixelformat_tostring(to) << ": " << lastMessage();
            vyn_imagebuffer_unref(dst);
        }
    }
    // Sizes must match.
    Owned a(VYN_PIXELFORMAT_MONO8, 8, 8, 8);
    // Same format and height as the source, half its width: only the size can make this copy fail.
    vyn_image_type other{VYN_PIXELFORMAT_MONO8, 4, 8};
    VYN_IMAGE_BUFFER* b = nullptr;
    ASSERT_TRUE(vyn_bufferpool_get_buffer(pool, &other, nullptr, &b));
    EXPECT_FALSE(vyn_imagebuffer_copy(a.buffer, b, 0));
    vyn_imagebuffer_unref(b);
    vyn_bufferpool_unref(pool);
}

// Two pixels per case, through the C functions: the codes reach the right layouts, the library's own codes included.
TEST_F(MediaTest, CopyGivesKnownPixelsOfSmallImages)
{
    // Mono16 is little-endian and keeps its high byte: 34 12 is 0x1234 and gives 0x12. Mono10 lies
    // in the low bits of two bytes and loses its lowest two: FF 03 is 1023 and gives 255, 00 02 is
    // 512 and gives 128. A grey value is repeated in blue, green and red, and alpha is filled with
    // 0xFF.
    struct Case {
        uint32_t from;
        std::vector<uint8_t> in;
        uint32_t to;
        std::vector<uint8_t> out;
    } cases[] = {
        {VYN_PIXELFORMAT_MONO8, {0x10, 0xF0}, VYN_PIXELFORMAT_BGRA8, {0x10, 0x10, 0x10, 0xFF, 0xF0, 0xF0, 0xF0, 0xFF}},
        {VYN_PIXELFORMAT_LIB_MONO8, {0x10, 0xF0}, VYN_PIXELFORMAT_MONO8, {0x10, 0xF0}},
        {VYN_PIXELFORMAT_MONO16, {0x34, 0x12, 0xCD, 0xAB}, VYN_PIXELFORMAT_MONO8, {0x12, 0xAB}},
        {VYN_PIXELFORMAT_MONO10, {0xFF, 0x03, 0x00, 0x02}, VYN_PIXELFORMAT_MONO8, {0xFF, 0x80}},
        {VYN_PIXELFORMAT_BGR8, {1, 2, 3, 4, 5, 6}, VYN_PIXELFORMAT_BGRA8, {1, 2, 3, 0xFF, 4, 5, 6, 0xFF}},
    };
    for (auto& c : cases) {
        vyn_image_type in{c.from, 2, 1}, out{c.to, 2, 1};
        VYN_IMAGE_BUFFER *src = nullptr, *dst = nullptr;
        // The destination buffer wraps this vector, so the copy writes straight into it. The pitch
        // is the whole vector: for two BGRA8 pixels 8 bytes of image and 4 of padding. The
        // expected bytes are extended with the same 0xEE, so one comparison covers pixels and
        // padding.
        std::vector<uint8_t> result(c.out.size() + 4, 0xEE); // the pitch's padding stays untouched
        ASSERT_TRUE(vyn_imagebuffer_wrap_memory(&src, c.in.data(), c.in.size(), c.in.size(), &in, nullptr, nullptr));
        ASSERT_TRUE(
            vyn_imagebuffer_wrap_memory(&dst, result.data(), result.size(), result.size(), &out, nullptr, nullptr));
        EXPECT_TRUE(vyn_imagebuffer_copy(src, dst, 0)) << std::hex << c.from << ": " << lastMessage();
        std::vector<uint8_t> expected = c.out;
        expected.resize(result.size(), 0xEE);
        EXPECT_EQ(result, expected) << std::hex << c.from << " -> " << c.to;
        vyn_imagebuffer_unref(src);
        vyn_imagebuffer_unref(dst);
    }
}

TEST_F(MediaTest, WrappedMemoryIsReleasedOnceAtTheLastUnref)
{
    std::vector<uint8_t> mem(64 * 4);
    vyn_image_type t{VYN_PIXELFORMAT_MONO8, 64, 4};
    VYN_IMAGE_BUFFER* b = nullptr;
    g_released = 0;
    // Four rows of 64 bytes fill the 256 bytes exactly, so this size is just enough.
    ASSERT_TRUE(vyn_imagebuffer_wrap_memory(&b, mem.data(), mem.size(), 64, &t, onRelease, &g_released));
    EXPECT_EQ(vyn_imagebuffer_get_ptr(b), mem.data());
    vyn_image_type small{VYN_PIXELFORMAT_MONO16, 64, 4};
    VYN_IMAGE_BUFFER* tooSmall = nullptr;
    // Two bytes a pixel need 64 * 2 * 4 = 512 bytes, and only 256 are there. The refused wrap must
    // leave the first buffer on the same memory alone, which the count of 0 then shows.
    EXPECT_FALSE(vyn_imagebuffer_wrap_memory(&tooSmall, mem.data(), mem.size(), 0, &small, nullptr, nullptr));
    EXPECT_EQ(g_released, 0);
    vyn_imagebuffer_unref(b);
    EXPECT_EQ(g_released, 1);
}

TEST_F(MediaTest, ACaptureTimeBelongsToItsBufferAndItsCopies)
{
    Owned wrapped(VYN_PIXELFORMAT_MONO8, 16, 4, 16);
    int64_t t = -1;
    // A buffer without a time reports "no data", which tells it apart from a bad argument and from
    // a bad handle, checked below.
    EXPECT_FALSE(vyn_imagebuffer_get_capture_time(wrapped.buffer, &t));
    EXPECT_EQ(lastCode(), VYN_ERROR_NO_DATA);
    EXPECT_FALSE(vyn_imagebuffer_set_capture_time(wrapped.buffer, -1));
    EXPECT_EQ(lastCode(), VYN_ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(vyn_imagebuffer_get_capture_time(nullptr, &t));
    EXPECT_EQ(lastCode(), VYN_ERROR_INVALID_HANDLE);
    ASSERT_TRUE(vyn_imagebuffer_set_capture_time(wrapped.buffer, 1234567890123));
    ASSERT_TRUE(vyn_imagebuffer_get_capture_time(wrapped.buffer, &t));
    EXPECT_EQ(t, 1234567890123);

    // A pool's buffer has none, a copy takes the source's, and a reused one starts without again.
    VYN_BUFFER_POOL* pool = nullptr;
    ASSERT_TRUE(vyn_bufferpool_create(&pool, nullptr));
    const vyn_image_type type{VYN_PIXELFORMAT_BGRA8, 16, 4};
    VYN_IMAGE_BUFFER* copy = nullptr;
    ASSERT_TRUE(vyn_bufferpool_get_buffer(pool, &type, nullptr, &copy));
    EXPECT_FALSE(vyn_imagebuffer_get_capture_time(copy, &t));
    // The source is Mono8 and the copy BGRA8, so the time is carried over by a converting copy as
    // well.
    ASSERT_TRUE(vyn_imagebuffer_copy(wrapped.buffer, copy, 0));
    ASSERT_TRUE(vyn_imagebuffer_get_capture_time(copy, &t));
    EXPECT_EQ(t, 1234567890123);
    // Kept only to compare addresses after the release; it is not read through.
    void* memory = vyn_imagebuffer_get_ptr(copy);
    vyn_imagebuffer_unref(copy);
    VYN_IMAGE_BUFFER* reused = nullptr;
    ASSERT_TRUE(vyn_bufferpool_get_buffer(pool, &type, nullptr, &reused));
    // Without the same memory the next check would prove nothing: a buffer made anew has no time
    // in any case.
    EXPECT_EQ(vyn_imagebuffer_get_ptr(reused), memory) << "the pool was expected to hand the same buffer out again";
    EXPECT_FALSE(vyn_imagebuffer_get_capture_time(reused, &t));
    vyn_imagebuffer_unref(reused);
    vyn_bufferpool_unref(pool);
}

TEST_F(MediaTest, ImagesAreSavedToWidePaths)
{
    TempFolder tmp;
    // Odd sizes with three kinds of row end: 3 bytes of padding for Mono8, none for Mono16 (33 * 2
    // = 66) and 1 for BGR8 (33 * 3 = 99).
    Owned mono(VYN_PIXELFORMAT_MONO8, 33, 17, 36);
    Owned mono16(VYN_PIXELFORMAT_MONO16, 33, 17, 66);
    Owned colour(VYN_PIXELFORMAT_BGR8, 33, 17, 100);
    for (VYN_IMAGE_BUFFER* b : {mono.buffer, mono16.buffer, colour.buffer}) {
        // The bits per pixel, 8, 16 and 24, keep the three images' names apart. A shared number
        // would make one image overwrite another, and the count of 3 * 4 = 12 files below would
        // not be reached.
        std::wstring base = tmp.path.wstring() + L"/bild-\u00e4\u4e2d-" + std::to_wstring(vyn_pixelformat_bpp([&] {
                                vyn_image_type t{};
                                vyn_imagebuffer_get_image_type(b, &t);
                                return t.pixel_format;
                            }()));
        vyn_save_jpeg_options jpeg{85};
        EXPECT_TRUE(vyn_imagebuffer_save_as_bmpW(b, (base + L".bmp").c_str(), nullptr)) << lastMessage();
        EXPECT_TRUE(vyn_imagebuffer_save_as_pngW(b, (base + L".png").c_str(), nullptr)) << lastMessage();
        EXPECT_TRUE(vyn_imagebuffer_save_as_tiffW(b, (base + L".tif").c_str(), nullptr)) << lastMessage();
        EXPECT_TRUE(vyn_imagebuffer_save_as_jpegW(b, (base + L".jpg").c_str(), &jpeg)) << lastMessage();
    }
    int files = 0;
    for (auto& e : fs::directory_iterator(tmp.path)) {
        EXPECT_GT(fs::file_size(e.path()), 0u) << e.path();
        // These are the UTF-8 bytes of the two characters U+00E4 and U+4E2D in the wide name, so
        // the name on disk must be UTF-8.
        EXPECT_NE(e.path().filename().string().find("\xc3\xa4\xe4\xb8\xad"), std::string::npos);
        ++files;
    }
    EXPECT_EQ(files, 12);
    // The folder exists and the same image was saved as JPEG above, so the quality of 0 is what
    // gets refused.
    vyn_save_jpeg_options bad{0};
    EXPECT_FALSE(vyn_imagebuffer_save_as_jpegW(mono.buffer, (tmp.path.wstring() + L"/x.jpg").c_str(), &bad));
    EXPECT_EQ(lastCode(), VYN_ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(vyn_imagebuffer_save_as_pngW(mono.buffer, L"/no/such/folder/x.png", nullptr));
    EXPECT_NE(lastCode(), 0);
}

TEST_F(MediaTest, VideoWriterMakesAPlayableFileFromOddSizedFrames)
{
    TempFolder tmp;
    VYN_VIDEO_WRITER* w = nullptr;
    ASSERT_TRUE(vyn_videowriter_create(VYN_VIDEO_WRITER_TYPE_MP4_H264, &w));
    VYN_PROPERTY_MAP* map = nullptr;
    ASSERT_TRUE(vyn_videowriter_get_property_map(w, &map));
    VYN_PROPERTY* rate = nullptr;
    ASSERT_TRUE(vyn_propmap_find_integer(map, "BitRate", &rate));
    int64_t lo = 0, hi = 0;
    ASSERT_TRUE(vyn_prop_integer_get_min(rate, &lo));
    ASSERT_TRUE(vyn_prop_integer_get_max(rate, &hi));
    EXPECT_LT(lo, hi);
    EXPECT_FALSE(vyn_prop_integer_set_value(rate, 2000)); // locked while the rate is automatic
    ASSERT_TRUE(vyn_propmap_set_value_bool(map, "BitRateAuto", false));
    EXPECT_TRUE(vyn_prop_integer_set_value(rate, 2000)) << lastMessage();
    // A value above the maximum is refused, not clamped to it.
    EXPECT_FALSE(vyn_prop_integer_set_value(rate, hi + 1));
    VYN_PROPERTY* hw = nullptr;
    EXPECT_TRUE(vyn_propmap_find_boolean(map, "UseHardwareAcceleration", &hw));
    vyn_prop_unref(hw);
    vyn_prop_unref(rate);
    vyn_propmap_unref(map);

    // No file is open yet and the frame is null; either way nothing may be accepted.
    EXPECT_FALSE(vyn_videowriter_add_frame(w, nullptr));
    int64_t shareNs = 0;
    EXPECT_FALSE(vyn_videowriter_get_share_ns(w, &shareNs)) << "no file is open";
    vyn_image_type t{VYN_PIXELFORMAT_BAYER_RG8, 65, 33};
    std::wstring path = tmp.path.wstring() + L"/clip.mp4";
    ASSERT_TRUE(vyn_videowriter_begin_fileW(w, path.c_str(), &t, -1.0)) << lastMessage();
    // One writer has one file open at a time. The refused second call must not disturb the first
    // file, which goes on to receive the ten frames.
    EXPECT_FALSE(vyn_videowriter_begin_fileW(w, path.c_str(), &t, 25.0));
    // Of the bound of 0.5 s, half at the least and some left to the caller's queue, whatever the encoder's threads.
    ASSERT_TRUE(vyn_videowriter_get_share_ns(w, &shareNs)) << lastMessage();
    EXPECT_GE(shareNs, 250'000'000);
    EXPECT_LT(shareNs, 500'000'000);
    EXPECT_FALSE(vyn_videowriter_get_share_ns(w, nullptr));
    for (int i = 0; i < 10; ++i) {
        // The frame and its bytes end with each pass, before the next one is made.
        Owned frame(VYN_PIXELFORMAT_BAYER_RG8, 65, 33, 65);
        ASSERT_TRUE(vyn_videowriter_add_frame(w, frame.buffer)) << lastMessage();
    }
    // Differs from the opened file in format and in width, 64 instead of 65. The refusal leaves
    // the file usable: it can still be finished, and it holds ten frames.
    Owned wrong(VYN_PIXELFORMAT_MONO8, 64, 33, 64);
    EXPECT_FALSE(vyn_videowriter_add_frame(w, wrong.buffer));
    ASSERT_TRUE(vyn_videowriter_finish_file(w)) << lastMessage();
    EXPECT_FALSE(vyn_videowriter_finish_file(w));
    vyn_videowriter_unref(w);
    const Decoded clip = decodeVideo(tmp.path / "clip.mp4");
    ASSERT_TRUE(clip.opened);
    EXPECT_EQ(clip.frames, 10);
    EXPECT_EQ(clip.width, 66); // 4:2:0 video needs even sizes: the last column and row are repeated
    EXPECT_EQ(clip.height, 34);

    // A writer dropped with an open file still finishes it.
    ASSERT_TRUE(vyn_videowriter_create(VYN_VIDEO_WRITER_TYPE_MP4_H265, &w));
    std::wstring path2 = tmp.path.wstring() + L"/unfinished.mp4";
    vyn_image_type m{VYN_PIXELFORMAT_MONO8, 64, 32};
    ASSERT_TRUE(vyn_videowriter_begin_fileW(w, path2.c_str(), &m, 30.0)) << lastMessage();
    ASSERT_TRUE(vyn_videowriter_get_share_ns(w, &shareNs)) << lastMessage();
    EXPECT_EQ(shareNs, 250'000'000) << "libx265 holds no frame back: half of the bound";
    Owned frame(VYN_PIXELFORMAT_MONO8, 64, 32, 64);
    ASSERT_TRUE(vyn_videowriter_add_frame(w, frame.buffer));
    // No finish call comes before this: the last release has to write out the pending frame and
    // close the file, as decoding it shows.
    vyn_videowriter_unref(w);
    const Decoded unfinished = decodeVideo(tmp.path / "unfinished.mp4");
    EXPECT_EQ(unfinished.frames, 1);
    EXPECT_EQ(unfinished.width, 64);
    EXPECT_FALSE(vyn_videowriter_create(7, &w));
}

// The recording settings compute rates in kbit/s (e.g. 7656 for 1080p30) and hand them to "BitRate" as they are.
TEST_F(MediaTest, VideoWriterBitRateIsInKbitPerSecond)
{
    TempFolder tmp;
    VYN_VIDEO_WRITER* w = nullptr;
    ASSERT_TRUE(vyn_videowriter_create(VYN_VIDEO_WRITER_TYPE_MP4_H264, &w));
    VYN_PROPERTY_MAP* map = nullptr;
    ASSERT_TRUE(vyn_videowriter_get_property_map(w, &map));
    VYN_PROPERTY* rate = nullptr;
    ASSERT_TRUE(vyn_propmap_find_integer(map, "BitRate", &rate));
    int64_t lo = 0, hi = 0, value = 0;
    ASSERT_TRUE(vyn_prop_integer_get_min(rate, &lo));
    ASSERT_TRUE(vyn_prop_integer_get_max(rate, &hi));
    ASSERT_TRUE(vyn_prop_integer_get_value(rate, &value));
    EXPECT_STREQ(vyn_prop_integer_get_unit(rate), "kbit/s");
    EXPECT_EQ(lo, 100);
    EXPECT_EQ(hi, 100000);
    EXPECT_EQ(value, 8000);
    // The rate is locked while it is automatic, so this must come before the value is set.
    ASSERT_TRUE(vyn_propmap_set_value_bool(map, "BitRateAuto", false));
    ASSERT_TRUE(vyn_prop_integer_set_value(rate, 2000)) << lastMessage();
    vyn_prop_unref(rate);
    vyn_propmap_unref(map);

    // Fresh noise in every frame does not compress, so the file's size follows the requested rate.
    const int width = 320, height = 240, frames = 90;
    const double fps = 30;
    vyn_image_type t{VYN_PIXELFORMAT_MONO8, width, height};
    const fs::path file = tmp.path / "rate.mp4";
    ASSERT_TRUE(vyn_videowriter_begin_fileW(w, file.wstring().c_str(), &t, fps)) << lastMessage();
    // Made before the first is handed in: frames that come more than a moment apart come on a camera's time,
    // and a writer slowed down (by a sanitizer) lets such a frame give way to the next.
    std::mt19937 rng(7);
    const size_t frameBytes = size_t(width) * height;
    // 90 frames of 76,800 bytes, 6,912,000 in all, in one block. The frames below point into it
    // without a release callback, so it has to stay until the writer is done with them. The fixed
    // seed gives the same noise in every run.
    std::vector<uint8_t> noise(frameBytes * frames);
    for (auto& b : noise)
        b = uint8_t(rng());
    for (int i = 0; i < frames; ++i) {
        // Frame i starts at i * 76,800 and is stamped i / 30 s in whole nanoseconds: frame 1 at
        // 33,333,333, frame 89 at 2,966,666,667. Each stamp is computed from i, so rounding does
        // not add up.
        VYN_IMAGE_BUFFER* frame = nullptr;
        ASSERT_TRUE(vyn_imagebuffer_wrap_memory(&frame, noise.data() + frameBytes * size_t(i), frameBytes, width, &t,
                                                nullptr, nullptr));
        // Captured at the nominal rate: the rate is per second of capture time.
        ASSERT_TRUE(vyn_imagebuffer_set_capture_time(frame, std::llround(i * 1e9 / fps)));
        ASSERT_TRUE(vyn_videowriter_add_frame(w, frame)) << lastMessage();
        vyn_imagebuffer_unref(frame);
    }
    ASSERT_TRUE(vyn_videowriter_finish_file(w)) << lastMessage();
    // Read after finishing and before the writer is released. The number is only told in the
    // message if frames are missing.
    int64_t dropped = -1;
    EXPECT_TRUE(vyn_videowriter_get_frames_dropped(w, &dropped));
    vyn_videowriter_unref(w);

    const Decoded d = decodeVideo(file);
    // Stops here when a frame is lost, as the rate of a shorter clip would say little about the
    // setting.
    ASSERT_EQ(d.frames, frames) << "the writer dropped " << dropped;
    // Falls back to the nominal 90 / 30 = 3 s when the probe gives no duration, which also avoids
    // a division by zero.
    const double seconds = d.durationSeconds > 0 ? d.durationSeconds : frames / fps;
    const double bitsPerSecond = double(fs::file_size(file)) * 8 / seconds;
    // The encoder may spend its rate buffer early, so a short clip runs somewhat above the rate; far from
    // both 100 kbit/s (the value taken as bit/s and clamped) and the default 8 Mbit/s.
    EXPECT_GT(bitsPerSecond, 1.2e6);
    EXPECT_LT(bitsPerSecond, 3.5e6);
}
