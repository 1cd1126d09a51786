#pragma once

#include "vyn/Property.h"

#include <cstdint>

namespace vyn {

// One entry of an enumeration; isAvailable tells whether it may be chosen now.
class PropEnumEntry : public Property {
public:
    using Property::Property;

    int64_t intValue(Error& err = Error::followLibraryBehavior()) const;
};

} // namespace vyn
