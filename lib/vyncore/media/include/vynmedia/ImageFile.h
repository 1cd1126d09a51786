#pragma once
#include "vynmedia/Convert.h"

#include <filesystem>
#include <string>

namespace vynmedia {

enum class ImageFileType { Bmp, Png, Jpeg, Tiff };

// Saves an 8- or 16-bit mono or colour image (any convertible format; it is converted to the nearest
// format the file type stores). Written to a temporary file beside path, then renamed over it, so a failed
// save leaves an existing file untouched. jpegQuality is 1..100 and only read for Jpeg.
// BMP and JPEG store 8 bits per sample: 16-bit images are reduced to their top 8 bits.
bool saveImageFile(const ImageView& image, ImageFileType type, const std::filesystem::path& path, int jpegQuality,
                   std::string& error);

} // namespace vynmedia
