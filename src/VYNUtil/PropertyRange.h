/*
 * Abstract integer row, tagged KindRange so that a consumer can test kind() and then cast to it.
 */
#pragma once

#include "VYNUtil/PropertyInterfaceBase.h"

#include <cstdint>
#include <vector>

namespace VYNUtil {

// An integer row.
class PropertyRange : public PropertyInterfaceBase {
public:
    explicit PropertyRange(PropertyElement* element) : PropertyInterfaceBase(element, KindRange) {}
    virtual int64_t value() = 0;
    virtual int64_t min() = 0;
    virtual int64_t max() = 0;
    virtual void set_value(int64_t value) = 0;
    // The integer implementation returns an empty list unless the feature's increment mode is
    // ValueSet.
    virtual std::vector<int64_t> valid_value_set() = 0;
    virtual int32_t representation() = 0;
    virtual int64_t increment() = 0;
};

} // namespace VYNUtil
