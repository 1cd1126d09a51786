/*
 * Runs a device command on a button press, provided the feature is available and not read-only.
 */
#include "VYNUtil/PropertyPushImpl.h"

#include <spdlog/spdlog.h>

namespace VYNUtil {

PropertyPushImpl::PropertyPushImpl(PropertyElement* element, vyn::PropCommand prop)
    : PropertyInterface(element, std::move(prop))
{
}

void PropertyPushImpl::push()
{
    try {
        if (!is_available() || is_readonly())
            return;
        // Records a refusal so that its text can be logged below; exceptions from the state
        // queries go to the handler.
        vyn::Error err(vyn::ErrorMode::Record);
        if (!property.execute(err))
            spdlog::error("{}", err.message());
    } catch (const std::exception& e) {
        spdlog::error("Error pushing property: {}", e.what());
    }
}

} // namespace VYNUtil
