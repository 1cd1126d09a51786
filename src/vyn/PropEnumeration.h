#pragma once

#include "vyn/PropEnumEntry.h"
#include "vyn/Property.h"

#include <cstdint>
#include <vector>

namespace vyn {

// Always written by an entry's name, never by its display name.
class PropEnumeration : public Property {
public:
    using Property::Property;

    // Every entry in the library's order, available or not.
    std::vector<PropEnumEntry> entries(Error& err = Error::followLibraryBehavior()) const;
    PropEnumEntry selectedEntry(Error& err = Error::followLibraryBehavior()) const;
    // Empty when no entry is selected.
    std::string selectedEntryName(Error& err = Error::followLibraryBehavior()) const;
    bool setSelectedEntry(const PropEnumEntry& entry, Error& err = Error::followLibraryBehavior());
    bool setValue(const std::string& entryName, Error& err = Error::followLibraryBehavior());
    int64_t getIntValue(Error& err = Error::followLibraryBehavior()) const;
    bool setIntValue(int64_t value, Error& err = Error::followLibraryBehavior());
    bool setIntValue(int32_t value, Error& err = Error::followLibraryBehavior())
    {
        return setIntValue(int64_t(value), err);
    }
};

} // namespace vyn
