#pragma once

#include "VYNUtil/PropertyInterface.h"

namespace VYNUtil {

// A String feature as a text row.
class PropertyStringImpl : public PropertyInterface<vyn::PropString, PropertyString> {
public:
    PropertyStringImpl(PropertyElement* element, vyn::PropString property);

    void update() override;
    std::string value() override { return value_; }
    // Passed to the device as it is; the maximum length is the device's to enforce.
    void set_value(std::string value) override;
    uint64_t max_length() override { return max_length_; }

private:
    std::string value_;
    uint64_t max_length_ = 0;
};

} // namespace VYNUtil
