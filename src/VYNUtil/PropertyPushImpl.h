#pragma once

#include "VYNUtil/PropertyInterface.h"

namespace VYNUtil {

// A Command feature as a button.
class PropertyPushImpl : public PropertyInterface<vyn::PropCommand, PropertyPush> {
public:
    PropertyPushImpl(PropertyElement* element, vyn::PropCommand property);

    void update() override {}
    void push() override;
};

} // namespace VYNUtil
