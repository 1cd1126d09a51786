#pragma once

#include "vyn/Property.h"

#include <cstdint>
#include <vector>

namespace vyn {

class PropInteger : public Property {
public:
    using Property::Property;

    int64_t getValue(Error& err = Error::defaultError()) const;
    bool setValue(int64_t value, Error& err = Error::defaultError());
    int64_t minimum(Error& err = Error::defaultError()) const;
    int64_t maximum(Error& err = Error::defaultError()) const;
    int64_t increment(Error& err = Error::defaultError()) const;
    PropIncrementMode incrementMode(Error& err = Error::defaultError()) const;
    std::vector<int64_t> validValueSet(Error& err = Error::defaultError()) const;
    PropIntRepresentation representation(Error& err = Error::defaultError()) const;
    std::string unit(Error& err = Error::defaultError()) const;
};

} // namespace vyn
