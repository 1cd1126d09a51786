#include "vynmedia/Mp4Writer.h"

namespace vynmedia {
struct Mp4Writer::Impl {};
Mp4Writer::Mp4Writer(VideoCodec codec) : codec_(codec) {}
Mp4Writer::~Mp4Writer() = default;
int64_t Mp4Writer::minBitRate()
{
    return 100000;
}
int64_t Mp4Writer::maxBitRate()
{
    return 100000000;
}
bool Mp4Writer::encoderAvailable(VideoCodec)
{
    return false;
}
bool Mp4Writer::begin(const std::filesystem::path&, uint32_t, int, int, double, const Mp4Settings&, std::string& error)
{
    error = "not available";
    return false;
}
bool Mp4Writer::addFrame(const ImageView&, std::string& error)
{
    error = "not open";
    return false;
}
bool Mp4Writer::finish(std::string&)
{
    return true;
}
bool Mp4Writer::isOpen() const
{
    return false;
}
int64_t Mp4Writer::framesWritten() const
{
    return 0;
}
} // namespace vynmedia
