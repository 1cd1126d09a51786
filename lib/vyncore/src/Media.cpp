/*
 * Gives the library its pixel format facts, image conversion, image files and MP4 recording.
 * VYNCORE_HAVE_MEDIA picks one of two sets of the same functions. With it they wrap the vynmedia
 * helpers, passing images as views without copying and turning a helper's error text into fail().
 * Without it a small format table and a same-format copy remain, and the rest fails as not
 * implemented. widePath serves both builds.
 */
#include "Media.h"

#include "Api.h"
#include "Log.h"

#include <cwchar>

#if VYNCORE_HAVE_MEDIA
#include "vynmedia/Convert.h"
#include "vynmedia/ImageFile.h"
#include "vynmedia/Mp4Writer.h"
#include "vynmedia/PixelFormat.h"
#endif

namespace vyncore {

// Encodes each code point as one to four UTF-8 bytes, chosen by its size: U+00E9 becomes C3 A9 and
// U+20AC becomes E2 82 AC. A null or empty path is refused.
std::filesystem::path widePath(const wchar_t* path)
{
    if (!path || !*path)
        fail(VYN_ERROR_INVALID_PARAMETER, "Path is empty");
    // wchar_t holds code points here; the file system takes UTF-8.
    std::string utf8;
    for (const wchar_t* p = path; *p; ++p) {
        // Unsigned, so that a negative wchar_t becomes a large value and ends in the error branch
        // instead of passing as ASCII.
        auto c = static_cast<uint32_t>(*p);
        if (c < 0x80)
            utf8 += char(c);
        else if (c < 0x800)
            utf8 += char(0xC0 | (c >> 6)), utf8 += char(0x80 | (c & 0x3F));
        else if (c < 0x10000)
            utf8 += char(0xE0 | (c >> 12)), utf8 += char(0x80 | ((c >> 6) & 0x3F)), utf8 += char(0x80 | (c & 0x3F));
        else if (c < 0x110000)
            utf8 += char(0xF0 | (c >> 18)), utf8 += char(0x80 | ((c >> 12) & 0x3F)),
                utf8 += char(0x80 | ((c >> 6) & 0x3F)), utf8 += char(0x80 | (c & 0x3F));
        else
            fail(VYN_ERROR_INVALID_PARAMETER, "Path holds an invalid character");
    }
    return std::filesystem::path(utf8);
}

#if VYNCORE_HAVE_MEDIA

const char* pixelFormatName(uint32_t code)
{
    // An unknown code finds no entry and gives a null name, which callers must check before making
    // a string of it.
    auto* info = vynmedia::findPixelFormat(code);
    return info ? info->name : nullptr;
}

int32_t pixelFormatBits(uint32_t code)
{
    auto* info = vynmedia::findPixelFormat(code);
    return info ? info->bitsPerPixel : 0;
}

size_t pixelFormatPitch(uint32_t code, int32_t width)
{
    return vynmedia::minimumPitch(code, width);
}

void convertImage(const ImageRef& src, const vyn_image_type& dstType, size_t dstPitch, uint8_t* dst)
{
    // Checked first so that the message can name both formats. The "?" replaces a null name, from
    // which std::string must not be built.
    if (!vynmedia::canConvert(src.type.pixel_format, dstType.pixel_format))
        fail(VYN_ERROR_CONVERSION_NOT_SUPPORTED,
             "No conversion from " + std::string(pixelFormatName(src.type.pixel_format) ?: "?") + " to " +
                 std::string(pixelFormatName(dstType.pixel_format) ?: "?"));
    vynmedia::ImageView from{src.type.pixel_format, src.type.width, src.type.height, src.pitch, src.data};
    vynmedia::MutableImageView to{dstType.pixel_format, dstType.width, dstType.height, dstPitch, dst};
    std::string error;
    if (!vynmedia::convertImage(from, to, error))
        fail(VYN_ERROR_CONVERSION_NOT_SUPPORTED, error);
}

void saveImage(const ImageRef& image, FileType type, const std::filesystem::path& path, int jpegQuality)
{
    vynmedia::ImageView view{image.type.pixel_format, image.type.width, image.type.height, image.pitch, image.data};
    // Indexed by the value of FileType, so the order here must match that enum.
    static const vynmedia::ImageFileType types[] = {vynmedia::ImageFileType::Bmp, vynmedia::ImageFileType::Png,
                                                    vynmedia::ImageFileType::Jpeg, vynmedia::ImageFileType::Tiff};
    std::string error;
    if (!vynmedia::saveImageFile(view, types[int(type)], path, jpegQuality, error))
        fail(VYN_ERROR_FILE_IO, error);
}

namespace {
// Fits vynmedia::Mp4Writer to the VideoEncoder interface: begin opens the file, addFrame feeds it
// and finish closes the recording. The writer reports failure by a false result and a text, which
// become a VYN_ERROR_FILE_IO here. The codec is fixed at construction, so another codec needs
// another encoder.
class Mp4Encoder : public VideoEncoder {
public:
    explicit Mp4Encoder(bool h265) : writer_(h265 ? vynmedia::VideoCodec::H265 : vynmedia::VideoCodec::H264) {}
    void begin(const std::filesystem::path& path, const vyn_image_type& type, double fps,
               const VideoSettings& s) override
    {
        vynmedia::Mp4Settings settings;
        settings.useHardwareAcceleration = s.useHardwareAcceleration;
        settings.bitRateAuto = s.bitRateAuto;
        settings.bitRate = s.bitRate;
        std::string error;
        if (!writer_.begin(path, type.pixel_format, type.width, type.height, fps, settings, error))
            fail(VYN_ERROR_FILE_IO, error);
        // Kept only once the writer has accepted the file; finish names it in its warning.
        path_ = path;
    }
    void addFrame(const ImageRef& f, int64_t captureTimeNs, int64_t dueNs) override
    {
        vynmedia::ImageView view{f.type.pixel_format, f.type.width, f.type.height, f.pitch, f.data};
        std::string error;
        // Both times are int64_t, and the writer takes the due time last, after the error text.
        // Swapping the two would still compile.
        if (!writer_.addFrame(view, captureTimeNs, error, dueNs))
            fail(VYN_ERROR_FILE_IO, error);
    }
    void finish() override
    {
        std::string error;
        // The result is held back so that the warning about retimed frames is logged even when
        // finishing fails, since fail() leaves the function.
        const bool finished = writer_.finish(error);
        // Once a recording: a camera whose clock stands still now and then would otherwise fill the log.
        if (const int64_t retimed = writer_.framesRetimed(); retimed > 0)
            log().warn("vyncore: {} frames of '{}' came with a capture time no later than the frame's before; each "
                       "was timed a microsecond after it",
                       retimed, path_.string());
        if (!finished)
            fail(VYN_ERROR_FILE_IO, error);
    }
    bool isOpen() const override { return writer_.isOpen(); }
    int64_t framesKept() const override { return writer_.framesKept(); }
    int64_t framesDropped() const override { return writer_.framesDropped(); }
    int64_t shareNs() const override { return writer_.shareNs(); }

private:
    vynmedia::Mp4Writer writer_;
    std::filesystem::path path_;
};
} // namespace

std::unique_ptr<VideoEncoder> makeVideoEncoder(bool h265)
{
    return std::make_unique<Mp4Encoder>(h265);
}
// The bit rate limits come from the writer itself, so they cannot drift from what it states.
int64_t videoMinBitRate()
{
    return vynmedia::Mp4Writer::minBitRate();
}
int64_t videoMaxBitRate()
{
    return vynmedia::Mp4Writer::maxBitRate();
}

#else

namespace {
// Being noreturn, it lets makeVideoEncoder end without returning a value.
[[noreturn]] void unavailable(const char* what)
{
    fail(VYN_ERROR_NOT_IMPLEMENTED, std::string(what) + " is not available in this build");
}

struct Known {
    uint32_t code;
    const char* name;
};
// The formats the library's own devices produce, until the media helpers supply the full table.
const Known kKnown[] = {{VYN_PIXELFORMAT_MONO8, "Mono8"},          {VYN_PIXELFORMAT_MONO10P, "Mono10p"},
                        {VYN_PIXELFORMAT_MONO12P, "Mono12p"},      {VYN_PIXELFORMAT_MONO16, "Mono16"},
                        {VYN_PIXELFORMAT_BAYER_RG8, "BayerRG8"},   {0x010C0059u, "BayerRG12p"},
                        {VYN_PIXELFORMAT_BAYER_RG16, "BayerRG16"}, {VYN_PIXELFORMAT_BGR8, "BGR8"},
                        {VYN_PIXELFORMAT_BGRA8, "BGRa8"},          {VYN_PIXELFORMAT_BGRA16, "BGRa16"},
                        {VYN_PIXELFORMAT_YUV422_8, "YUV422_8"}};
} // namespace

const char* pixelFormatName(uint32_t code)
{
    for (auto& k : kKnown)
        if (k.code == code)
            return k.name;
    return nullptr;
}

int32_t pixelFormatBits(uint32_t code)
{
    // Bits 16 to 23 of a code hold its bits per pixel: 0x010C0059 gives 0x0C, which is 12. Only
    // codes in the table are decoded, so an unknown one gives 0.
    return pixelFormatName(code) ? int32_t((code >> 16) & 0xFF) : 0;
}

size_t pixelFormatPitch(uint32_t code, int32_t width)
{
    // Rounds up to whole bytes: 5 pixels of 12 bits are 60 bits, and (60 + 7) / 8 gives 8 bytes.
    // An unknown format has 0 bits and yields 7 / 8 = 0, the value allocateBuffer takes for
    // unknown.
    return (size_t(width) * pixelFormatBits(code) + 7) / 8;
}

// Copies between images of the same format only. The source must be at least as large as dstType,
// and the two must not overlap; vyn_imagebuffer_copy sees to equal sizes beforehand.
void convertImage(const ImageRef& src, const vyn_image_type& dstType, size_t dstPitch, uint8_t* dst)
{
    if (src.type.pixel_format != dstType.pixel_format)
        unavailable("Pixel format conversion");
    // Rows are copied one at a time because the pitches may differ. Only the pixel bytes are
    // taken, as the last row of wrapped memory may end without padding, and a full pitch would
    // read past it.
    size_t row = pixelFormatPitch(dstType.pixel_format, dstType.width);
    for (int32_t y = 0; y < dstType.height; ++y)
        std::copy(src.data + y * src.pitch, src.data + y * src.pitch + row, dst + y * dstPitch);
}

void saveImage(const ImageRef&, FileType, const std::filesystem::path&, int)
{
    unavailable("Saving images");
}
std::unique_ptr<VideoEncoder> makeVideoEncoder(bool)
{
    unavailable("The MP4 video writer");
}
// The limits are plain constants here and do not fail, unlike makeVideoEncoder in this build.
int64_t videoMinBitRate()
{
    return 100000;
}
int64_t videoMaxBitRate()
{
    return 100000000;
}

#endif

} // namespace vyncore
