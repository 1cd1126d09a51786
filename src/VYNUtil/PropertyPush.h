/*
 * Abstract button row, tagged KindPush for the consumer's cast; it triggers an action and carries
 * no value.
 */
#pragma once

#include "VYNUtil/PropertyInterfaceBase.h"

namespace VYNUtil {

// A button.
class PropertyPush : public PropertyInterfaceBase {
public:
    explicit PropertyPush(PropertyElement* element) : PropertyInterfaceBase(element, KindPush) {}
    virtual void push() = 0;
};

} // namespace VYNUtil
