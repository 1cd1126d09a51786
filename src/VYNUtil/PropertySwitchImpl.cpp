#include "VYNUtil/PropertySwitchImpl.h"

#include <spdlog/spdlog.h>

namespace VYNUtil {

PropertySwitchImpl::PropertySwitchImpl(PropertyElement* element, vyn::PropBoolean prop)
    : PropertyInterface(element, std::move(prop))
{
    PropertySwitchImpl::update();
}

void PropertySwitchImpl::update()
{
    try {
        if (is_available())
            value_ = property.getValue(vyn::Error::followLibraryBehavior());
    } catch (const std::exception& e) {
        spdlog::error("lm_switch_interface::update - {}", e.what());
    }
}

void PropertySwitchImpl::set_value(bool value)
{
    try {
        if (!is_available() || is_readonly() || value == value_)
            return;
        write_value(value_, value);
    } catch (const std::exception& e) {
        spdlog::error("lm_switch_interface::set_value '{}': {}", full_name(), e.what());
    }
}

} // namespace VYNUtil
