#pragma once
#include <string>
#include <vector>

namespace Measure {

// The units of length a magnification can be calibrated in; the codes are stored nowhere but the names are
// (the "unit" of every magnification). Pixel stands for an uncalibrated magnification.
enum LengthUnit : int {
    Centimeter = 0,
    Decimeter,
    Foot,
    Inch,
    Kilometer,
    Meter,
    Microinch,
    Micrometer,
    Mil,
    Mile,
    Millimeter,
    Nanometer,
    Yard,
    Pixel,
    LengthUnitCount
};

// "Unknown" for a code outside the table.
std::wstring unitName(int code);
std::wstring unitShortName(int code);
// Exact, case-sensitive match of a long name; any other text is Pixel.
int unitFromName(const std::wstring& name);
// Pixel (and an unknown code) convert unchanged: a pixel value passes through as if it were in metres.
double toMeters(int code, double length);
double fromMeters(double meters, int code);
// A length in one unit expressed in another. Pixel has no size in metres: with Pixel (or an unknown code) on
// either side the number stays as it is, so an uncalibrated pixel per unit becomes one pixel per new unit.
double convertLength(double length, int from, int to);
std::vector<int> allUnits();
std::vector<std::wstring> unitNames();

} // namespace Measure
