#pragma once

#include "VYNUtil/PropertyInterface.h"

namespace VYNUtil {

// The "Once" entry of an enumeration as a button.
class PropertyOnceButton : public PropertyInterface<vyn::PropEnumeration, PropertyPush> {
public:
    PropertyOnceButton(PropertyElement* element, vyn::PropEnumeration property);

    void update() override {}
    // Selects "Off", then "Once" (also when the first write was refused).
    void push() override;
};

} // namespace VYNUtil
