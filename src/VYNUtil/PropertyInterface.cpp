/*
 * Shared part of the row wrappers: it forwards state queries to the feature, ties the library's
 * notification to the wrapper's lifetime, and writes values with their cache. A device change
 * arrives in notify_change(), which passes this wrapper to the consumer's callback; the mutex
 * guards that callback, since it is set and read on different threads. Writes go through
 * writeThrough(), which turns a refusal into a log entry and false. The template bodies live here,
 * so a new pairing needs a line at the end of this file and its extern counterpart in the header.
 */
#include "VYNUtil/PropertyInterface.h"

#include "VYNUtil/PropertyElement.h"
#include "VYNUtil/PropertyItem.h"
#include "vyn/detail/Result.h"

#include <spdlog/spdlog.h>

namespace VYNUtil {

template <typename P, typename K>
PropertyInterface<P, K>::PropertyInterface(PropertyElement* element, P prop) : K(element), property(std::move(prop))
{
    // From here on a notification may arrive before the derived constructor has run; it does
    // nothing, because no change callback is set yet.
    PropertyInterface::register_notification();
}

template <typename P, typename K> PropertyInterface<P, K>::~PropertyInterface()
{
    // An exception leaving a destructor would end the program, so a failed removal is only logged.
    try {
        PropertyInterface::unregister_notification();
    } catch (const std::exception& e) {
        spdlog::error("~PropertyInterface(): {}", e.what());
    }
}

template <typename P, typename K> bool PropertyInterface<P, K>::is_available()
{
    return property.isAvailable(vyn::Error::followLibraryBehavior());
}

template <typename P, typename K> bool PropertyInterface<P, K>::is_readonly()
{
    return property.isReadOnly(vyn::Error::followLibraryBehavior());
}

template <typename P, typename K> bool PropertyInterface<P, K>::is_locked()
{
    return property.isLocked(vyn::Error::followLibraryBehavior());
}

template <typename P, typename K> bool PropertyInterface<P, K>::is_visible()
{
    return property.visibility(vyn::Error::followLibraryBehavior()) != vyn::PropVisibility::Invisible;
}

template <typename P, typename K> void PropertyInterface<P, K>::register_notification()
{
    // A second registration would overwrite the token, and the first one could then no longer be
    // removed.
    if (notification_token)
        return;
    notification_token =
        property.eventAddNotification([this](vyn::Property&) { notify_change(); }, vyn::Error::followLibraryBehavior());
}

template <typename P, typename K> void PropertyInterface<P, K>::unregister_notification()
{
    if (!notification_token)
        return;
    property.eventRemoveNotification(notification_token, vyn::Error::followLibraryBehavior());
    // Cleared after the removal so that a repeated call does nothing and register_notification()
    // can register again.
    notification_token = nullptr;
}

template <typename P, typename K>
void PropertyInterface<P, K>::set_change_callback(std::function<void(PropertyInterfaceBase*)> callback)
{
    // Declared outside the locked block so that the previous callback is destroyed after the
    // unlock; destroying its captures may run code that comes back here, and the mutex is not
    // recursive.
    std::function<void(PropertyInterfaceBase*)> old;
    {
        std::lock_guard lock(callback_mutex_);
        old = std::exchange(change_callback, std::move(callback));
    }
}

template <typename P, typename K> void PropertyInterface<P, K>::notify_change()
{
    // The copy keeps the function alive if it is replaced during the call, and calling it unlocked
    // lets it use set_change_callback() itself. A copy taken just before a replacement still runs.
    std::function<void(PropertyInterfaceBase*)> callback;
    {
        std::lock_guard lock(callback_mutex_);
        callback = change_callback;
    }
    if (callback)
        callback(this);
}

template <typename P, typename K> std::string PropertyInterface<P, K>::full_name() const
{
    // A missing part stays empty: an element "Gain" without a group gives "/Gain", no element at
    // all gives "/".
    std::string group, element;
    if (this->element_) {
        element = this->element_->name();
        if (this->element_->item())
            group = this->element_->item()->name();
    }
    return group + "/" + element;
}

namespace {

template <typename V, typename Setter> bool writeThrough(Setter set)
{
    // A new Record error for each write, so that the test below sees this write's outcome alone.
    vyn::Error err(vyn::ErrorMode::Record);
    vyn::detail::checkResult(err, set());
    if (err.isError()) {
        // The library's text may echo device names: it is an argument, never the format.
        spdlog::error("{}", err.message());
        return false;
    }
    return true;
}

} // namespace

// The cache is assigned after the device has accepted the value, so after a refusal it still holds
// the earlier one. The other overloads follow the same order.
template <typename P, typename K> bool PropertyInterface<P, K>::write_value(int64_t& cache, int64_t value)
{
    if (!writeThrough<int64_t>([&] { return vyn_prop_integer_set_value(property.handle(), value); }))
        return false;
    cache = value;
    return true;
}

template <typename P, typename K> bool PropertyInterface<P, K>::write_value(double& cache, double value)
{
    if (!writeThrough<double>([&] { return vyn_prop_float_set_value(property.handle(), value); }))
        return false;
    cache = value;
    return true;
}

template <typename P, typename K> bool PropertyInterface<P, K>::write_value(bool& cache, bool value)
{
    if (!writeThrough<bool>([&] { return vyn_prop_boolean_set_value(property.handle(), value); }))
        return false;
    cache = value;
    return true;
}

template <typename P, typename K>
bool PropertyInterface<P, K>::write_value(std::string& cache, const std::string& value)
{
    bool ok = writeThrough<std::string>([&] {
        // Chosen at compile time by feature type: a string feature gets data and length, others a
        // null-terminated entry name.
        if constexpr (std::is_same_v<P, vyn::PropString>)
            return vyn_prop_string_set_value(property.handle(), value.data(), value.size());
        else
            return vyn_prop_enum_set_value(property.handle(), value.c_str());
    });
    if (ok)
        cache = value;
    return ok;
}

// Explicit instantiation compiles all non-template members for each pair, called or not, so each
// write_value() overload must build for each feature type listed.
template class PropertyInterface<vyn::PropString, PropertyString>;
template class PropertyInterface<vyn::PropInteger, PropertyRange>;
template class PropertyInterface<vyn::PropFloat, PropertyFloat>;
template class PropertyInterface<vyn::PropBoolean, PropertySwitch>;
template class PropertyInterface<vyn::PropEnumeration, PropertySwitch>;
template class PropertyInterface<vyn::PropEnumeration, PropertyList>;
template class PropertyInterface<vyn::PropCommand, PropertyPush>;
template class PropertyInterface<vyn::PropEnumeration, PropertyPush>;

} // namespace VYNUtil
