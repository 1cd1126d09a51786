#pragma once
#include "helper/Parameter.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace helper {

// Uniquely named parameters, kept in order of addition, with one change callback and a JSON form
// {"parameters": {"<name>": {"type": ..., "value": ...}}} that settings files store. Problems are logged and
// answered with neutral values; the only exception is adding an existing name with another kind.
// Not thread-safe: the owner serialises every call (the callback runs on the caller's thread).
class ParameterContainer {
public:
    ParameterContainer() = default;
    // Parameters that outlive the container stop notifying it.
    ~ParameterContainer();
    ParameterContainer(const ParameterContainer&) = delete;
    ParameterContainer& operator=(const ParameterContainer&) = delete;

    // Each add returns the new parameter, or an empty pointer when the name exists with the same kind (the
    // existing one stays untouched); an existing name of another kind throws std::runtime_error.
    std::shared_ptr<IntParameter> addInt(const std::wstring& name, std::int64_t min, std::int64_t max,
                                         std::int64_t value);
    std::shared_ptr<IntParameter> addIntWithDefault(const std::wstring& name, std::int64_t defaultValue,
                                                    std::int64_t min, std::int64_t max, std::int64_t value);
    std::shared_ptr<floatParameter> addFloat(const std::wstring& name, double min, double max, double value);
    std::shared_ptr<floatParameter> addFloatWithDefault(const std::wstring& name, double defaultValue, double min,
                                                        double max, double value);
    std::shared_ptr<boolParameter> addBool(const std::wstring& name, bool value);
    std::shared_ptr<boolParameter> addBoolWithDefault(const std::wstring& name, bool defaultValue, bool value);
    std::shared_ptr<ColorParamater> addColor(const std::wstring& name, std::uint32_t value);
    std::shared_ptr<ColorParamater> addColorWithDefault(const std::wstring& name, std::uint32_t defaultValue,
                                                        std::uint32_t value);
    std::shared_ptr<listParameter> addList(const std::wstring& name, std::vector<std::wstring> entries,
                                           const std::wstring& value);
    std::shared_ptr<listParameter> addListWithDefault(const std::wstring& name, std::vector<std::wstring> entries,
                                                      const std::wstring& defaultValue, const std::wstring& value);
    std::shared_ptr<stringParameter> addString(const std::wstring& name, const std::wstring& value);
    std::shared_ptr<stringParameter> addStringWithDefault(const std::wstring& name, const std::wstring& defaultValue,
                                                          const std::wstring& value);

    // Missing names or other kinds log a warning and give 0, 0.0, false or an empty text.
    std::int64_t getInt(const std::wstring& name) const;
    double getFloat(const std::wstring& name) const;
    bool getBool(const std::wstring& name) const;
    std::uint32_t getColor(const std::wstring& name) const;
    std::wstring getList(const std::wstring& name) const;
    std::wstring getString(const std::wstring& name) const;

    // Missing names or other kinds are ignored.
    void setInt(const std::wstring& name, std::int64_t value);
    void setInt32(const std::wstring& name, std::int32_t value);
    void setFloat(const std::wstring& name, double value);
    void setBool(const std::wstring& name, bool value);
    void setColor(const std::wstring& name, std::uint32_t value);
    void setList(const std::wstring& name, const std::wstring& value);
    void setString(const std::wstring& name, const std::wstring& value);

    // In order of addition.
    std::vector<std::shared_ptr<Parameter>> getParameters() const { return ordered_; }

    // The JSON text (4-space indent, keys in byte order); empty, and logged, when it cannot be written.
    std::string toJson() const;
    // Sets the values of existing parameters from a JSON text; never throws, logs every problem. False when the
    // text was not read whole (no JSON, no "parameters" object, a value refused); a parameter the text lacks
    // keeps its value and is no fault.
    bool fromJson(const std::string& text);
    // The same with a parsed document, for the many small containers a larger document embeds; logProblems false
    // leaves telling to the caller, who reports once for all of them.
    bool fromJsonValue(const nlohmann::json& document, bool logProblems = true);
    nlohmann::json toJsonValue() const;

    bool hasParameter(const std::wstring& name, std::int32_t type) const;

    std::function<void(Parameter*)> onParameterChanged;

private:
    template <typename T> std::shared_ptr<T> find(const std::wstring& name, std::int32_t type) const;
    template <typename T, typename... Args> std::shared_ptr<T> add(const std::wstring& name, Args&&... args);

    std::map<std::wstring, std::shared_ptr<Parameter>> byName_;
    std::vector<std::shared_ptr<Parameter>> ordered_;
};

} // namespace helper
