/*
 * Serves an integer row from cached numbers: update() reads them from the device, the getters'
 * cache changes in set_value() after an accepted write, and valid values are fetched on request.
 */
#include "VYNUtil/PropertyRangeImpl.h"

#include <spdlog/spdlog.h>

namespace VYNUtil {

PropertyRangeImpl::PropertyRangeImpl(PropertyElement* element, vyn::PropInteger prop)
    : PropertyInterface(element, std::move(prop))
{
    // Fills the cache before first use; qualified because virtual dispatch stops at this class
    // during construction.
    PropertyRangeImpl::update();
}

void PropertyRangeImpl::update()
{
    try {
        // An unavailable feature keeps the numbers read last.
        if (!is_available())
            return;
        vyn::Error& err = vyn::Error::followLibraryBehavior();
        value_ = property.getValue(err);
        minimum_ = property.minimum(err);
        maximum_ = property.maximum(err);
        // The increment is read in Increment mode alone; in other modes the row steps by 1.
        increment_ = property.incrementMode(err) == vyn::PropIncrementMode::Increment ? property.increment(err) : 1;
        representation_ = static_cast<int32_t>(property.representation(err));
    } catch (const std::exception& e) {
        spdlog::error("lm_range_interface::update - {}", e.what());
    }
}

void PropertyRangeImpl::set_value(int64_t value)
{
    try {
        // Comparing with the cache spares the device a write of the value it was last known to
        // hold.
        if (!is_available() || is_readonly() || value == value_)
            return;
        write_value(value_, value);
    } catch (const std::exception& e) {
        spdlog::error("PropertyRangeImpl::set_value '{}': {}", full_name(), e.what());
    }
}

std::vector<int64_t> PropertyRangeImpl::valid_value_set()
{
    try {
        vyn::Error& err = vyn::Error::followLibraryBehavior();
        // Other modes have no list to offer, and a failure also ends in an empty one.
        if (property.incrementMode(err) != vyn::PropIncrementMode::ValueSet)
            return {};
        return property.validValueSet(err);
    } catch (const std::exception& e) {
        spdlog::error("lm_range_interface::valueSet - {}", e.what());
    }
    return {};
}

} // namespace VYNUtil
