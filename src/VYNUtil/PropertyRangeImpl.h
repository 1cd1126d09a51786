#pragma once

#include "VYNUtil/PropertyInterface.h"

namespace VYNUtil {

// An Integer feature as a range row.
class PropertyRangeImpl : public PropertyInterface<vyn::PropInteger, PropertyRange> {
public:
    PropertyRangeImpl(PropertyElement* element, vyn::PropInteger property);

    void update() override;
    int64_t value() override { return value_; }
    int64_t min() override { return minimum_; }
    int64_t max() override { return maximum_; }
    // Passed to the device unchanged: no clamping, no rounding to the increment.
    void set_value(int64_t value) override;
    // Asked of the device on every call; empty unless the feature has a set of valid values.
    std::vector<int64_t> valid_value_set() override;
    int32_t representation() override { return representation_; }
    int64_t increment() override { return increment_; }

private:
    int64_t value_ = 0;
    int64_t minimum_ = 0;
    int64_t maximum_ = 0;
    int64_t increment_ = 1;
    int32_t representation_ = 0;
};

} // namespace VYNUtil
