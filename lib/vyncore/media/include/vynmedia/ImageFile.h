#pragma once
#include "vynmedia/Convert.h"

#include <filesystem>
#include <string>

namespace vynmedia {

enum class ImageFileType { Bmp, Png, Jpeg, Tiff };

// Saves an image of any convertible format. Mono layouts are stored as grey, everything else (Bayer mosaics
// demosaiced, YUV decoded) as colour without alpha:
//   BMP  8-bit grey with a grey palette, or 24-bit BGR; uncompressed, bottom-up rows
//   PNG  8- or 16-bit grey or RGB (16 bits when the source has more than 8 bits per sample)
//   JPEG 8-bit grey or YCbCr colour, quality 1..100 (values outside are clamped)
//   TIFF 8- or 16-bit grey or RGB, LZW compressed (16 bits as for PNG)
// BMP and JPEG reduce samples of more than 8 bits to their top 8 bits. The file is written to a temporary
// file beside path and renamed over it, so a failed save leaves an existing file untouched and no debris.
// Runs on the calling thread; safe to call from several threads at once.
bool saveImageFile(const ImageView& image, ImageFileType type, const std::filesystem::path& path, int jpegQuality,
                   std::string& error);

} // namespace vynmedia
