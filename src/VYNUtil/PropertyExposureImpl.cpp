/*
 * Divides by a million when reading from the device and multiplies when writing, so the inherited
 * cache stays in seconds.
 */
#include "VYNUtil/PropertyExposureImpl.h"

#include <cmath>

#include <spdlog/spdlog.h>

namespace VYNUtil {

namespace {
constexpr double MicrosecondsPerSecond = 1000000.0;
}

// The scale is passed up because this class's update() cannot be reached while the base is being
// constructed.
PropertyExposureImpl::PropertyExposureImpl(PropertyElement* element, vyn::PropFloat prop)
    : PropertyFloatImpl(element, std::move(prop), MicrosecondsPerSecond)
{
}

void PropertyExposureImpl::update()
{
    try {
        if (is_available())
            read(MicrosecondsPerSecond);
    } catch (const std::exception& e) {
        spdlog::error("PropertyFloatImpl::update - {}", e.what());
    }
}

void PropertyExposureImpl::set_value(double value)
{
    try {
        // With 0.01 s cached, 0.0100005 is dropped, while 0.010002 goes out as 10002 microseconds.
        if (!is_available() || is_readonly() || std::fabs(value - value_) <= 0.000001)
            return;
        // write_value() caches the number it sent; a local takes the microseconds and value_ gets
        // seconds.
        double microseconds = 0.0;
        if (write_value(microseconds, value * MicrosecondsPerSecond))
            value_ = value;
    } catch (const std::exception& e) {
        spdlog::error("lm_exposure_abs_wrapper_interface::set_value '{}': {}", full_name(), e.what());
    }
}

std::vector<double> PropertyExposureImpl::valid_value_set()
{
    return read_value_set(MicrosecondsPerSecond, "PropertyExposureImpl::valid_value_set");
}

} // namespace VYNUtil
