#pragma once

#include "vyn/Error.h"
#include "vyn/FeatureId.h"
#include "vyn/PropBoolean.h"
#include "vyn/PropCategory.h"
#include "vyn/PropCommand.h"
#include "vyn/PropEnumeration.h"
#include "vyn/PropFloat.h"
#include "vyn/PropInteger.h"
#include "vyn/PropRegister.h"
#include "vyn/PropString.h"
#include "vyn/detail/CInterface.h"
#include "vyn/detail/RefHandle.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vyn {

// A feature named by a text or by a typed id; the library receives only the name.
class FeatureName {
public:
    FeatureName(const char* name) : name_(name) {}
    FeatureName(const std::string& name) : name_(name.c_str()) {}
    FeatureName(IntegerId id) : name_(id.name) {}
    FeatureName(FloatId id) : name_(id.name) {}
    FeatureName(BooleanId id) : name_(id.name) {}
    FeatureName(EnumerationId id) : name_(id.name) {}
    FeatureName(StringId id) : name_(id.name) {}
    const char* c_str() const { return name_; }

private:
    const char* name_;
};

// The features of a device, driver, interface or video writer, found by name. Holds one library reference.
class PropertyMap {
public:
    PropertyMap() = default;
    PropertyMap(c_interface::VYN_PROPERTY_MAP* handle, bool addRef);

    c_interface::VYN_PROPERTY_MAP* handle() const { return handle_.get(); }
    bool isEmpty() const { return handle_.get() == nullptr; }

    Property find(FeatureName name, Error& err = Error::followLibraryBehavior()) const;
    PropInteger find(IntegerId id, Error& err = Error::followLibraryBehavior()) const { return findInteger(id, err); }
    PropFloat find(FloatId id, Error& err = Error::followLibraryBehavior()) const { return findFloat(id, err); }
    PropBoolean find(BooleanId id, Error& err = Error::followLibraryBehavior()) const { return findBoolean(id, err); }
    PropEnumeration find(EnumerationId id, Error& err = Error::followLibraryBehavior()) const
    {
        return findEnumeration(id, err);
    }
    PropString find(StringId id, Error& err = Error::followLibraryBehavior()) const { return findString(id, err); }

    PropInteger findInteger(FeatureName name, Error& err = Error::followLibraryBehavior()) const;
    PropFloat findFloat(FeatureName name, Error& err = Error::followLibraryBehavior()) const;
    PropBoolean findBoolean(FeatureName name, Error& err = Error::followLibraryBehavior()) const;
    PropString findString(FeatureName name, Error& err = Error::followLibraryBehavior()) const;
    PropCommand findCommand(FeatureName name, Error& err = Error::followLibraryBehavior()) const;
    PropEnumeration findEnumeration(FeatureName name, Error& err = Error::followLibraryBehavior()) const;
    PropCategory findCategory(FeatureName name, Error& err = Error::followLibraryBehavior()) const;
    PropRegister findRegister(FeatureName name, Error& err = Error::followLibraryBehavior()) const;

    std::vector<Property> all(Error& err = Error::followLibraryBehavior()) const;

    int64_t getValueInt64(FeatureName name, Error& err = Error::followLibraryBehavior()) const;
    std::string getValueString(FeatureName name, Error& err = Error::followLibraryBehavior()) const;

    bool setValue(FeatureName name, int64_t value, Error& err = Error::followLibraryBehavior());
    bool setValue(FeatureName name, int32_t value, Error& err = Error::followLibraryBehavior())
    {
        return setValue(name, int64_t(value), err);
    }
    bool setValue(FeatureName name, uint32_t value, Error& err = Error::followLibraryBehavior())
    {
        return setValue(name, int64_t(value), err);
    }
    bool setValue(FeatureName name, bool value, Error& err = Error::followLibraryBehavior());
    // Also selects an enumeration entry by its name.
    bool setValue(FeatureName name, const char* value, Error& err = Error::followLibraryBehavior());

    bool executeCommand(FeatureName name, Error& err = Error::followLibraryBehavior());

    // The device state in the library's own format, to be handed back to deserializeFromMemory.
    bool serializeToMemory(std::vector<uint8_t>& data, Error& err = Error::followLibraryBehavior()) const;
    bool deserializeFromMemory(const std::vector<uint8_t>& data, Error& err = Error::followLibraryBehavior());

private:
    detail::RefHandle<c_interface::VYN_PROPERTY_MAP, vyn_propmap_ref, vyn_propmap_unref> handle_;
};

} // namespace vyn
