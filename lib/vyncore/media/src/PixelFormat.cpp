#include "vynmedia/PixelFormat.h"

namespace vynmedia {
const PixelFormatInfo* findPixelFormat(uint32_t)
{
    return nullptr;
}
const std::vector<uint32_t>& knownPixelFormats()
{
    static const std::vector<uint32_t> none;
    return none;
}
size_t minimumPitch(uint32_t, int)
{
    return 0;
}
} // namespace vynmedia
