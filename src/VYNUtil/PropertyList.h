/*
 * Abstract row for a choice among texts, tagged KindList so that a consumer can test kind() and
 * then cast to it.
 */
#pragma once

#include "VYNUtil/PropertyInterfaceBase.h"

#include <string>
#include <vector>

namespace VYNUtil {

// A choice among texts.
class PropertyList : public PropertyInterfaceBase {
public:
    explicit PropertyList(PropertyElement* element) : PropertyInterfaceBase(element, KindList) {}
    virtual std::string value() = 0;
    virtual std::vector<std::string> entries() = 0;
    virtual void set_value(std::string value) = 0;
};

} // namespace VYNUtil
