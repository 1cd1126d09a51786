/*
 * Maps an enumeration to a boolean: update() derives the state from the selected entry's name, and
 * set_value() picks a target text and writes the matching entry's name.
 */
#include "VYNUtil/PropertyOnOffSwitch.h"

#include "VYNUtil/EnumEntryTexts.h"

#include <algorithm>

#include <spdlog/spdlog.h>

namespace VYNUtil {

PropertyOnOffSwitch::PropertyOnOffSwitch(PropertyElement* element, vyn::PropEnumeration prop)
    : PropertyInterface(element, std::move(prop)), entries_(detail::entryDisplayNames(property))
{
    PropertyOnOffSwitch::update();
}

void PropertyOnOffSwitch::update()
{
    try {
        if (!is_available())
            return;
        std::string selected = property.selectedEntryName(vyn::Error::followLibraryBehavior());
        // Any other name reads as off, "Once" included.
        state_ = selected == "On" || selected == "Continuous";
    } catch (const std::exception& e) {
        spdlog::error("PropertyOnOffSwitch::update - {}", e.what());
    }
}

void PropertyOnOffSwitch::set_value(bool on)
{
    try {
        if (!is_available() || is_readonly() || on == state_)
            return;
        state_ = on;
        std::string target = "Off";
        // "Continuous" is preferred: entries Off, Once and Continuous switch on to "Continuous",
        // entries Off and On to "On". The list was read at construction.
        if (on)
            target = std::find(entries_.begin(), entries_.end(), "Continuous") != entries_.end() ? "Continuous" : "On";
        vyn::Error err(vyn::ErrorMode::Record);
        detail::selectByDisplayName(property, target, err, [this](const vyn::PropEnumEntry& entry) {
            // Takes the entry name that write_value() caches; the row itself keeps just the
            // boolean.
            std::string written;
            write_value(written, entry.name(vyn::Error::followLibraryBehavior()));
        });
    } catch (const std::exception& e) {
        spdlog::error("lm_switch_interface::set_value '{}': {}", full_name(), e.what());
    }
}

} // namespace VYNUtil
