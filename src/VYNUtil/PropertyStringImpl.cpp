#include "VYNUtil/PropertyStringImpl.h"

#include <spdlog/spdlog.h>

namespace VYNUtil {

PropertyStringImpl::PropertyStringImpl(PropertyElement* element, vyn::PropString prop)
    : PropertyInterface(element, std::move(prop))
{
    PropertyStringImpl::update();
}

void PropertyStringImpl::update()
{
    try {
        if (!is_available())
            return;
        vyn::Error& err = vyn::Error::followLibraryBehavior();
        value_ = property.getValue(err);
        max_length_ = property.maxLength(err);
    } catch (const std::exception& e) {
        spdlog::error("lm_string_interface::update - {}", e.what());
    }
}

void PropertyStringImpl::set_value(std::string value)
{
    try {
        if (!is_available() || is_readonly() || value == value_)
            return;
        write_value(value_, value);
    } catch (const std::exception& e) {
        spdlog::error("lm_string_interface::set_value '{}': {}", full_name(), e.what());
    }
}

} // namespace VYNUtil
