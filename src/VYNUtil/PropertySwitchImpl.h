#pragma once

#include "VYNUtil/PropertyInterface.h"

namespace VYNUtil {

// A Boolean feature as a switch row.
class PropertySwitchImpl : public PropertyInterface<vyn::PropBoolean, PropertySwitch> {
public:
    PropertySwitchImpl(PropertyElement* element, vyn::PropBoolean property);

    void update() override;
    bool value() override { return value_; }
    void set_value(bool value) override;

private:
    bool value_ = false;
};

} // namespace VYNUtil
