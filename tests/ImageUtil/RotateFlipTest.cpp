#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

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
