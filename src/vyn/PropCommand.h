#pragma once

#include "vyn/Property.h"

namespace vyn {

class PropCommand : public Property {
public:
    using Property::Property;

    bool execute(Error& err = Error::followLibraryBehavior());
    // A failed query reports done.
    bool isDone(Error& err = Error::followLibraryBehavior()) const;
};

} // namespace vyn
