#include "VYNUtil/PropertyWhiteBalanceRange.h"

#include "VYNUtil/PropertyElement.h"
#include "VYNUtil/PropertyItem.h"

#include <spdlog/spdlog.h>

namespace VYNUtil {

PropertyWhiteBalanceRange::PropertyWhiteBalanceRange(PropertyElement* element, vyn::PropFloat balanceRatio,
                                                     vyn::PropEnumeration selector, std::string entry)
    : PropertyInterface(element, std::move(balanceRatio)), selector_(std::move(selector)), entry_(std::move(entry))
{
}

void PropertyWhiteBalanceRange::for_each_group_interface(const std::function<void(PropertyInterfaceBase*)>& f)
{
    if (!element_ || !element_->item())
        return;
    for (const auto& weakElement : element_->item()->elements()) {
        auto element = weakElement.lock();
        if (!element)
            continue;
        for (const auto& weakWrapper : element->interfaces())
            if (auto wrapper = weakWrapper.lock())
                f(wrapper.get());
    }
}

void PropertyWhiteBalanceRange::update()
{
    try {
        if (!is_available())
            return;
    } catch (const std::exception& e) {
        spdlog::error("PropertyWhiteBalanceRange::update - {}", e.what());
        return;
    }
    vyn::Error& err = vyn::Error::followLibraryBehavior();
    std::string previous;
    bool switched = false;
    try {
        for_each_group_interface([](PropertyInterfaceBase* w) { w->unregister_notification(); });
        previous = selector_.selectedEntryName(vyn::Error::ignoreError());
        if (previous != entry_) {
            selector_.setValue(entry_, err);
            switched = true;
        }
        unit_ = property.unit(err);
        representation_ = static_cast<int32_t>(property.representation(err));
        value_ = property.getValue(err);
        minimum_ = property.minimum(err);
        maximum_ = property.maximum(err);
        if (property.incrementMode(err) == vyn::PropIncrementMode::Increment)
            increment_ = property.increment(err);
        else
            increment_ = (maximum_ - minimum_) / 100;
    } catch (const std::exception& e) {
        spdlog::error("PropertyWhiteBalanceRange::update - {}", e.what());
    }
    // Whatever failed above, the selector goes back and every row of the group follows the device again.
    try {
        if (switched)
            selector_.setValue(previous, err);
    } catch (const std::exception& e) {
        spdlog::error("PropertyWhiteBalanceRange::update - {}", e.what());
    }
    for_each_group_interface([](PropertyInterfaceBase* w) {
        try {
            w->register_notification();
        } catch (const std::exception& e) {
            spdlog::error("PropertyWhiteBalanceRange::update - {}", e.what());
        }
    });
}

void PropertyWhiteBalanceRange::set_value(double value)
{
    try {
        if (!is_available() || is_readonly() || value == value_)
            return;
        std::string previous = selector_.selectedEntryName(vyn::Error::ignoreError());
        selector_.setValue(entry_, vyn::Error::followLibraryBehavior());
        write_value(value_, value);
        if (previous != entry_)
            selector_.setValue(previous, vyn::Error::followLibraryBehavior());
    } catch (const std::exception& e) {
        spdlog::error("PropertyWhiteBalanceRange::set_value '{}': {}", full_name(), e.what());
    }
}

} // namespace VYNUtil
