#include "device/BinningSkippingValue.h"

namespace app {

int32_t BinningSkippingValue::toCode() const
{
    if (horizontal <= 1 && vertical <= 1)
        return 0;
    return vertical * 256 + horizontal + (kind == Binning ? 4096 : 0);
}

BinningSkippingValue BinningSkippingValue::fromCode(int32_t code)
{
    if (code == 0)
        return {};
    if (code <= 4096)
        return {code % 256, code / 256, Decimation};
    code -= 4096;
    return {code % 256, code / 256, Binning};
}

std::string BinningSkippingValue::toText() const
{
    if (kind == None || (horizontal <= 1 && vertical <= 1))
        return "Disabled";
    const std::string word = kind == Binning ? "Binning " : "Decimation ";
    if (vertical <= 1)
        return word + std::to_string(horizontal) + "x Horizontal";
    if (horizontal <= 1)
        return word + std::to_string(vertical) + "x Vertical";
    if (horizontal == vertical)
        return word + std::to_string(horizontal) + "x";
    return word + std::to_string(vertical) + "x Vertical " + std::to_string(horizontal) + "x Horizontal";
}

} // namespace app
