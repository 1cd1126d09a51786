// The writer's colour conversion gives what one whole-frame swscale pass with exact rounding gives: the same bytes
// for every layout, sliced or not, and for BGRa8, converted by the writer's own loops, on any number of threads.
#include "Yuv420Converter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

extern "C" {
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace {

// The caller owns the returned frame and releases it with av_frame_free. An alignment of 0 lets
// FFmpeg choose the row padding, so linesize can exceed the plane's width. The check is an EXPECT
// because gtest's ASSERT macros return void and cannot be used in a function that returns a value.
AVFrame* yuvFrame(int w, int h)
{
    AVFrame* f = av_frame_alloc();
    f->format = AV_PIX_FMT_YUV420P;
    f->width = w;
    f->height = h;
    EXPECT_GE(av_frame_get_buffer(f, 0), 0);
    return f;
}

// How many samples of the three planes differ.
int64_t differingSamples(const AVFrame* a, const AVFrame* b, int w, int h)
{
    int64_t n = 0;
    for (int p = 0; p < 3; ++p) {
        // Chroma planes are halved in both directions, rounding up: 642x482 gives 321x241, and a
        // width of 5 would give 3.
        const int pw = p ? (w + 1) / 2 : w, ph = p ? (h + 1) / 2 : h;
        // Each frame is indexed by its own linesize and x stops at pw, so row padding never counts
        // as a difference.
        for (int y = 0; y < ph; ++y)
            for (int x = 0; x < pw; ++x)
                n += a->data[p][y * a->linesize[p] + x] != b->data[p][y * b->linesize[p] + x];
    }
    return n;
}

} // namespace

TEST(Yuv420Converter, SlicedConversionMatchesOneWholeFramePassOnNoise)
{
    struct Layout {
        AVPixelFormat av;
        int bytesPerPixel;
    };
    const Layout layouts[] = {{AV_PIX_FMT_BGRA, 4},     {AV_PIX_FMT_BGR24, 3},    {AV_PIX_FMT_GRAY8, 1},
                              {AV_PIX_FMT_GRAY16LE, 2}, {AV_PIX_FMT_BGRA64LE, 8}, {AV_PIX_FMT_YUYV422, 2}};
    // 1000x6 has three chroma rows and 2x2 just one, so eight threads outnumber them; the 241
    // chroma rows of 642x482 divide evenly by neither 3 nor 8.
    const std::pair<int, int> sizes[] = {{1920, 1080}, {642, 482}, {16, 16}, {1000, 6}, {2, 2}};
    // The fixed seed repeats the same noise on each run. All cases draw from this one generator,
    // so reordering layouts or sizes changes their data.
    std::mt19937 rng(5);
    for (const Layout& l : layouts)
        for (auto [w, h] : sizes) {
            // For 642 pixels of BGR24 this is 1926 + 24 = 1950 bytes, so code that took rows as
            // tightly packed would drift.
            const size_t pitch = size_t(w) * l.bytesPerPixel + 24; // padded rows
            std::vector<uint8_t> src(pitch * h);
            for (auto& b : src)
                b = static_cast<uint8_t>(rng());
            SwsContext* plain =
                sws_getContext(w, h, l.av, w, h, AV_PIX_FMT_YUV420P, SWS_BILINEAR | SWS_ACCURATE_RND, nullptr,
                               nullptr, nullptr);
            ASSERT_TRUE(plain);
            AVFrame* expected = yuvFrame(w, h);
            // These layouts are all packed, so only plane 0 is set.
            const uint8_t* planes[4] = {src.data(), nullptr, nullptr, nullptr};
            const int strides[4] = {static_cast<int>(pitch), 0, 0, 0};
            sws_scale(plain, planes, strides, 0, h, expected->data, expected->linesize);
            sws_freeContext(plain);
            for (int threads : {1, 3, 8}) {
                vynmedia::Yuv420Converter converter;
                ASSERT_TRUE(converter.open(w, h, l.av, threads));
                AVFrame* out = yuvFrame(w, h);
                std::string error;
                for (int frame = 0; frame < 2; ++frame) { // the second frame reuses the slices' state
                    ASSERT_TRUE(converter.convert(src.data(), pitch, out, error)) << error;
                    const std::string what = std::string(av_get_pix_fmt_name(l.av)) + " " + std::to_string(w) + "x" +
                                             std::to_string(h) + " threads " + std::to_string(threads);
                    EXPECT_EQ(differingSamples(expected, out, w, h), 0) << what;
                }
                av_frame_free(&out);
            }
            av_frame_free(&expected);
        }
}
