#pragma once

#include "VYNUtil/PropertyInterface.h"

namespace VYNUtil {

// An enumeration with "Off" and "On" or "Continuous" entries as a switch row.
class PropertyOnOffSwitch : public PropertyInterface<vyn::PropEnumeration, PropertySwitch> {
public:
    PropertyOnOffSwitch(PropertyElement* element, vyn::PropEnumeration property);

    // On when the selected entry's name is "On" or "Continuous".
    void update() override;
    bool value() override { return state_; }
    // Selects the entry whose display name is "Continuous" (else "On"), or "Off".
    void set_value(bool on) override;

private:
    std::vector<std::string> entries_;
    bool state_ = false;
};

} // namespace VYNUtil
