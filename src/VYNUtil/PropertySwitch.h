#pragma once

#include "VYNUtil/PropertyInterfaceBase.h"

namespace VYNUtil {

// An on/off row.
class PropertySwitch : public PropertyInterfaceBase {
public:
    explicit PropertySwitch(PropertyElement* element) : PropertyInterfaceBase(element, KindSwitch) {}
    virtual bool value() = 0;
    virtual void set_value(bool value) = 0;
};

} // namespace VYNUtil
