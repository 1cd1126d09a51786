#pragma once

#include "vyn/Property.h"

#include <vector>

namespace vyn {

class PropCategory : public Property {
public:
    using Property::Property;

    // The category's children, of any type including categories.
    std::vector<Property> features(Error& err = Error::followLibraryBehavior()) const;
    // How many children features() would give, without a wrapper for each; 0 after a failure.
    size_t featureCount(Error& err = Error::followLibraryBehavior()) const;
};

} // namespace vyn
