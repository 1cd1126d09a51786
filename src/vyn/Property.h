#pragma once

#include "vyn/Error.h"
#include "vyn/PropCodes.h"
#include "vyn/detail/CInterface.h"
#include "vyn/detail/RefHandle.h"

#include <functional>
#include <string>

namespace vyn {

class PropInteger;
class PropFloat;
class PropEnumeration;
class PropBoolean;
class PropString;
class PropCommand;
class PropCategory;

// Names one change-notification registration; null means none. Never dereferenced by callers.
using NotificationToken = void*;

// One device feature of any kind. Holds one library reference; an empty wrapper (null handle) is what a failed
// lookup gives. Every query is one library call: nothing is cached.
class Property {
public:
    Property() = default;
    // Wraps handle, taking over the caller's reference (addRef false) or adding one of its own.
    Property(c_interface::VYN_PROPERTY* handle, bool addRef);

    c_interface::VYN_PROPERTY* handle() const { return handle_.get(); }
    bool isEmpty() const { return handle_.get() == nullptr; }

    std::string name(Error& err = Error::followLibraryBehavior()) const;
    std::string displayName(Error& err = Error::followLibraryBehavior()) const;
    std::string description(Error& err = Error::followLibraryBehavior()) const;
    std::string tooltip(Error& err = Error::followLibraryBehavior()) const;
    PropType type(Error& err = Error::followLibraryBehavior()) const;
    PropVisibility visibility(Error& err = Error::followLibraryBehavior()) const;
    bool isAvailable(Error& err = Error::followLibraryBehavior()) const;
    bool isLocked(Error& err = Error::followLibraryBehavior()) const;
    bool isReadOnly(Error& err = Error::followLibraryBehavior()) const;
    bool isLikelyLockedByStream(Error& err = Error::followLibraryBehavior()) const;

    // The type is read through the calling thread's default error object; a mismatch gives an empty wrapper and
    // code 103 on err.
    PropInteger castToInteger(Error& err = Error::followLibraryBehavior()) const;
    PropFloat castToFloat(Error& err = Error::followLibraryBehavior()) const;
    PropEnumeration castToEnumeration(Error& err = Error::followLibraryBehavior()) const;
    PropBoolean castToBoolean(Error& err = Error::followLibraryBehavior()) const;
    PropString castToString(Error& err = Error::followLibraryBehavior()) const;
    PropCommand castToCommand(Error& err = Error::followLibraryBehavior()) const;
    PropCategory castToCategory(Error& err = Error::followLibraryBehavior()) const;

    // The handler runs on a library thread with a temporary wrapper of this feature. An exception leaving it is
    // logged and dropped. Returns null when the registration failed.
    NotificationToken eventAddNotification(std::function<void(Property&)> handler,
                                           Error& err = Error::followLibraryBehavior());
    // May be called through any wrapper of the same feature; after success the handler is not called again.
    bool eventRemoveNotification(NotificationToken token, Error& err = Error::followLibraryBehavior());

protected:
    detail::RefHandle<c_interface::VYN_PROPERTY, vyn_prop_ref, vyn_prop_unref> handle_;
};

namespace detail {
// Entry points handed to the library for every notification registration; they run on library threads.
void notificationCallback(c_interface::VYN_PROPERTY* property, void* context);
void notificationRelease(void* context);
} // namespace detail

} // namespace vyn
