/*
 * Turns a button press into two writes of entry names, sent without looking the entries up first.
 */
#include "VYNUtil/PropertyOnceButton.h"

#include <spdlog/spdlog.h>

namespace VYNUtil {

PropertyOnceButton::PropertyOnceButton(PropertyElement* element, vyn::PropEnumeration prop)
    : PropertyInterface(element, std::move(prop))
{
}

void PropertyOnceButton::push()
{
    try {
        if (!is_available() || is_readonly())
            return;
        // write_value() needs a string to store into; a button has no value to show, so a local
        // serves.
        std::string written;
        write_value(written, "Off");
        write_value(written, "Once");
    } catch (const std::exception& e) {
        spdlog::error("PropertyOnceButton::set_value '{}': {}", full_name(), e.what());
    }
}

} // namespace VYNUtil
