#include "vynmedia/Convert.h"

namespace vynmedia {
bool canConvert(uint32_t, uint32_t)
{
    return false;
}
bool convertImage(const ImageView&, const MutableImageView&, std::string& error)
{
    error = "not available";
    return false;
}
} // namespace vynmedia
