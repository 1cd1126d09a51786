#pragma once

#include "VYNUtil/PropertyInterface.h"

namespace VYNUtil {

// An enumeration as a list of its entries' display names.
class PropertyListImpl : public PropertyInterface<vyn::PropEnumeration, PropertyList> {
public:
    PropertyListImpl(PropertyElement* element, vyn::PropEnumeration property);

    void update() override;
    std::string value() override { return selected_; }
    std::vector<std::string> entries() override { return entries_; }
    // By display name; the device is written the entry's name.
    void set_value(std::string value) override;

private:
    std::vector<std::string> entries_;
    std::string selected_;
};

} // namespace VYNUtil
