#include "helper/ParameterContainer.h"

#include "helper/TextUtil.h"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include <limits>
#include <stdexcept>

using nlohmann::json;

namespace helper {
namespace {

const char* typeName(std::int32_t type)
{
    switch (type) {
    case INT:
        return "INT";
    case FLOAT:
        return "FLOAT";
    case BOOL:
        return "BOOL";
    case LIST:
        return "LIST";
    case STRING:
        return "STRING";
    case COLOR:
        return "COLOR";
    default:
        return "";
    }
}

// JSON integers above INT64_MAX would wrap negative; they are taken as the largest value instead.
std::int64_t jsonInteger(const json& v)
{
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        return u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                   ? std::numeric_limits<std::int64_t>::max()
                   : static_cast<std::int64_t>(u);
    }
    return v.get<std::int64_t>();
}

json entryOf(const Parameter& p)
{
    json entry = json::object();
    entry["type"] = typeName(p.getType());
    switch (p.getType()) {
    case INT: {
        const auto& q = dynamic_cast<const IntParameter&>(p);
        entry["min"] = q.getMin();
        entry["max"] = q.getMax();
        entry["value"] = q.getValue();
        break;
    }
    case FLOAT: {
        const auto& q = dynamic_cast<const floatParameter&>(p);
        entry["min"] = q.getMin();
        entry["max"] = q.getMax();
        entry["value"] = q.getValue();
        break;
    }
    case BOOL:
        entry["value"] = dynamic_cast<const boolParameter&>(p).getValue();
        break;
    case LIST: {
        const auto& q = dynamic_cast<const listParameter&>(p);
        json values = json::array();
        for (const auto& e : q.getValues()) {
            values.push_back(toUtf8(e));
        }
        entry["values"] = std::move(values);
        entry["value"] = toUtf8(q.getValue());
        break;
    }
    case STRING:
        entry["value"] = toUtf8(dynamic_cast<const stringParameter&>(p).getValue());
        break;
    case COLOR:
        entry["value"] = static_cast<std::int32_t>(dynamic_cast<const ColorParamater&>(p).getValue());
        break;
    default:
        break;
    }
    return entry;
}

// Applies a stored value when its JSON type fits the kind; other types are ignored on purpose, and reported by
// returning false.
bool applyValue(Parameter& p, const json& v)
{
    switch (p.getType()) {
    case INT:
        if (v.is_number_integer()) {
            dynamic_cast<IntParameter&>(p).setValue(jsonInteger(v));
            return true;
        }
        return false;
    case FLOAT:
        if (v.is_number_float()) {
            dynamic_cast<floatParameter&>(p).setValue(v.get<double>());
            return true;
        }
        return false;
    case BOOL:
        if (v.is_boolean()) {
            dynamic_cast<boolParameter&>(p).setValue(v.get<bool>());
            return true;
        }
        return false;
    case LIST:
        if (v.is_string()) {
            dynamic_cast<listParameter&>(p).setValue(toWide(v.get<std::string>()));
            return true;
        }
        return false;
    case STRING:
        if (v.is_string()) {
            dynamic_cast<stringParameter&>(p).setValue(toWide(v.get<std::string>()));
            return true;
        }
        return false;
    case COLOR:
        if (v.is_number_integer()) {
            const auto word = v.is_number_unsigned() ? static_cast<std::uint32_t>(v.get<std::uint64_t>())
                                                     : static_cast<std::uint32_t>(v.get<std::int64_t>());
            dynamic_cast<ColorParamater&>(p).setValue(word);
            return true;
        }
        return false;
    default:
        return false;
    }
}

} // namespace

ParameterContainer::~ParameterContainer()
{
    for (const auto& p : ordered_) {
        p->owner = nullptr;
    }
}

bool ParameterContainer::hasParameter(const std::wstring& name, std::int32_t type) const
{
    const auto it = byName_.find(name);
    if (it == byName_.end()) {
        return false;
    }
    if (it->second->getType() != type) {
        throw std::runtime_error("Parameter already exists with different type: " + toUtf8(name));
    }
    return true;
}

template <typename T, typename... Args>
std::shared_ptr<T> ParameterContainer::add(const std::wstring& name, Args&&... args)
{
    auto p = std::make_shared<T>(this, name, std::forward<Args>(args)...);
    if (hasParameter(name, p->getType())) {
        return {};
    }
    byName_.emplace(name, p);
    ordered_.push_back(p);
    return p;
}

template <typename T> std::shared_ptr<T> ParameterContainer::find(const std::wstring& name, std::int32_t type) const
{
    const auto it = byName_.find(name);
    if (it == byName_.end() || it->second->getType() != type) {
        return {};
    }
    return std::dynamic_pointer_cast<T>(it->second);
}

std::shared_ptr<IntParameter> ParameterContainer::addInt(const std::wstring& name, std::int64_t min, std::int64_t max,
                                                         std::int64_t value)
{
    return addIntWithDefault(name, value, min, max, value);
}

std::shared_ptr<IntParameter> ParameterContainer::addIntWithDefault(const std::wstring& name, std::int64_t defaultValue,
                                                                    std::int64_t min, std::int64_t max,
                                                                    std::int64_t value)
{
    return add<IntParameter>(name, defaultValue, min, max, value);
}

std::shared_ptr<floatParameter> ParameterContainer::addFloat(const std::wstring& name, double min, double max,
                                                             double value)
{
    return addFloatWithDefault(name, value, min, max, value);
}

std::shared_ptr<floatParameter> ParameterContainer::addFloatWithDefault(const std::wstring& name, double defaultValue,
                                                                        double min, double max, double value)
{
    return add<floatParameter>(name, defaultValue, min, max, value);
}

std::shared_ptr<boolParameter> ParameterContainer::addBool(const std::wstring& name, bool value)
{
    return addBoolWithDefault(name, value, value);
}

std::shared_ptr<boolParameter> ParameterContainer::addBoolWithDefault(const std::wstring& name, bool defaultValue,
                                                                      bool value)
{
    return add<boolParameter>(name, defaultValue, value);
}

std::shared_ptr<ColorParamater> ParameterContainer::addColor(const std::wstring& name, std::uint32_t value)
{
    return addColorWithDefault(name, value, value);
}

std::shared_ptr<ColorParamater> ParameterContainer::addColorWithDefault(const std::wstring& name,
                                                                        std::uint32_t defaultValue, std::uint32_t value)
{
    return add<ColorParamater>(name, defaultValue, value);
}

std::shared_ptr<listParameter> ParameterContainer::addList(const std::wstring& name, std::vector<std::wstring> entries,
                                                           const std::wstring& value)
{
    return addListWithDefault(name, std::move(entries), value, value);
}

std::shared_ptr<listParameter> ParameterContainer::addListWithDefault(const std::wstring& name,
                                                                      std::vector<std::wstring> entries,
                                                                      const std::wstring& defaultValue,
                                                                      const std::wstring& value)
{
    return add<listParameter>(name, std::move(entries), defaultValue, value);
}

std::shared_ptr<stringParameter> ParameterContainer::addString(const std::wstring& name, const std::wstring& value)
{
    return addStringWithDefault(name, value, value);
}

std::shared_ptr<stringParameter> ParameterContainer::addStringWithDefault(const std::wstring& name,
                                                                          const std::wstring& defaultValue,
                                                                          const std::wstring& value)
{
    return add<stringParameter>(name, defaultValue, value);
}

#define VANTREL_GETTER(Method, Kind, Code, Result, Warning)                                                            \
    Result ParameterContainer::Method(const std::wstring& name) const                                                  \
    {                                                                                                                  \
        if (const auto p = find<Kind>(name, Code)) {                                                                   \
            return p->getValue();                                                                                      \
        }                                                                                                              \
        spdlog::warn("{}{}", Warning, toUtf8(name));                                                                   \
        return Result{};                                                                                               \
    }

VANTREL_GETTER(getInt, IntParameter, INT, std::int64_t, "Unknown int Parameters: ")
VANTREL_GETTER(getFloat, floatParameter, FLOAT, double, "Unknow Float Parameter: ")
VANTREL_GETTER(getBool, boolParameter, BOOL, bool, "Unknow BOOL Parameter: ")
VANTREL_GETTER(getColor, ColorParamater, COLOR, std::uint32_t, "Unknow COLOR Parameter: ")
VANTREL_GETTER(getList, listParameter, LIST, std::wstring, "Unknow LIST Parameter: ")
VANTREL_GETTER(getString, stringParameter, STRING, std::wstring, "Unknow STRING Parameter: ")
#undef VANTREL_GETTER

#define VANTREL_SETTER(Method, Kind, Code, Arg)                                                                        \
    void ParameterContainer::Method(const std::wstring& name, Arg value)                                               \
    {                                                                                                                  \
        if (const auto p = find<Kind>(name, Code)) {                                                                   \
            p->setValue(value);                                                                                        \
        }                                                                                                              \
    }

VANTREL_SETTER(setInt, IntParameter, INT, std::int64_t)
VANTREL_SETTER(setInt32, IntParameter, INT, std::int32_t)
VANTREL_SETTER(setFloat, floatParameter, FLOAT, double)
VANTREL_SETTER(setBool, boolParameter, BOOL, bool)
VANTREL_SETTER(setColor, ColorParamater, COLOR, std::uint32_t)
VANTREL_SETTER(setList, listParameter, LIST, const std::wstring&)
VANTREL_SETTER(setString, stringParameter, STRING, const std::wstring&)
#undef VANTREL_SETTER

json ParameterContainer::toJsonValue() const
{
    json doc = json::object();
    json& parameters = doc["parameters"] = json::object();
    for (const auto& [name, p] : byName_) {
        parameters[toUtf8(name)] = entryOf(*p);
    }
    return doc;
}

std::string ParameterContainer::toJson() const
{
    try {
        return toJsonValue().dump(4, ' ', false, json::error_handler_t::strict);
    } catch (const std::exception& e) {
        spdlog::error("Failed to serialize parmeters. what(): {}", e.what());
    }
    return {};
}

bool ParameterContainer::fromJson(const std::string& text)
{
    json doc;
    try {
        doc = json::parse(text, nullptr, true, false);
    } catch (const std::exception& e) {
        spdlog::error("Failed to parse string data. what(): {}", e.what());
        doc = json();
    }
    return fromJsonValue(doc);
}

bool ParameterContainer::fromJsonValue(const json& doc, bool logProblems)
{
    if (!doc.is_object() || !doc.contains("parameters")) {
        if (logProblems) {
            spdlog::error("Failed to desialize paramater container: string does not conatin parameter element.");
        }
        return false;
    }
    const json& parameters = doc["parameters"];
    bool whole = parameters.is_object();
    for (const auto& [name, p] : byName_) {
        const std::string key = toUtf8(name);
        const auto it = parameters.is_object() ? parameters.find(key) : parameters.end();
        if (it == parameters.end()) {
            if (logProblems) {
                spdlog::error("error while deserialize paramater container: missing parameter '{}'", key);
            }
            continue;
        }
        try {
            const json& entry = *it;
            if (entry.is_object() && !entry.contains("value")) {
                continue;
            }
            // A value of another type is ignored, as documented, but the text was not read whole.
            whole = applyValue(*p, entry.at("value")) && whole;
        } catch (const std::exception& e) {
            if (logProblems) {
                spdlog::error("error in deserialization: {}", e.what());
            }
            whole = false;
        }
    }
    return whole;
}

} // namespace helper
