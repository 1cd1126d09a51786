#pragma once

#include "vyn/Property.h"

#include <cstdint>
#include <vector>

namespace vyn {

// Reached only by name (PropertyMap::findRegister); its content is written, never read.
class PropRegister : public Property {
public:
    using Property::Property;

    uint64_t size(Error& err = Error::followLibraryBehavior()) const;
    bool setValue(const std::vector<uint8_t>& data, Error& err = Error::followLibraryBehavior());
};

} // namespace vyn
