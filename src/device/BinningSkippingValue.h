#pragma once

#include <cstdint>
#include <string>

namespace app {

// One binning or decimation mode of a device, compared by its integer code.
struct BinningSkippingValue {
    enum Kind : int32_t { Binning = 0, Decimation = 1, None = 2 };

    // An entry of the older "Binning" or "Decimation" enumeration (its integer value in both factors) rather than
    // a pair of integer features.
    bool legacyEnumeration = false;
    int32_t horizontal = 1;
    int32_t vertical = 1;
    int32_t kind = None;

    BinningSkippingValue() = default;
    BinningSkippingValue(int32_t h, int32_t v, int32_t k) : horizontal(h), vertical(v), kind(k) {}

    // 0 for no reduction, else vertical * 256 + horizontal, plus 4096 for binning.
    int32_t toCode() const;
    static BinningSkippingValue fromCode(int32_t code);
    // "Disabled", "Binning 2x", "Decimation 2x Horizontal", "Binning 2x Vertical 4x Horizontal", ...
    std::string toText() const;
};

} // namespace app
