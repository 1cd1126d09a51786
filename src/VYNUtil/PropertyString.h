#pragma once

#include "VYNUtil/PropertyInterfaceBase.h"

#include <cstdint>
#include <string>

namespace VYNUtil {

// A text row.
class PropertyString : public PropertyInterfaceBase {
public:
    explicit PropertyString(PropertyElement* element) : PropertyInterfaceBase(element, KindString) {}
    virtual std::string value() = 0;
    virtual void set_value(std::string value) = 0;
    virtual uint64_t max_length() = 0;
};

} // namespace VYNUtil
