#pragma once

#include "vyn/Property.h"

#include <cstdint>
#include <vector>

namespace vyn {

class PropFloat : public Property {
public:
    using Property::Property;

    double getValue(Error& err = Error::defaultError()) const;
    bool setValue(double value, Error& err = Error::defaultError());
    double minimum(Error& err = Error::defaultError()) const;
    double maximum(Error& err = Error::defaultError()) const;
    double increment(Error& err = Error::defaultError()) const;
    PropIncrementMode incrementMode(Error& err = Error::defaultError()) const;
    std::vector<double> validValueSet(Error& err = Error::defaultError()) const;
    PropFloatRepresentation representation(Error& err = Error::defaultError()) const;
    std::string unit(Error& err = Error::defaultError()) const;
    PropDisplayNotation displayNotation(Error& err = Error::defaultError()) const;
    // Number of digits to show.
    int64_t displayPrecision(Error& err = Error::defaultError()) const;
};

} // namespace vyn
