/*
 * Gives a feature of boolean type a typed read and write on top of Property.
 */
#pragma once

#include "vyn/Property.h"

namespace vyn {

// Construction does not check the feature's type; castToBoolean does.
class PropBoolean : public Property {
public:
    using Property::Property;

    bool getValue(Error& err = Error::followLibraryBehavior()) const;
    bool setValue(bool value, Error& err = Error::followLibraryBehavior());
};

} // namespace vyn
