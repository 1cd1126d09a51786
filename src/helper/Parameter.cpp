#include "helper/Parameter.h"

#include "helper/ParameterContainer.h"

#include <algorithm>

namespace helper {
namespace {

template <typename T> T clampToLimits(T v, T min, T max)
{
    const T t = min < v ? v : min;
    return t < max ? t : max;
}

} // namespace

Parameter::Parameter(ParameterContainer* owner, std::wstring name, std::int32_t type)
    : name(std::move(name)), type(type), owner(owner)
{
}

void Parameter::notifyChanged()
{
    if (owner != nullptr && owner->onParameterChanged) {
        owner->onParameterChanged(this);
    }
}

IntParameter::IntParameter(ParameterContainer* owner, std::wstring name, std::int64_t defaultValue, std::int64_t min,
                           std::int64_t max, std::int64_t value)
    : Parameter(owner, std::move(name), INT), min(min), max(max), value(value), defaultValue(defaultValue)
{
}

void IntParameter::setValue(std::int64_t v)
{
    value.store(clampToLimits(v, min, max), std::memory_order_relaxed);
    notifyChanged();
}

void IntParameter::setLimits(std::int64_t minimum, std::int64_t maximum, std::int64_t v)
{
    min = minimum;
    max = maximum;
    value.store(clampToLimits(v, min, max), std::memory_order_relaxed);
}

floatParameter::floatParameter(ParameterContainer* owner, std::wstring name, double defaultValue, double min,
                               double max, double value)
    : Parameter(owner, std::move(name), FLOAT), min(min), max(max), value(value), defaultValue(defaultValue)
{
}

void floatParameter::setValue(double v)
{
    value.store(clampToLimits(v, min, max), std::memory_order_relaxed);
    notifyChanged();
}

boolParameter::boolParameter(ParameterContainer* owner, std::wstring name, bool defaultValue, bool value)
    : Parameter(owner, std::move(name), BOOL), value(value), defaultValue(defaultValue)
{
}

void boolParameter::setValue(bool v)
{
    value.store(v, std::memory_order_relaxed);
    notifyChanged();
}

ColorParamater::ColorParamater(ParameterContainer* owner, std::wstring name, std::uint32_t defaultValue,
                               std::uint32_t value)
    : Parameter(owner, std::move(name), COLOR), value(value), defaultValue(defaultValue)
{
}

void ColorParamater::setValue(std::uint32_t v)
{
    value.store(v, std::memory_order_relaxed);
    notifyChanged();
}

listParameter::listParameter(ParameterContainer* owner, std::wstring name, std::vector<std::wstring> entries,
                             std::wstring defaultValue, std::wstring value)
    : Parameter(owner, std::move(name), LIST), entries(std::move(entries)), value(std::move(value)),
      defaultValue(std::move(defaultValue))
{
}

void listParameter::setValue(const std::wstring& v)
{
    if (std::find(entries.begin(), entries.end(), v) == entries.end()) {
        return;
    }
    if (&v != &value) {
        value = v;
    }
    notifyChanged();
}

stringParameter::stringParameter(ParameterContainer* owner, std::wstring name, std::wstring defaultValue,
                                 std::wstring value)
    : Parameter(owner, std::move(name), STRING), value(std::move(value)), defaultValue(std::move(defaultValue))
{
}

void stringParameter::setValue(const std::wstring& v)
{
    if (&v != &value) {
        value = v;
    }
    notifyChanged();
}

} // namespace helper
