/*
 * Abstract floating-point row, tagged KindFloat so that a consumer can test kind() and then cast
 * to it.
 */
#pragma once

#include "VYNUtil/PropertyInterfaceBase.h"

#include <cstdint>
#include <string>
#include <vector>

namespace VYNUtil {

// A floating-point row.
class PropertyFloat : public PropertyInterfaceBase {
public:
    explicit PropertyFloat(PropertyElement* element) : PropertyInterfaceBase(element, KindFloat) {}
    // Value, limits, increment and valid values share one unit, so an implementation that converts
    // one must convert them all.
    virtual double value() = 0;
    virtual double min() = 0;
    virtual double max() = 0;
    virtual void set_value(double value) = 0;
    virtual std::string unit() = 0;
    virtual int32_t representation() = 0;
    virtual std::vector<double> valid_value_set() = 0;
    virtual double increment() = 0;
};

} // namespace VYNUtil
