/*
 * Typed access to integer features: the value, its range and steps, and how it is meant to be
 * shown.
 */
#pragma once

#include "vyn/Property.h"

#include <cstdint>
#include <vector>

namespace vyn {

// The inherited constructors take a handle without checking its type; castToInteger is the checked
// way from a plain Property.
class PropInteger : public Property {
public:
    using Property::Property;

    int64_t getValue(Error& err = Error::followLibraryBehavior()) const;
    bool setValue(int64_t value, Error& err = Error::followLibraryBehavior());
    int64_t minimum(Error& err = Error::followLibraryBehavior()) const;
    int64_t maximum(Error& err = Error::followLibraryBehavior()) const;
    int64_t increment(Error& err = Error::followLibraryBehavior()) const;
    PropIncrementMode incrementMode(Error& err = Error::followLibraryBehavior()) const;
    std::vector<int64_t> validValueSet(Error& err = Error::followLibraryBehavior()) const;
    // A display hint, such as HexNumber or IPV4Address; getValue gives a plain integer whatever it
    // says.
    PropIntRepresentation representation(Error& err = Error::followLibraryBehavior()) const;
    std::string unit(Error& err = Error::followLibraryBehavior()) const;
};

} // namespace vyn
