#include "vynmedia/ImageFile.h"

namespace vynmedia {
bool saveImageFile(const ImageView&, ImageFileType, const std::filesystem::path&, int, std::string& error)
{
    error = "not available";
    return false;
}
} // namespace vynmedia
