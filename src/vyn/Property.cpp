/*
 * Carries out what features of every kind share: descriptive queries, checked conversion to a
 * typed wrapper, and change notifications. Queries go straight to the library with the held
 * handle. Conversions make a second wrapper with a reference of its own on the same feature. A
 * notification handler is copied to the heap, and its address serves as both the library's context
 * and the caller's token. After a successful registration the copy lives until the library calls
 * notificationRelease.
 */
#include "vyn/Property.h"

#include "vyn/CallbackGuard.h"
#include "vyn/PropBoolean.h"
#include "vyn/PropCategory.h"
#include "vyn/PropCommand.h"
#include "vyn/PropEnumeration.h"
#include "vyn/PropFloat.h"
#include "vyn/PropInteger.h"
#include "vyn/PropString.h"
#include "vyn/ThreadHandOff.h"
#include "vyn/detail/Result.h"

namespace vyn {

Property::Property(c_interface::VYN_PROPERTY* handle, bool addRef) : handle_(handle, addRef) {}

std::string Property::name(Error& err) const
{
    return detail::stringResult(err, vyn_prop_get_name(handle_));
}

std::string Property::displayName(Error& err) const
{
    return detail::stringResult(err, vyn_prop_get_display_name(handle_));
}

std::string Property::description(Error& err) const
{
    return detail::stringResult(err, vyn_prop_get_description(handle_));
}

std::string Property::tooltip(Error& err) const
{
    return detail::stringResult(err, vyn_prop_get_tooltip(handle_));
}

PropType Property::type(Error& err) const
{
    // The cast is unchecked, so a register feature comes back as 8, which has no enumerator.
    return detail::failWith(err, static_cast<PropType>(vyn_prop_get_type(handle_)));
}

PropVisibility Property::visibility(Error& err) const
{
    return detail::failWith(err, static_cast<PropVisibility>(vyn_prop_get_visibility(handle_)));
}

bool Property::isAvailable(Error& err) const
{
    // The answer has no separate success flag: false can mean unavailable or a failed query, and
    // err is needed to tell them apart. The three queries below work the same way.
    return detail::failWith(err, vyn_prop_is_available(handle_));
}

bool Property::isLocked(Error& err) const
{
    return detail::failWith(err, vyn_prop_is_locked(handle_));
}

bool Property::isReadOnly(Error& err) const
{
    return detail::failWith(err, vyn_prop_is_readonly(handle_));
}

bool Property::isLikelyLockedByStream(Error& err) const
{
    return detail::failWith(err, vyn_prop_is_likely_locked_by_stream(handle_));
}

namespace {

// Shared by the castTo methods below; T needs a default constructor for the empty result and one
// taking a handle and addRef.
template <typename T> T castTo(c_interface::VYN_PROPERTY* handle, PropType wanted, const char* kindName, Error& err)
{
    PropType type = static_cast<PropType>(vyn_prop_get_type(handle));
    // Deals with the type query's outcome on the default error object, so that err receives only
    // the result of the cast.
    detail::applyFailure(Error::followLibraryBehavior());
    // The new wrapper adds its own reference, so it stays valid after the Property it was cast
    // from is destroyed.
    if (type == wanted)
        return detail::succeedWith(err, T(handle, true));
    return detail::errorResult(err, 103, std::string("Property is not of type ") + kindName, T());
}

} // namespace

PropInteger Property::castToInteger(Error& err) const
{
    return castTo<PropInteger>(handle(), PropType::Integer, "Integer", err);
}

PropFloat Property::castToFloat(Error& err) const
{
    return castTo<PropFloat>(handle(), PropType::Float, "Float", err);
}

PropEnumeration Property::castToEnumeration(Error& err) const
{
    return castTo<PropEnumeration>(handle(), PropType::Enumeration, "Enumeration", err);
}

PropBoolean Property::castToBoolean(Error& err) const
{
    return castTo<PropBoolean>(handle(), PropType::Boolean, "Boolean", err);
}

PropString Property::castToString(Error& err) const
{
    return castTo<PropString>(handle(), PropType::String, "String", err);
}

PropCommand Property::castToCommand(Error& err) const
{
    return castTo<PropCommand>(handle(), PropType::Command, "Command", err);
}

PropCategory Property::castToCategory(Error& err) const
{
    return castTo<PropCategory>(handle(), PropType::Category, "Category", err);
}

using NotificationHandler = std::function<void(Property&)>;

NotificationToken Property::eventAddNotification(std::function<void(Property&)> handler, Error& err)
{
    auto* copy = new NotificationHandler(std::move(handler));
    // Must come before the registration, since a library thread may call the handler before that
    // call returns; takeOver in the callbacks is the other half, on the same address.
    handOver(copy);
    if (vyn_prop_event_add_notification(handle_, &detail::notificationCallback, copy, &detail::notificationRelease))
        return detail::succeedWith<NotificationToken>(err, copy);
    // Nothing was registered, so the copy is still owned here. After success it must not be
    // deleted by this side.
    delete copy;
    return detail::failWith<NotificationToken>(err, nullptr);
}

bool Property::eventRemoveNotification(NotificationToken token, Error& err)
{
    // The callback and token together name the registration, so both must match those given when
    // it was added. The handler copy is not freed here but in notificationRelease.
    return detail::checkResult(err, vyn_prop_event_remove_notification(handle_, &detail::notificationCallback, token));
}

namespace detail {

// Runs on a library thread; takes the handler over from the registration.
void notificationCallback(c_interface::VYN_PROPERTY* property, void* context)
{
    takeOver(context);
    // The caller is C code, which an exception must not pass through.
    guardCallback("Property::notificationCallback", [&] {
        // Adds a reference for the wrapper to drop at the end of the scope, leaving the library's
        // own untouched.
        Property temporary(property, true);
        (*static_cast<NotificationHandler*>(context))(temporary);
    });
}

// Ends the life of the copy made by eventAddNotification; the token is that same address and
// dangles from here on.
void notificationRelease(void* context)
{
    takeOver(context);
    delete static_cast<NotificationHandler*>(context);
}

} // namespace detail

} // namespace vyn
