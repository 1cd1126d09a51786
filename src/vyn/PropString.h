/*
 * Gives text features a typed read and write as std::string.
 */
#pragma once

#include "vyn/Property.h"

#include <cstdint>

namespace vyn {

class PropString : public Property {
public:
    using Property::Property;

    std::string getValue(Error& err = Error::followLibraryBehavior()) const;
    // value is not measured against maxLength before it is sent.
    bool setValue(const std::string& value, Error& err = Error::followLibraryBehavior());
    uint64_t maxLength(Error& err = Error::followLibraryBehavior()) const;
};

} // namespace vyn
