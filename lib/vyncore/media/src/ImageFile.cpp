#include "vynmedia/ImageFile.h"

#include "vynmedia/PixelFormat.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fmt/format.h>
#include <jpeglib.h>
#include <png.h>
#include <random>
#include <system_error>
#include <threadmarks/LibraryAccess.h>
#include <tiffio.h>
#include <unistd.h>
#include <vector>

namespace vynmedia {
namespace {

constexpr uint32_t kMono8 = 0x01080001, kMono16 = 0x01100007, kBgr8 = 0x02180015, kBgra16 = 0x02400051;

// The image in the one format the file stores, in memory we own (or the caller's when it already is).
struct Prepared {
    ImageView view{};
    std::vector<uint8_t> storage;
};

bool prepare(const ImageView& image, uint32_t target, Prepared& out, std::string& error)
{
    if (image.pixelFormat == target) {
        out.view = image;
        return true;
    }
    const size_t pitch = minimumPitch(target, image.width);
    out.storage.resize(pitch * static_cast<size_t>(std::max(image.height, 0)));
    const MutableImageView dst{target, image.width, image.height, pitch, out.storage.data()};
    if (!convertImage(image, dst, error))
        return false;
    out.view = {target, image.width, image.height, pitch, out.storage.data()};
    return true;
}

const uint8_t* rowOf(const ImageView& v, int y)
{
    return v.data + static_cast<size_t>(y) * v.pitch;
}

// A temporary file beside the target, renamed over it only when everything was written.
class TempFile {
public:
    explicit TempFile(const std::filesystem::path& target) : target_(target)
    {
        // O_EXCL with a fresh name instead of mkstemp: the file gets the user's usual permissions (umask).
        static std::atomic<unsigned> counter{0};
        std::random_device random;
        for (int attempt = 0; attempt < 16 && fd_ < 0; ++attempt) {
            // The target's name, shortened so that a name near the file-system limit still leaves room.
            const std::string name = fmt::format(".{}.{}-{}-{:08x}.tmp", target.filename().string().substr(0, 64),
                                                 ::getpid(), counter.fetch_add(1), random());
            const std::string candidate = (target.parent_path() / name).string();
            fd_ = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd_ >= 0)
                path_ = candidate;
            else if ((errno_ = errno) != EEXIST)
                break;
        }
    }
    ~TempFile()
    {
        if (file_)
            std::fclose(file_);
        else if (fd_ >= 0)
            ::close(fd_);
        if (!committed_ && !path_.empty())
            std::filesystem::remove(path_, ignored_);
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    bool ok(std::string& error) const
    {
        if (fd_ >= 0)
            return true;
        error = fmt::format("Cannot create a file beside '{}': {}", target_.string(), std::strerror(errno_));
        return false;
    }
    FILE* stream()
    {
        if (!file_ && fd_ >= 0)
            file_ = ::fdopen(fd_, "wb");
        return file_;
    }
    // Hands the descriptor to a library that closes it itself.
    int release()
    {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    const std::string& path() const { return path_; }

    bool commit(std::string& error)
    {
        if (file_) {
            const bool flushed = std::fflush(file_) == 0 && ::fsync(::fileno(file_)) == 0;
            const int closed = std::fclose(file_);
            file_ = nullptr;
            fd_ = -1;
            if (!flushed || closed != 0) {
                error = fmt::format("Cannot write '{}': {}", target_.string(), std::strerror(errno));
                return false;
            }
        }
        std::error_code ec;
        std::filesystem::rename(path_, target_, ec);
        if (ec) {
            error = fmt::format("Cannot replace '{}': {}", target_.string(), ec.message());
            return false;
        }
        committed_ = true;
        return true;
    }

private:
    std::filesystem::path target_;
    std::string path_;
    int fd_ = -1;
    int errno_ = 0;
    FILE* file_ = nullptr;
    bool committed_ = false;
    std::error_code ignored_;
};

// ---- BMP ------------------------------------------------------------------------------------------------

void put16(std::vector<uint8_t>& b, uint32_t v)
{
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(std::vector<uint8_t>& b, uint32_t v)
{
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

bool writeBmp(const ImageView& v, FILE* f, std::string& error)
{
    const bool mono = v.pixelFormat == kMono8;
    const uint64_t rowBytes = (static_cast<uint64_t>(v.width) * (mono ? 1 : 3) + 3) / 4 * 4;
    const uint32_t paletteBytes = mono ? 1024 : 0;
    const uint64_t dataOffset = 14 + 40 + paletteBytes;
    const uint64_t fileSize = dataOffset + rowBytes * static_cast<uint64_t>(v.height);
    if (fileSize > 0x7FFFFFFF) {
        error = fmt::format("Image of {}x{} is too large for a BMP file", v.width, v.height);
        return false;
    }
    std::vector<uint8_t> h;
    h.reserve(dataOffset);
    h.push_back('B');
    h.push_back('M');
    put32(h, static_cast<uint32_t>(fileSize));
    put32(h, 0);
    put32(h, static_cast<uint32_t>(dataOffset));
    put32(h, 40);
    put32(h, static_cast<uint32_t>(v.width));
    put32(h, static_cast<uint32_t>(v.height)); // positive: rows are stored bottom-up
    put16(h, 1);
    put16(h, mono ? 8 : 24);
    put32(h, 0); // uncompressed
    put32(h, static_cast<uint32_t>(rowBytes * static_cast<uint64_t>(v.height)));
    put32(h, 3780); // 96 dpi
    put32(h, 3780);
    put32(h, mono ? 256 : 0);
    put32(h, 0);
    for (uint32_t i = 0; mono && i < 256; ++i)
        put32(h, i * 0x010101u);
    bool ok = std::fwrite(h.data(), 1, h.size(), f) == h.size();
    std::vector<uint8_t> row(rowBytes, 0);
    const size_t used = static_cast<size_t>(v.width) * (mono ? 1 : 3);
    for (int y = v.height - 1; ok && y >= 0; --y) {
        std::memcpy(row.data(), rowOf(v, y), used);
        ok = std::fwrite(row.data(), 1, row.size(), f) == row.size();
    }
    if (!ok)
        error = fmt::format("Cannot write BMP data: {}", std::strerror(errno));
    return ok;
}

// ---- PNG ------------------------------------------------------------------------------------------------

struct PngErrors {
    jmp_buf jump;
    char message[256] = "";
};

void pngError(png_structp png, png_const_charp msg)
{
    auto* e = static_cast<PngErrors*>(png_get_error_ptr(png));
    std::snprintf(e->message, sizeof e->message, "%s", msg);
    longjmp(e->jump, 1);
}
void pngWarning(png_structp, png_const_charp) {}

// Rows go to libpng in its own order: RGB and big-endian 16-bit samples, so the transforms stay off.
// No C++ object lives across the setjmp: libpng leaves by longjmp on errors.
bool writePngRows(const ImageView& v, FILE* f, uint8_t* row, PngErrors& errors)
{
    const bool mono = v.pixelFormat == kMono8 || v.pixelFormat == kMono16;
    const bool wide = v.pixelFormat == kMono16 || v.pixelFormat == kBgra16;
    const size_t rowBytes = static_cast<size_t>(v.width) * (mono ? 1 : 3) * (wide ? 2 : 1);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &errors, pngError, pngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, nullptr);
        std::snprintf(errors.message, sizeof errors.message, "out of memory");
        return false;
    }
    if (setjmp(errors.jump)) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(v.width), static_cast<png_uint_32>(v.height), wide ? 16 : 8,
                 mono ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // Frames are big and saved while streaming: a fast compression level keeps snapshots quick.
    png_set_compression_level(png, 3);
    png_write_info(png, info);
    for (int y = 0; y < v.height; ++y) {
        const uint8_t* s = rowOf(v, y);
        uint8_t* d = row;
        if (mono && !wide) {
            std::memcpy(d, s, rowBytes);
        } else if (mono) {
            for (int x = 0; x < v.width; ++x)
                d[2 * x] = s[2 * x + 1], d[2 * x + 1] = s[2 * x];
        } else if (!wide) {
            for (int x = 0; x < v.width; ++x)
                d[3 * x] = s[3 * x + 2], d[3 * x + 1] = s[3 * x + 1], d[3 * x + 2] = s[3 * x];
        } else {
            for (int x = 0; x < v.width; ++x)
                for (int c = 0; c < 3; ++c) {
                    const uint8_t* q = s + 8 * x + 2 * (2 - c);
                    d[6 * x + 2 * c] = q[1];
                    d[6 * x + 2 * c + 1] = q[0];
                }
        }
        threadmarks::libraryReads(row, rowBytes);
        png_write_row(png, row);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

bool writePng(const ImageView& v, FILE* f, std::string& error)
{
    std::vector<uint8_t> row(static_cast<size_t>(v.width) * 6);
    PngErrors errors;
    if (writePngRows(v, f, row.data(), errors))
        return true;
    error = fmt::format("Cannot write PNG file: {}", errors.message);
    return false;
}

// ---- JPEG -----------------------------------------------------------------------------------------------

struct JpegErrors {
    jpeg_error_mgr mgr;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX] = "";
};

void jpegError(j_common_ptr cinfo)
{
    auto* e = reinterpret_cast<JpegErrors*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, e->message);
    longjmp(e->jump, 1);
}

bool writeJpeg(const ImageView& v, FILE* f, int quality, std::string& error)
{
    const bool mono = v.pixelFormat == kMono8;
    jpeg_compress_struct cinfo;
    JpegErrors errors;
    cinfo.err = jpeg_std_error(&errors.mgr);
    errors.mgr.error_exit = jpegError;
    if (setjmp(errors.jump)) {
        jpeg_destroy_compress(&cinfo);
        error = fmt::format("Cannot write JPEG file: {}", errors.message);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, f);
    cinfo.image_width = static_cast<JDIMENSION>(v.width);
    cinfo.image_height = static_cast<JDIMENSION>(v.height);
    cinfo.input_components = mono ? 1 : 3;
    cinfo.in_color_space = mono ? JCS_GRAYSCALE : JCS_EXT_BGR;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, std::clamp(quality, 1, 100), TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(rowOf(v, static_cast<int>(cinfo.next_scanline)));
        // The caller's own rows go to libjpeg, which reads them where the thread sanitizer does not look.
        threadmarks::libraryReads(row, static_cast<size_t>(v.width) * static_cast<size_t>(cinfo.input_components));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

// ---- TIFF -----------------------------------------------------------------------------------------------

// Messages go to a per-file handler (not libtiff's process-wide one), so saves on several threads do not mix.
int tiffError(TIFF*, void* user, const char* module, const char* fmtText, va_list ap)
{
    char buf[512];
    std::vsnprintf(buf, sizeof buf, fmtText, ap);
    auto* message = static_cast<std::string*>(user);
    if (message->empty())
        *message = module ? fmt::format("{}: {}", module, buf) : std::string(buf);
    return 1;
}

int tiffWarning(TIFF*, void*, const char*, const char*, va_list)
{
    return 1;
}

bool writeTiff(const ImageView& v, TempFile& file, std::string& error)
{
    const bool mono = v.pixelFormat == kMono8 || v.pixelFormat == kMono16;
    const bool wide = v.pixelFormat == kMono16 || v.pixelFormat == kBgra16;
    const int channels = mono ? 1 : 3;
    std::string message;
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, tiffError, &message);
    TIFFOpenOptionsSetWarningHandlerExtR(options, tiffWarning, nullptr);
    const int fd = file.release(); // TIFFClose closes it; a failed open leaves it to us
    TIFF* tif = TIFFFdOpenExt(fd, file.path().c_str(), "w", options);
    TIFFOpenOptionsFree(options);
    if (!tif)
        ::close(fd);
    bool ok = tif != nullptr;
    if (ok) {
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(v.width));
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(v.height));
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, channels);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, wide ? 16 : 8);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, mono ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
        TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
        const size_t sample = wide ? 2 : 1;
        std::vector<uint8_t> row(static_cast<size_t>(v.width) * channels * sample);
        for (int y = 0; ok && y < v.height; ++y) {
            const uint8_t* s = rowOf(v, y);
            if (mono) {
                std::memcpy(row.data(), s, row.size());
            } else if (!wide) {
                for (int x = 0; x < v.width; ++x)
                    row[3 * x] = s[3 * x + 2], row[3 * x + 1] = s[3 * x + 1], row[3 * x + 2] = s[3 * x];
            } else {
                auto* d = reinterpret_cast<uint16_t*>(row.data());
                for (int x = 0; x < v.width; ++x)
                    for (int c = 0; c < 3; ++c)
                        std::memcpy(d + 3 * x + c, s + 8 * x + 2 * (2 - c), 2);
            }
            threadmarks::libraryReads(row.data(), row.size());
            ok = TIFFWriteScanline(tif, row.data(), static_cast<uint32_t>(y), 0) == 1;
        }
        ok = ok && TIFFWriteDirectory(tif) == 1 && ::fsync(TIFFFileno(tif)) == 0;
        TIFFClose(tif);
    }
    if (!ok)
        error = fmt::format("Cannot write TIFF file: {}", message.empty() ? "unknown error" : message);
    return ok;
}

bool isMono(const PixelFormatInfo& f)
{
    return f.layout == PixelLayout::Mono || f.layout == PixelLayout::MonoP || f.layout == PixelLayout::MonoPacked;
}

} // namespace

bool saveImageFile(const ImageView& image, ImageFileType type, const std::filesystem::path& path, int jpegQuality,
                   std::string& error)
{
    const PixelFormatInfo* f = findPixelFormat(image.pixelFormat);
    if (!f) {
        error = fmt::format("Unknown pixel format 0x{:08X}", image.pixelFormat);
        return false;
    }
    if (image.width <= 0 || image.height <= 0 || !image.data) {
        error = fmt::format("Cannot save an empty image ({}x{})", image.width, image.height);
        return false;
    }
    if (path.empty() || !path.has_filename()) {
        error = fmt::format("Invalid file name '{}'", path.string());
        return false;
    }
    const bool mono = isMono(*f);
    const bool wide = f->sampleBits > 8 && (type == ImageFileType::Png || type == ImageFileType::Tiff);
    const uint32_t target = mono ? (wide ? kMono16 : kMono8) : (wide ? kBgra16 : kBgr8);
    Prepared prepared;
    if (!prepare(image, target, prepared, error))
        return false;

    TempFile file(path);
    if (!file.ok(error))
        return false;
    bool ok = false;
    switch (type) {
    case ImageFileType::Tiff:
        ok = writeTiff(prepared.view, file, error);
        break;
    default: {
        FILE* stream = file.stream();
        if (!stream) {
            error = fmt::format("Cannot open '{}': {}", file.path(), std::strerror(errno));
            return false;
        }
        if (type == ImageFileType::Bmp)
            ok = writeBmp(prepared.view, stream, error);
        else if (type == ImageFileType::Png)
            ok = writePng(prepared.view, stream, error);
        else
            ok = writeJpeg(prepared.view, stream, jpegQuality, error);
    }
    }
    return ok && file.commit(error);
}

} // namespace vynmedia
