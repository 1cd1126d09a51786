/*
 * Serves a float row from cached numbers: update() fills the cache through read(), the getters
 * return it, and set_value() changes it once the device has taken the value. The valid values are
 * not cached but fetched on each request. A derived class with another unit passes its scale to
 * the protected constructor, read() and read_value_set().
 */
#include "VYNUtil/PropertyFloatImpl.h"

#include <spdlog/spdlog.h>

namespace VYNUtil {

PropertyFloatImpl::PropertyFloatImpl(PropertyElement* element, vyn::PropFloat prop)
    : PropertyInterface(element, std::move(prop))
{
    // Qualified because virtual dispatch does not reach derived classes during construction.
    PropertyFloatImpl::update();
}

PropertyFloatImpl::PropertyFloatImpl(PropertyElement* element, vyn::PropFloat prop, double scale)
    : PropertyInterface(element, std::move(prop))
{
    try {
        if (is_available())
            read(scale);
    } catch (const std::exception& e) {
        spdlog::error("PropertyFloatImpl::update - {}", e.what());
    }
}

void PropertyFloatImpl::read(double scale)
{
    vyn::Error& err = vyn::Error::followLibraryBehavior();
    value_ = property.getValue(err) / scale;
    minimum_ = property.minimum(err) / scale;
    maximum_ = property.maximum(err) / scale;
    if (property.incrementMode(err) == vyn::PropIncrementMode::Increment)
        increment_ = property.increment(err) / scale;
    else
        increment_ = (maximum_ - minimum_) / 100;
    representation_ = static_cast<int32_t>(property.representation(err));
    unit_ = property.unit(err);
}

void PropertyFloatImpl::update()
{
    try {
        if (is_available())
            read(1.0);
    } catch (const std::exception& e) {
        spdlog::error("PropertyFloatImpl::update - {}", e.what());
    }
}

void PropertyFloatImpl::set_value(double value)
{
    try {
        // An unchanged value is not written again; the comparison is exact.
        if (!is_available() || is_readonly() || value == value_)
            return;
        write_value(value_, value);
    } catch (const std::exception& e) {
        spdlog::error("lm_abs_interface::set_value '{}': {}", full_name(), e.what());
    }
}

std::vector<double> PropertyFloatImpl::read_value_set(double scale, const char* logText)
{
    try {
        vyn::Error& err = vyn::Error::followLibraryBehavior();
        // An empty result tells the caller that the feature is not limited to listed values.
        if (property.incrementMode(err) != vyn::PropIncrementMode::ValueSet)
            return {};
        std::vector<double> values = property.validValueSet(err);
        for (double& v : values)
            v /= scale;
        return values;
    } catch (const std::exception& e) {
        spdlog::error("{} - {}", logText, e.what());
    }
    return {};
}

std::vector<double> PropertyFloatImpl::valid_value_set()
{
    return read_value_set(1.0, "PropertyFloatImpl::valid_value_set");
}

} // namespace VYNUtil
