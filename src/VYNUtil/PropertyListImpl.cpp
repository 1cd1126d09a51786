/*
 * Shows an enumeration by display names and writes it by entry names. The texts are read once at
 * construction; update() refreshes the selection alone.
 */
#include "VYNUtil/PropertyListImpl.h"

#include "VYNUtil/EnumEntryTexts.h"

#include <spdlog/spdlog.h>

namespace VYNUtil {

// The texts come from the base's member property, which is already constructed; the parameter prop
// has been moved from.
PropertyListImpl::PropertyListImpl(PropertyElement* element, vyn::PropEnumeration prop)
    : PropertyInterface(element, std::move(prop)), entries_(detail::entryDisplayNames(property))
{
    PropertyListImpl::update();
}

void PropertyListImpl::update()
{
    try {
        if (!is_available())
            return;
        vyn::Error& err = vyn::Error::followLibraryBehavior();
        vyn::PropEnumEntry entry = property.selectedEntry(err);
        selected_ = entry.displayName(err);
    } catch (const std::exception& e) {
        spdlog::error("lm_list_interface::update - {}", e.what());
    }
}

void PropertyListImpl::set_value(std::string value)
{
    try {
        // selected_ holds a display name, so value must be one too for this comparison to work.
        if (!is_available() || is_readonly() || value == selected_)
            return;
        detail::selectByDisplayName(property, value, vyn::Error::followLibraryBehavior(),
                                    [&](const vyn::PropEnumEntry& entry) {
                                        selected_ = value;
                                        // write_value() stores the text it sent, here the entry's
                                        // name; a local takes it so that selected_ keeps the
                                        // display name.
                                        std::string written;
                                        write_value(written, entry.name(vyn::Error::followLibraryBehavior()));
                                    });
    } catch (const std::exception& e) {
        spdlog::error("lm_list_interface::set_value '{}': {}", full_name(), e.what());
    }
}

} // namespace VYNUtil
