#include "plugins/measure/Units.h"

#include <array>

namespace Measure {
namespace {

struct UnitEntry {
    const wchar_t* name;
    const wchar_t* shortName;
    double metersPerUnit;
};

constexpr std::array<UnitEntry, LengthUnitCount - 1> kUnits{{
    {L"Centimeter", L"cm", 0.01},
    {L"Decimeter", L"dm", 0.1},
    {L"Foot", L"ft", 0.3048},
    {L"Inch", L"in", 0.0254},
    {L"Kilometer", L"km", 1000},
    {L"Meter", L"m", 1},
    {L"Microinch", L"micro in", 2.54e-8},
    {L"Micrometer", L"micro m", 1e-6},
    {L"Mil", L"mil", 2.54e-5},
    {L"Mile", L"mi", 1609.34},
    {L"Millimeter", L"mm", 0.001},
    {L"Nanometer", L"nm", 1e-9},
    {L"Yard", L"yd", 0.9144},
}};

bool metric(int code)
{
    return code >= 0 && code < Pixel;
}

} // namespace

std::wstring unitName(int code)
{
    if (metric(code)) {
        return kUnits[code].name;
    }
    return code == Pixel ? L"Pixel" : L"Unknown";
}

std::wstring unitShortName(int code)
{
    if (metric(code)) {
        return kUnits[code].shortName;
    }
    return code == Pixel ? L"px" : L"Unknown";
}

int unitFromName(const std::wstring& name)
{
    for (int code = 0; code < Pixel; ++code) {
        if (name == kUnits[code].name) {
            return code;
        }
    }
    return Pixel;
}

double toMeters(int code, double length)
{
    return metric(code) ? length * kUnits[code].metersPerUnit : length;
}

double fromMeters(double meters, int code)
{
    return metric(code) ? meters / kUnits[code].metersPerUnit : meters;
}

double convertLength(double length, int from, int to)
{
    return metric(from) && metric(to) ? fromMeters(toMeters(from, length), to) : length;
}

std::vector<int> allUnits()
{
    std::vector<int> codes;
    for (int code = 0; code < LengthUnitCount; ++code) {
        codes.push_back(code);
    }
    return codes;
}

std::vector<std::wstring> unitNames()
{
    std::vector<std::wstring> names;
    for (int code = 0; code < LengthUnitCount; ++code) {
        names.push_back(unitName(code));
    }
    return names;
}

} // namespace Measure
