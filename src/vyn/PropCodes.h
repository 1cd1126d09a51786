#pragma once

#include <cstdint>

namespace vyn {

enum class PropType : int32_t {
    Integer = 1,
    Float = 2,
    Enumeration = 3,
    Boolean = 4,
    String = 5,
    Command = 6,
    Category = 7,
    // 8: a further kind (registers) that the simple view and the tree leave out.
};

enum class PropVisibility : int32_t { Beginner = 0, Expert = 1, Guru = 2, Invisible = 3 };

enum class PropIntRepresentation : int32_t {
    Linear = 0,
    Logarithmic = 1,
    Boolean = 2,
    PureNumber = 3,
    HexNumber = 4,
    IPV4Address = 5,
    MACAddress = 6,
};

enum class PropFloatRepresentation : int32_t { Linear = 0, Logarithmic = 1, PureNumber = 2 };

enum class PropIncrementMode : int32_t { Increment = 0, ValueSet = 1 };

enum class PropDisplayNotation : int32_t { Automatic = 0, Fixed = 1, Scientific = 2 };

} // namespace vyn
