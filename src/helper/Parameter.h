#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace helper {

class ParameterContainer;

// Type codes of the parameter kinds; also their names in the JSON form ("INT", "FLOAT", ...).
enum ParameterType : std::int32_t {
    INT = 1,
    FLOAT = 2,
    BOOL = 3,
    LIST = 4,
    STRING = 5,
    COLOR = 6,
};

// One named, typed setting. Created only by a ParameterContainer, which is told of every accepted setValue
// through its onParameterChanged. The number, switch and colour values are atomic: filters read them on the
// frame thread while the settings views write them on the GUI thread. Texts and lists belong to one thread.
class Parameter {
public:
    Parameter(ParameterContainer* owner, std::wstring name, std::int32_t type);
    virtual ~Parameter() = default;
    Parameter(const Parameter&) = delete;
    Parameter& operator=(const Parameter&) = delete;

    std::wstring getName() const { return name; }
    std::int32_t getType() const { return type; }
    // The second text: a display name or description that views show instead of or beside the name; empty
    // unless set.
    std::wstring getDescription() const { return description; }
    void setDescription(std::wstring text) { description = std::move(text); }

protected:
    // Calls the owning container's change callback; does nothing once the container is gone.
    void notifyChanged();

private:
    friend class ParameterContainer;

    bool enabled = true;
    std::wstring name;
    std::wstring description;
    std::int32_t type;
    ParameterContainer* owner;
    std::function<void(Parameter*)> callback;
};

class IntParameter : public Parameter {
public:
    IntParameter(ParameterContainer* owner, std::wstring name, std::int64_t defaultValue, std::int64_t min,
                 std::int64_t max, std::int64_t value);
    std::int64_t getValue() const { return value.load(std::memory_order_relaxed); }
    std::int64_t getDefault() const { return defaultValue; }
    std::int64_t getMin() const { return min; }
    std::int64_t getMax() const { return max; }
    // Clamps to [min, max] (max wins when min > max) and notifies the container.
    void setValue(std::int64_t v);
    // New limits and value (clamped to them) without notifying anyone: for owners that take the limits from
    // elsewhere, such as a device's property, and serialise every access themselves.
    void setLimits(std::int64_t minimum, std::int64_t maximum, std::int64_t v);

private:
    std::int64_t min, max;
    std::atomic<std::int64_t> value;
    std::int64_t defaultValue;
};

class floatParameter : public Parameter {
public:
    floatParameter(ParameterContainer* owner, std::wstring name, double defaultValue, double min, double max,
                   double value);
    double getValue() const { return value.load(std::memory_order_relaxed); }
    double getDefault() const { return defaultValue; }
    double getMin() const { return min; }
    double getMax() const { return max; }
    // Clamps to [min, max]; NaN becomes the minimum (limited by the maximum). Notifies the container.
    void setValue(double v);

private:
    double min, max;
    std::atomic<double> value;
    double defaultValue;
};

class boolParameter : public Parameter {
public:
    boolParameter(ParameterContainer* owner, std::wstring name, bool defaultValue, bool value);
    bool getValue() const { return value.load(std::memory_order_relaxed); }
    bool getDefault() const { return defaultValue; }
    void setValue(bool v);

private:
    std::atomic<bool> value;
    bool defaultValue;
};

// The colour word (0xAARRGGBB in the property grid) is stored as is.
class ColorParamater : public Parameter {
public:
    ColorParamater(ParameterContainer* owner, std::wstring name, std::uint32_t defaultValue, std::uint32_t value);
    std::uint32_t getValue() const { return value.load(std::memory_order_relaxed); }
    std::uint32_t getDefault() const { return defaultValue; }
    void setValue(std::uint32_t v);

private:
    std::atomic<std::uint32_t> value;
    std::uint32_t defaultValue;
};

class listParameter : public Parameter {
public:
    listParameter(ParameterContainer* owner, std::wstring name, std::vector<std::wstring> entries,
                  std::wstring defaultValue, std::wstring value);
    std::wstring getValue() const { return value; }
    std::wstring getDefault() const { return defaultValue; }
    std::vector<std::wstring> getValues() const { return entries; }
    // Accepts only one of the entries (exact, case-sensitive); anything else is ignored without notice.
    void setValue(const std::wstring& v);

private:
    std::vector<std::wstring> entries;
    std::wstring value, defaultValue;
};

class stringParameter : public Parameter {
public:
    stringParameter(ParameterContainer* owner, std::wstring name, std::wstring defaultValue, std::wstring value);
    std::wstring getValue() const { return value; }
    std::wstring getDefault() const { return defaultValue; }
    void setValue(const std::wstring& v);

private:
    std::wstring value, defaultValue;
};

} // namespace helper
