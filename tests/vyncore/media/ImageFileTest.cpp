/*
 * Saves generated pictures with saveImageFile into a temporary directory and decodes them again
 * through libpng, libjpeg, libtiff and a hand-written BMP parser. Picture fills the source pixels
 * from a formula and works out from the same formula what a file should hold. readBack picks the
 * reader by file type, and the readers bring the content into one Decoded layout, so a single loop
 * can compare the formats. The later tests also look at the directory itself: what a successful
 * save replaces and what a failed one leaves as it was.
 */
#include "vynmedia/ImageFile.h"
#include "support/TempHome.h"
#include "vynmedia/PixelFormat.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>
#include <vector>
#include <vyncore.h>

using namespace vynmedia;
namespace fs = std::filesystem;

namespace {

constexpr uint32_t kMono8 = VYN_PIXELFORMAT_MONO8, kMono16 = VYN_PIXELFORMAT_MONO16, kBgr8 = VYN_PIXELFORMAT_BGR8,
                   kBgra8 = VYN_PIXELFORMAT_BGRA8, kBgra16 = VYN_PIXELFORMAT_BGRA16,
                   kBayerRG8 = VYN_PIXELFORMAT_BAYER_RG8;

// What a reader found in a file: samples in row order, channels in R, G, B order (or grey).
struct Decoded {
    // The zeros double as the failure result: a reader that cannot open or accept a file returns
    // them, and the tests notice because the width is not the picture's.
    int width = 0, height = 0, channels = 0, bits = 0;
    std::vector<uint32_t> samples;
    // Samples are interleaved: in a 37-pixel-wide, 3-channel image, at(2, 1, 0) reads index (37 +
    // 2) * 3 = 117. Coordinates are not checked, so compare the dimensions first.
    uint32_t at(int x, int y, int c) const { return samples[static_cast<size_t>((y * width + x) * channels + c)]; }
};

Decoded readPng(const fs::path& p)
{
    Decoded d;
    FILE* volatile f = std::fopen(p.c_str(), "rb");
    if (!f)
        return d;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // With no error handlers given, libpng reports a failure by jumping back here. d may have
    // changed since setjmp, which leaves its value indeterminate after the jump, so a fresh
    // Decoded is returned.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(f);
        return Decoded{};
    }
    png_init_io(png, f);
    // The identity transform leaves depth and channels as stored, so the test sees what the writer
    // really chose and not a converted form.
    png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    d.width = static_cast<int>(png_get_image_width(png, info));
    d.height = static_cast<int>(png_get_image_height(png, info));
    d.bits = png_get_bit_depth(png, info);
    d.channels = png_get_channels(png, info);
    png_bytepp rows = png_get_rows(png, info);
    // PNG stores 16-bit samples high byte first: bytes 0x28 0x7F become 0x287F = 10367. The rows
    // belong to the libpng structures, so they are copied out before those are destroyed.
    for (int y = 0; y < d.height; ++y)
        for (int i = 0; i < d.width * d.channels; ++i)
            d.samples.push_back(d.bits == 16 ? (rows[y][2 * i] << 8 | rows[y][2 * i + 1]) : rows[y][i]);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return d;
}

Decoded readJpeg(const fs::path& p)
{
    Decoded d;
    FILE* f = std::fopen(p.c_str(), "rb");
    if (!f)
        return d;
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    // The error manager must be in place before jpeg_create_decompress, which already reports its
    // errors through it.
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, f);
    jpeg_read_header(&cinfo, TRUE);
    jpeg_start_decompress(&cinfo);
    // The output dimensions and component count are read only after jpeg_start_decompress, which
    // settles them.
    d.width = static_cast<int>(cinfo.output_width);
    d.height = static_cast<int>(cinfo.output_height);
    d.channels = cinfo.output_components;
    d.bits = 8;
    std::vector<uint8_t> row(static_cast<size_t>(d.width * d.channels));
    // jpeg_read_scanlines advances output_scanline itself, which is what ends this loop.
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW r = row.data();
        jpeg_read_scanlines(&cinfo, &r, 1);
        d.samples.insert(d.samples.end(), row.begin(), row.end());
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    std::fclose(f);
    return d;
}

Decoded readTiff(const fs::path& p)
{
    Decoded d;
    TIFF* tif = TIFFOpen(p.c_str(), "r");
    if (!tif)
        return d;
    uint32_t w = 0, h = 0;
    uint16_t spp = 0, bps = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bps);
    d.width = static_cast<int>(w), d.height = static_cast<int>(h), d.channels = spp, d.bits = bps;
    std::vector<uint8_t> row(static_cast<size_t>(TIFFScanlineSize(tif)));
    for (uint32_t y = 0; y < h; ++y) {
        TIFFReadScanline(tif, row.data(), y, 0);
        // libtiff hands 16-bit samples over in the machine's own byte order, so they are copied as
        // they are, unlike the PNG bytes. memcpy avoids reading a uint16_t through a byte buffer's
        // pointer.
        for (int i = 0; i < d.width * d.channels; ++i) {
            uint16_t v16 = 0;
            if (bps == 16)
                std::memcpy(&v16, row.data() + 2 * i, 2);
            d.samples.push_back(bps == 16 ? v16 : row[static_cast<size_t>(i)]);
        }
    }
    TIFFClose(tif);
    return d;
}

uint32_t le(const std::vector<uint8_t>& b, size_t at, int bytes)
{
    // Starts at the highest byte and shifts it up, so the bytes 36 00 00 00 (hex) give 54. The
    // caller makes sure that at + bytes lies within b.
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = v << 8 | b[at + static_cast<size_t>(i)];
    return v;
}

Decoded readBmp(const fs::path& p)
{
    Decoded d;
    std::ifstream in(p, std::ios::binary);
    std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The length test comes first so that the header reads below stay inside the buffer. The size
    // field must equal the real length, so a file cut short counts as unreadable.
    if (b.size() < 54 || b[0] != 'B' || b[1] != 'M' || le(b, 2, 4) != b.size())
        return d;
    d.width = static_cast<int>(le(b, 18, 4));
    d.height = static_cast<int>(le(b, 22, 4));
    const int bpp = static_cast<int>(le(b, 28, 2));
    d.channels = bpp / 8, d.bits = 8;
    // BMP rows are padded to a multiple of 4 bytes: 37 grey pixels take 40 bytes, and 37 colour
    // pixels take 112 for their 111.
    const size_t offset = le(b, 10, 4), stride = (static_cast<size_t>(d.width) * d.channels + 3) / 4 * 4;
    for (int y = 0; y < d.height; ++y) {
        // Rows are stored bottom-up, so picture row 0 is the last one in the file.
        const uint8_t* r = b.data() + offset + stride * static_cast<size_t>(d.height - 1 - y);
        for (int x = 0; x < d.width; ++x) {
            if (bpp == 8) {
                // The palette follows the 54 header bytes with 4 bytes an entry, so index 40 is
                // looked up at 214. An entry that is not that grey yields 9999, which no 8-bit
                // sample can equal, and the comparison fails.
                const size_t pal = 54 + 4 * size_t{r[x]}; // palette entry must map index to the same grey
                d.samples.push_back(b[pal] == r[x] && b[pal + 1] == r[x] && b[pal + 2] == r[x] ? r[x] : 9999);
            } else {
                // Pixels lie in the file as B, G, R; counting down stores them in Decoded's R, G,
                // B order.
                for (int c = 2; c >= 0; --c)
                    d.samples.push_back(r[3 * x + c]);
            }
        }
    }
    return d;
}

Decoded readBack(ImageFileType t, const fs::path& p)
{
    switch (t) {
    case ImageFileType::Bmp:
        return readBmp(p);
    case ImageFileType::Png:
        return readPng(p);
    case ImageFileType::Jpeg:
        return readJpeg(p);
    default:
        return readTiff(p);
    }
}

// A smooth test picture (JPEG must come back close), stored with a padded pitch.
struct Picture {
    uint32_t format;
    int width = 37, height = 23; // odd sizes: BMP row padding and odd strides
    // Members are initialised in declaration order: pitch needs width, and bytes needs pitch and
    // height, so keep this order. The 5 extra bytes a row stay 0xCC, which shows up as wrong
    // pixels if a writer ignores the pitch.
    size_t pitch;
    std::vector<uint8_t> bytes;
    explicit Picture(uint32_t f) : format(f), pitch(minimumPitch(f, width) + 5), bytes(pitch * height, 0xCC)
    {
        const int channels = (f == kMono8 || f == kMono16 || f == kBayerRG8) ? 1 : (f == kBgr8 ? 3 : 4);
        const bool wide = f == kMono16 || f == kBgra16;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                for (int c = 0; c < channels; ++c) {
                    // The largest colour value is 40 + 3 * 36 + 2 * 22 + 20 * 2 = 232, so nothing
                    // wraps at 8 bits. Channel 3 is alpha, held opaque.
                    const uint32_t v8 = c == 3 ? 255 : static_cast<uint32_t>(40 + 3 * x + 2 * y + 20 * c);
                    // 0x7F is just under half of 256, so dividing by 256 gives v8 back whether the
                    // result is truncated or rounded.
                    const uint32_t v = wide ? v8 * 256 + 0x7F : v8; // low byte is dropped by 8-bit files
                    uint8_t* p = bytes.data() + static_cast<size_t>(y) * pitch + (x * channels + c) * (wide ? 2 : 1);
                    if (wide)
                        p[0] = static_cast<uint8_t>(v), p[1] = static_cast<uint8_t>(v >> 8);
                    else
                        p[0] = static_cast<uint8_t>(v);
                }
    }
    // The view points into bytes, so the Picture must outlive it.
    ImageView view() const { return {format, width, height, pitch, bytes.data()}; }
    // Expected value of channel c (R, G, B order; grey = 0) in a file of the given depth.
    uint32_t expected(int x, int y, int c, int fileChannels, int bits) const
    {
        const bool mono = format == kMono8 || format == kMono16;
        // The source holds blue first while c counts from red, so the index is mirrored: red at
        // (0, 0) is 40 + 20 * 2 = 80.
        const int bgr = mono ? 0 : 2 - c;
        const uint32_t v8 = static_cast<uint32_t>(40 + 3 * x + 2 * y + 20 * bgr);
        const bool wide = format == kMono16 || format == kBgra16;
        return bits == 16 ? (wide ? v8 * 256 + 0x7F : v8 * 257) : v8;
    }
};

// channels and bits describe the file expected, not the source: BGRa sources lose their alpha and
// give 3 channels, and 16-bit sources keep their depth only in PNG and TIFF.
struct FileCase {
    ImageFileType type;
    const char* ext;
    uint32_t format;
    int channels, bits;
};

// GoogleTest builds a new fixture, with its own dir, for each test; the tests that count directory
// entries rely on that.
class ImageFileTest : public ::testing::Test {
protected:
    testsupport::TempDir dir;
};

TEST_F(ImageFileTest, EachTypeStoresMonoAndColourAtItsDepth)
{
    const FileCase cases[] = {
        {ImageFileType::Bmp, "bmp", kMono8, 1, 8},  {ImageFileType::Bmp, "bmp", kBgra8, 3, 8},
        {ImageFileType::Bmp, "bmp", kMono16, 1, 8}, {ImageFileType::Bmp, "bmp", kBgra16, 3, 8},
        {ImageFileType::Png, "png", kMono8, 1, 8},  {ImageFileType::Png, "png", kMono16, 1, 16},
        {ImageFileType::Png, "png", kBgr8, 3, 8},   {ImageFileType::Png, "png", kBgra16, 3, 16},
        {ImageFileType::Tiff, "tif", kMono8, 1, 8}, {ImageFileType::Tiff, "tif", kMono16, 1, 16},
        {ImageFileType::Tiff, "tif", kBgra8, 3, 8}, {ImageFileType::Tiff, "tif", kBgra16, 3, 16},
        {ImageFileType::Jpeg, "jpg", kMono8, 1, 8}, {ImageFileType::Jpeg, "jpg", kMono16, 1, 8},
        {ImageFileType::Jpeg, "jpg", kBgr8, 3, 8},  {ImageFileType::Jpeg, "jpg", kBgra16, 3, 8},
    };
    int n = 0;
    for (const auto& c : cases) {
        const Picture pic(c.format);
        const fs::path file = dir.path() / ("img" + std::to_string(n++) + "." + c.ext);
        std::string error;
        ASSERT_TRUE(saveImageFile(pic.view(), c.type, file, 95, error)) << c.ext << ": " << error;
        const Decoded d = readBack(c.type, file);
        const std::string what = std::string(c.ext) + " from " + findPixelFormat(c.format)->name;
        // These checks must stop the test on a mismatch, since the loop below indexes the samples
        // by the decoded dimensions.
        ASSERT_EQ(d.width, pic.width) << what;
        ASSERT_EQ(d.height, pic.height) << what;
        ASSERT_EQ(d.channels, c.channels) << what;
        ASSERT_EQ(d.bits, c.bits) << what;
        // JPEG is lossy, so its samples may be off by up to 6; the other types must match exactly.
        const double tolerance = c.type == ImageFileType::Jpeg ? 6 : 0;
        double worst = 0;
        // Only the worst difference is kept, giving one failure per file instead of one per
        // sample. The conversion to double matters because unsigned 40 - 42 would wrap to a huge
        // number.
        for (int y = 0; y < d.height; ++y)
            for (int x = 0; x < d.width; ++x)
                for (int ch = 0; ch < d.channels; ++ch)
                    worst = std::max(
                        worst, std::abs(double(d.at(x, y, ch)) - double(pic.expected(x, y, ch, d.channels, d.bits))));
        EXPECT_LE(worst, tolerance) << what;
    }
}

TEST_F(ImageFileTest, ConvertsOtherFormatsAndHonoursJpegQuality)
{
    const Picture bayer(kBayerRG8);
    std::string error;
    ASSERT_TRUE(saveImageFile(bayer.view(), ImageFileType::Png, dir.path() / "bayer.png", 0, error)) << error;
    EXPECT_EQ(readPng(dir.path() / "bayer.png").channels, 3); // a mosaic is demosaiced, not stored as grey

    const Picture pic(kBgr8);
    ASSERT_TRUE(saveImageFile(pic.view(), ImageFileType::Jpeg, dir.path() / "low.jpg", 5, error)) << error;
    ASSERT_TRUE(saveImageFile(pic.view(), ImageFileType::Jpeg, dir.path() / "high.jpg", 100, error)) << error;
    ASSERT_TRUE(saveImageFile(pic.view(), ImageFileType::Jpeg, dir.path() / "zero.jpg", 0, error)) << error;
    // The same picture is saved at both qualities, so a smaller file shows that the setting
    // reached the encoder.
    EXPECT_LT(fs::file_size(dir.path() / "low.jpg"), fs::file_size(dir.path() / "high.jpg"));
    EXPECT_EQ(readJpeg(dir.path() / "zero.jpg").width, pic.width); // out-of-range quality is clamped
}

TEST_F(ImageFileTest, ReplacesTheTargetWholeAndLeavesNoTemporaryFiles)
{
    const fs::path file = dir.path() / "snap.png";
    // The unnamed stream is destroyed at the end of the statement, so the old text is on file
    // before the save begins.
    std::ofstream(file) << "old contents";
    const Picture pic(kMono8);
    std::string error;
    ASSERT_TRUE(saveImageFile(pic.view(), ImageFileType::Png, file, 0, error)) << error;
    // The old text has no PNG signature and would read back with width 0, so a match proves the
    // replacement.
    EXPECT_EQ(readPng(file).width, pic.width);
    // A name at the file-system limit still has room for its temporary file.
    const fs::path longName = dir.path() / (std::string(251, 'n') + ".png");
    // 251 characters plus ".png" make 255, the usual limit for a Linux file name, so a temporary
    // name made by lengthening this one would not fit.
    ASSERT_TRUE(saveImageFile(pic.view(), ImageFileType::Png, longName, 0, error)) << error;
    EXPECT_EQ(readPng(longName).width, pic.width);
    // Removed so that only snap.png should remain in the count below.
    fs::remove(longName);
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path()))
        ++entries;
    EXPECT_EQ(entries, 1);
}

TEST_F(ImageFileTest, FailuresSayWhyAndKeepTheOldFile)
{
    const fs::path file = dir.path() / "keep.bmp";
    std::ofstream(file) << "old contents";
    const Picture pic(kMono8);
    std::string error;

    // Each bad view is a copy of a good one with a single field spoiled, so the error can only
    // come from that field.
    ImageView unsupported = pic.view();
    unsupported.pixelFormat = VYN_PIXELFORMAT_LIB_PROCESSED32;
    EXPECT_FALSE(saveImageFile(unsupported, ImageFileType::Bmp, file, 0, error));
    EXPECT_NE(error.find("Cannot convert"), std::string::npos) << error;

    ImageView unknown = pic.view();
    unknown.pixelFormat = 0x12345678;
    EXPECT_FALSE(saveImageFile(unknown, ImageFileType::Bmp, file, 0, error));
    EXPECT_NE(error.find("Unknown pixel format"), std::string::npos) << error;

    ImageView empty = pic.view();
    empty.width = 0;
    EXPECT_FALSE(saveImageFile(empty, ImageFileType::Png, file, 0, error));
    EXPECT_NE(error.find("empty image"), std::string::npos) << error;

    // The parent directory does not exist, so the system's own error text is expected in the
    // message.
    EXPECT_FALSE(saveImageFile(pic.view(), ImageFileType::Tiff, dir.path() / "missing" / "a.tif", 0, error));
    EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;

    EXPECT_FALSE(saveImageFile(pic.view(), ImageFileType::Png, dir.path() / "", 0, error));
    EXPECT_NE(error.find("Invalid file name"), std::string::npos) << error;

    // Read only after the failed saves, three of which were aimed at this very file.
    std::ifstream in(file);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "old contents");
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path()))
        ++entries;
    // Just keep.bmp: no failed save left a temporary file behind, and the "missing" directory was
    // not created.
    EXPECT_EQ(entries, 1);
}

} // namespace
