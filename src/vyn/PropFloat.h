/*
 * Typed access to floating-point features: the value, the range and steps it may take, and hints
 * for showing it.
 */
#pragma once

#include "vyn/Property.h"

#include <cstdint>
#include <vector>

namespace vyn {

// Adds no state to Property, so limits are read anew at each call and can differ between two
// calls.
class PropFloat : public Property {
public:
    using Property::Property;

    double getValue(Error& err = Error::followLibraryBehavior()) const;
    bool setValue(double value, Error& err = Error::followLibraryBehavior());
    double minimum(Error& err = Error::followLibraryBehavior()) const;
    double maximum(Error& err = Error::followLibraryBehavior()) const;
    double increment(Error& err = Error::followLibraryBehavior()) const;
    // Tells stepping by an increment (Increment) from a list of values (ValueSet), the one
    // validValueSet reads.
    PropIncrementMode incrementMode(Error& err = Error::followLibraryBehavior()) const;
    std::vector<double> validValueSet(Error& err = Error::followLibraryBehavior()) const;
    PropFloatRepresentation representation(Error& err = Error::followLibraryBehavior()) const;
    std::string unit(Error& err = Error::followLibraryBehavior()) const;
    // Automatic, fixed or scientific; displayPrecision goes with it.
    PropDisplayNotation displayNotation(Error& err = Error::followLibraryBehavior()) const;
    // Number of digits to show.
    int64_t displayPrecision(Error& err = Error::followLibraryBehavior()) const;
};

} // namespace vyn
