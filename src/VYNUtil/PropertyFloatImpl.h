#pragma once

#include "VYNUtil/PropertyInterface.h"

namespace VYNUtil {

// A Float feature as a float row.
class PropertyFloatImpl : public PropertyInterface<vyn::PropFloat, PropertyFloat> {
public:
    PropertyFloatImpl(PropertyElement* element, vyn::PropFloat property);

    void update() override;
    double value() override { return value_; }
    double min() override { return minimum_; }
    double max() override { return maximum_; }
    void set_value(double value) override;
    std::string unit() override { return unit_; }
    int32_t representation() override { return representation_; }
    std::vector<double> valid_value_set() override;
    double increment() override { return increment_; }

protected:
    // For features whose row shows them in another unit: reads once, divided by scale.
    PropertyFloatImpl(PropertyElement* element, vyn::PropFloat property, double scale);

    // Reads value, limits and increment divided by scale (the feature's unit per row unit), then representation
    // and unit. A failure ends the read; what was read so far stays.
    void read(double scale);
    std::vector<double> read_value_set(double scale, const char* logText);

    double value_ = 0.0;
    double minimum_ = 0.0;
    double maximum_ = 0.0;
    double increment_ = 1.0;
    int32_t representation_ = 0;
    std::string unit_;
};

} // namespace VYNUtil
