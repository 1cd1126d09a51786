#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "ImageUtil/Image.h"
#include "ImageUtil/rotate_flip.h"

namespace {

// A 3 x 2 source of the given format whose pixels are a..f (top row a b c, bottom row d e f), each pixel filled
// with its letter in every byte; stored with padding after each row, top-down or bottom-up.
struct Source {
    int format;
    int bpp;
    std::vector<uint8_t> bytes;
    kelpix::image_descriptor desc;
    Source(int fmt, int bytes_per_pixel, bool bottom_up = false) : format(fmt), bpp(bytes_per_pixel)
    {
        const uint32_t stride = 3 * bpp + 5;
        bytes.assign(stride * 2, 0xEE);
        const char* rows[2] = {"abc", "def"};
        for (int r = 0; r < 2; ++r) {
            const int stored = bottom_up ? 1 - r : r;
            for (int c = 0; c < 3; ++c)
                std::memset(bytes.data() + stored * stride + c * bpp, rows[r][c], bpp);
        }
        desc = {fmt, 3, 2, stride, bottom_up, bytes.data(), false};
    }
};

// The letters of an output image, row by row ("da/eb/fc").
std::string letters(const std::shared_ptr<orvix::IImageBuffer>& img, int bpp)
{
    std::string s;
    for (int y = 0; y < img->height(); ++y) {
        if (y)
            s += '/';
        for (int x = 0; x < img->width(); ++x)
            s += char(img->data()[y * img->pitch() + x * bpp]);
    }
    return s;
}

struct Op {
    int angle;
    bool v, h;
    const char* expected;
};

const Op kOps[] = {{0, false, false, "abc/def"},    {0, true, false, "def/abc"},    {0, false, true, "cba/fed"},
                   {0, true, true, "fed/cba"},      {90, false, false, "da/eb/fc"}, {90, true, false, "ad/be/cf"},
                   {90, false, true, "fc/eb/da"},   {90, true, true, "cf/be/ad"},   {180, false, false, "fed/cba"},
                   {180, true, false, "cba/fed"},   {180, false, true, "def/abc"},  {180, true, true, "abc/def"},
                   {270, false, false, "cf/be/ad"}, {270, true, false, "fc/eb/da"}, {270, false, true, "ad/be/cf"},
                   {270, true, true, "da/eb/fc"},   {360, false, false, "abc/def"}, {-90, false, true, "cba/fed"},
                   {45, true, false, "def/abc"}};

} // namespace

TEST(RotateFlip, EveryOperationOnEveryFormatAndRowOrder)
{
    const std::pair<int, int> formats[] = {{1, 3}, {2, 4}, {3, 8}, {4, 1}, {9, 2}};
    for (auto [format, bpp] : formats)
        for (bool bottom_up : {false, true})
            for (const Op& op : kOps) {
                Source src(format, bpp, bottom_up);
                std::shared_ptr<orvix::IImageBuffer> target;
                const auto out = ImageUtil::rotate_flip_image(src.desc, op.angle, op.v, op.h, target);
                ASSERT_TRUE(out);
                EXPECT_EQ(out, target);
                EXPECT_EQ(letters(out, bpp), op.expected) << "format " << format << " angle " << op.angle << " v "
                                                          << op.v << " h " << op.h << (bottom_up ? " bottom-up" : "");
                EXPECT_EQ(out->pixelFormat(), format);
            }
}

TEST(RotateFlip, AlphaIsKeptOnlyByWholeRowCopies)
{
    Source rgb32(2, 4); // every byte of pixel 'a' is 'a', alpha included
    std::shared_ptr<orvix::IImageBuffer> target;
    ImageUtil::rotate_flip_image(rgb32.desc, 0, true, false, target);
    EXPECT_EQ(target->data()[3], 'd');
    ImageUtil::rotate_flip_image(rgb32.desc, 180, true, true, target);
    EXPECT_EQ(target->data()[0], 'a');
    EXPECT_EQ(target->data()[3], 255);
    Source rgb64(3, 8);
    ImageUtil::rotate_flip_image(rgb64.desc, 90, false, false, target);
    EXPECT_EQ(target->data()[6], 255);
    EXPECT_EQ(target->data()[7], 255);
}

TEST(RotateFlip, ReusesAMatchingTargetAndKeepsItsPadding)
{
    Source src(4, 1);
    auto padded = std::make_shared<orvix::Pixmap>(3, 2, 3 + 16, orvix::MONO8);
    std::memset(padded->data(), 0x77, padded->byteSize());
    std::shared_ptr<orvix::IImageBuffer> target = padded;
    const auto out = ImageUtil::rotate_flip_image(src.desc, 0, false, true, target);
    EXPECT_EQ(out.get(), padded.get());
    EXPECT_EQ(letters(out, 1), "cba/fed");
    for (int y = 0; y < 2; ++y)
        for (int i = 3; i < 19; ++i)
            EXPECT_EQ(padded->data()[y * 19 + i], 0x77);

    // Another size (a quarter turn swaps the sides) or format gets a new image.
    ImageUtil::rotate_flip_image(src.desc, 90, false, false, target);
    EXPECT_NE(target.get(), padded.get());
    EXPECT_EQ(target->width(), 2);
    const auto kept = target;
    ImageUtil::rotate_flip_image(src.desc, 270, false, false, target);
    EXPECT_EQ(target, kept);
    Source other(9, 2);
    ImageUtil::rotate_flip_image(other.desc, 90, false, false, target);
    EXPECT_NE(target, kept);
}

TEST(RotateFlip, RefusesLayoutsItCannotTurn)
{
    std::shared_ptr<orvix::IImageBuffer> target = std::make_shared<ImageUtil::Image>(2, 2, orvix::MONO8);
    const auto before = target;
    for (int format : {5, 8, 10, 13, 14}) {
        Source src(format, 1);
        try {
            ImageUtil::rotate_flip_image(src.desc, 90, false, false, target);
            FAIL() << format;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "create_img_item: Invalid Image Type");
        }
        EXPECT_EQ(target, before);
    }
    for (int format : {15, 22, 31, 32, -1}) {
        Source src(format, 1);
        try {
            ImageUtil::rotate_flip_image(src.desc, 0, false, false, target);
            FAIL() << format;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("cannot be rotated"), std::string::npos) << e.what();
        }
        EXPECT_EQ(target, before) << "a refused frame leaves the target alone";
    }
    kelpix::image_descriptor none;
    EXPECT_FALSE(ImageUtil::rotate_flip_image(none, 0, false, false, target));
    EXPECT_FALSE(target) << "no image in, no image out";

    Source empty(4, 1);
    empty.desc.width = 0;
    const auto out = ImageUtil::rotate_flip_image(empty.desc, 90, true, false, target);
    EXPECT_EQ(out->width(), 2);
    EXPECT_EQ(out->height(), 0);
}

namespace {

// The plain per-pixel definition: mirrors first, then the clockwise turn; four- and eight-byte pixels come out
// opaque unless the whole row is copied as it is.
std::vector<uint8_t> reference(const kelpix::image_descriptor& d, int bpp, int angle, bool v, bool h, uint32_t& outW,
                               uint32_t& outH)
{
    const int64_t W = d.width, H = d.height;
    const bool quarter = angle == 90 || angle == 270;
    outW = uint32_t(quarter ? H : W);
    outH = uint32_t(quarter ? W : H);
    std::vector<uint8_t> out(std::size_t(outW) * outH * bpp);
    auto mirrored = [&](int64_t r, int64_t c) {
        return kelpix::picture_row(d, uint32_t(v ? H - 1 - r : r)) + (h ? W - 1 - c : c) * bpp;
    };
    for (int64_t i = 0; i < outH; ++i)
        for (int64_t j = 0; j < outW; ++j) {
            const uint8_t* s = angle == 90    ? mirrored(H - 1 - j, i)
                               : angle == 270 ? mirrored(j, W - 1 - i)
                               : angle == 180 ? mirrored(H - 1 - i, W - 1 - j)
                                              : mirrored(i, j);
            uint8_t* o = out.data() + (i * outW + j) * bpp;
            std::memcpy(o, s, bpp);
            if (!(angle == 0 && !h) && (bpp == 4 || bpp == 8))
                std::memset(o + (bpp == 4 ? 3 : 6), 0xFF, bpp == 4 ? 1 : 2);
        }
    return out;
}

// Every mirror combination of each angle against the plain definition, row by row.
void expect_turns_match_reference(const kelpix::image_descriptor& src, int bpp, std::initializer_list<int> angles)
{
    for (int angle : angles)
        for (int flips = 0; flips < 4; ++flips) {
            const bool v = flips & 1, h = flips & 2;
            uint32_t outW = 0, outH = 0;
            const auto expected = reference(src, bpp, angle, v, h, outW, outH);
            std::shared_ptr<orvix::IImageBuffer> target;
            ImageUtil::rotate_flip_image(src, angle, v, h, target);
            ASSERT_EQ(uint32_t(target->width()), outW);
            ASSERT_EQ(uint32_t(target->height()), outH);
            bool same = true;
            for (uint32_t y = 0; y < outH && same; ++y)
                same = std::memcmp(target->data() + std::size_t(y) * target->pitch(),
                                   expected.data() + std::size_t(y) * outW * bpp, outW * bpp) == 0;
            EXPECT_TRUE(same) << "format " << src.format << " " << src.width << "x" << src.height << " angle " << angle
                              << " v " << v << " h " << h << (src.bottom_up ? " bottom-up" : "");
        }
}

} // namespace

TEST(RotateFlip, QuarterTurnsMatchThePlainDefinitionOnNoise)
{
    // Sizes around the transposes' blocks, strips and tiles (8 x 8 bytes, 4 x 4 words, strips of 512 to 2048
    // bytes, tiles of 256 columns), one row or column, and frames large enough to be split over threads; padded
    // rows, both row orders.
    const std::pair<int, int> formats[] = {{4, 1}, {9, 2}, {1, 3}, {2, 4}, {3, 8}};
    const std::pair<uint32_t, uint32_t> sizes[] = {{1, 1},   {1, 9},  {9, 1},    {7, 5},    {8, 8},
                                                   {13, 17}, {67, 3}, {600, 37}, {37, 600}, {1031, 517}};
    uint32_t seed = 99;
    for (auto [format, bpp] : formats)
        for (auto [w, hgt] : sizes) {
            const uint32_t stride = w * bpp + 7;
            std::vector<uint8_t> bytes(std::size_t(stride) * hgt);
            for (auto& b : bytes)
                b = uint8_t((seed = seed * 1664525u + 1013904223u) >> 24);
            for (bool bottom_up : {false, true})
                expect_turns_match_reference({format, w, hgt, stride, bottom_up, bytes.data(), false}, bpp,
                                             {90, 270, 180});
        }
}

namespace {

// Bytes that end exactly where an inaccessible page begins: reading one byte past them crashes the test.
class GuardedBytes {
public:
    explicit GuardedBytes(std::size_t n)
    {
        const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
        span_ = (n + page - 1) / page * page + page;
        void* p = mmap(nullptr, span_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            throw std::runtime_error("mmap failed");
        base_ = static_cast<uint8_t*>(p);
        mprotect(base_ + span_ - page, page, PROT_NONE);
        data_ = base_ + span_ - page - n;
    }
    ~GuardedBytes() { munmap(base_, span_); }
    GuardedBytes(const GuardedBytes&) = delete;
    GuardedBytes& operator=(const GuardedBytes&) = delete;
    uint8_t* data() { return data_; }

private:
    uint8_t* base_ = nullptr;
    uint8_t* data_ = nullptr;
    std::size_t span_ = 0;
};

} // namespace

TEST(RotateFlip, QuarterTurnsOfTightRowsReadNothingPastTheFrame)
{
    // Rows without padding, the last one ending at a guard page: the wide loads of the block kernels must stop
    // short of the frame's end at every strip and row edge.
    const std::pair<int, int> formats[] = {{4, 1}, {9, 2}, {1, 3}, {2, 4}, {3, 8}};
    const std::pair<uint32_t, uint32_t> sizes[] = {{5, 7}, {6, 6}, {341, 10}, {1031, 9}};
    uint32_t seed = 5;
    for (auto [format, bpp] : formats)
        for (auto [w, hgt] : sizes) {
            const uint32_t stride = w * bpp;
            GuardedBytes bytes(std::size_t(stride) * hgt);
            for (std::size_t i = 0; i < std::size_t(stride) * hgt; ++i)
                bytes.data()[i] = uint8_t((seed = seed * 1664525u + 1013904223u) >> 24);
            for (bool bottom_up : {false, true})
                expect_turns_match_reference({format, w, hgt, stride, bottom_up, bytes.data(), false}, bpp, {90, 270});
        }
}
