#pragma once

namespace orvix {

// How an integer value is shown and edited; numbered like the camera library's integer representations.
enum IntRepresentation : int {
    IntLinear = 0,
    IntLogarithmic = 1,
    IntBoolean = 2,
    IntPureNumber = 3,
    IntHexNumber = 4,
    IntIPv4Address = 5,
    IntMACAddress = 6,
};

// How a float value is shown and edited.
enum FloatRepresentation : int {
    FloatPureNumber = 0, // no slider
    FloatLinear = 1,
    FloatLogarithmic = 2,
};

} // namespace orvix
