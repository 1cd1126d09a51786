#pragma once

#include "VYNUtil/PropertyFloatImpl.h"

namespace VYNUtil {

// A Float feature kept by the device in microseconds, shown in seconds: value, limits, increment and valid values
// are all converted, so a row never mixes the two units.
class PropertyExposureImpl : public PropertyFloatImpl {
public:
    PropertyExposureImpl(PropertyElement* element, vyn::PropFloat property);

    void update() override;
    // Seconds; differences up to one microsecond are not written.
    void set_value(double value) override;
    std::string unit() override { return "Sec"; }
    int32_t representation() override { return 1; }
    std::vector<double> valid_value_set() override;
};

} // namespace VYNUtil
