#pragma once

#include "vyn/Property.h"

namespace vyn {

class PropBoolean : public Property {
public:
    using Property::Property;

    bool getValue(Error& err = Error::defaultError()) const;
    bool setValue(bool value, Error& err = Error::defaultError());
};

} // namespace vyn
