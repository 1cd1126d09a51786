#include "plugins/measure/Microscope.h"

#include "plugins/measure/Units.h"

#include "helper/NumberUtil.h"
#include "helper/TextUtil.h"

#include <nlohmann/json.hpp>

#include <cfloat>
#include <cmath>
#include <stdexcept>

using nlohmann::json;

namespace Measure {
namespace {

// Numbers of a document must be finite: an infinite calibration would turn every measurand into inf or NaN.
double finiteNumber(const json& value, const char* key)
{
    const double number = value.get<double>();
    if (!std::isfinite(number)) {
        throw std::runtime_error(std::string("not a finite number: ") + key);
    }
    return number;
}

// The members of an array in order, or of an object in key order; nothing for a missing member.
template <typename F> void forEachElement(const json& record, const char* key, F&& visit)
{
    const auto it = record.find(key);
    if (it == record.end() || it->is_null()) {
        return;
    }
    if (!it->is_array() && !it->is_object()) {
        throw std::runtime_error(std::string("not a list: ") + key);
    }
    for (const json& element : *it) {
        visit(element);
    }
}

} // namespace

Configuration::Configuration(const std::wstring& name)
{
    nameParameter = addString(L"Name", name);
    dotsParameter = addFloat(L"DotsPerUnit", FLT_MIN, FLT_MAX, 100.0);
    unitParameter = addString(L"Unit", L"Pixel");
    decimalsParameter = addInt(L"Decimal Planes", 0, 6, 2);
}

std::shared_ptr<Configuration> Configuration::fromJson(const json& record)
{
    auto config = std::make_shared<Configuration>(helper::toWide(record.at("name").get<std::string>()));
    const double dots = finiteNumber(record.at("dots-per-unit"), "dots-per-unit");
    config->unitParameter->setValue(helper::toWide(record.at("unit").get<std::string>()));
    config->setDotsPerUnit(dots);
    config->setDecimalPlanes(helper::clampToInt(finiteNumber(record.at("decimal-planes"), "decimal-planes")));
    return config;
}

void Configuration::toJson(json& record) const
{
    record = json::object();
    record["name"] = helper::toUtf8(name());
    record["unit"] = helper::toUtf8(unitText());
    record["dots-per-unit"] = unit() == Pixel ? 1.0 : static_cast<double>(static_cast<float>(storedDotsPerUnit()));
    record["decimal-planes"] = decimalPlanes();
}

int Configuration::unit() const
{
    return unitFromName(unitText());
}

float Configuration::dotsPerUnit() const
{
    return unit() == Pixel ? 1.0f : static_cast<float>(storedDotsPerUnit());
}

void Configuration::setUnit(int code)
{
    unitParameter->setValue(unitName(code));
}

void Configuration::changeUnit(const std::wstring& name)
{
    const int newUnit = unitFromName(name);
    const int oldUnit = unit();
    if (newUnit == oldUnit) {
        return;
    }
    const float oldDots = dotsPerUnit();
    const double oneOldInNew = convertLength(1.0, oldUnit, newUnit);
    setUnit(newUnit);
    setDotsPerUnit(newUnit == Pixel ? 1.0 : static_cast<double>(oldDots / static_cast<float>(oneOldInNew)));
}

Microscope::Microscope(const std::wstring& name) : name(name)
{
    addConfiguration(L"1x");
    selected = magnifications.front();
}

std::shared_ptr<Microscope> Microscope::fromJson(const json& record)
{
    std::shared_ptr<Microscope> microscope(new Microscope());
    microscope->name = helper::toWide(record.at("name").get<std::string>());
    forEachElement(record, "magnifications", [&](const json& element) {
        auto config = Configuration::fromJson(element);
        if (helper::toWide(record.at("selected-magnification").get<std::string>()) == config->name()) {
            microscope->selected = config;
        }
        microscope->magnifications.push_back(std::move(config));
    });
    if (microscope->magnifications.empty()) {
        throw std::runtime_error("magnifications array length is zero.");
    }
    if (!microscope->selected) {
        microscope->selected = microscope->magnifications.front();
    }
    return microscope;
}

void Microscope::writeMagnifications(json& record) const
{
    record = json::object();
    json list = json::array();
    for (const auto& config : magnifications) {
        json element;
        config->toJson(element);
        list.push_back(std::move(element));
    }
    record["magnifications"] = std::move(list);
    record["name"] = helper::toUtf8(name);
    record["selected-magnification"] = selected ? helper::toUtf8(selected->name()) : std::string();
}

void Microscope::addConfiguration(const std::wstring& configName)
{
    magnifications.push_back(std::make_shared<Configuration>(configName));
}

void Microscope::selectConfiguration(const std::wstring& configName)
{
    for (const auto& config : magnifications) {
        if (config->name() == configName) {
            selected = config;
            return;
        }
    }
}

void Microscope::removeConfiguration(const std::wstring& configName)
{
    if (magnifications.size() < 2) {
        return;
    }
    for (auto it = magnifications.begin(); it != magnifications.end(); ++it) {
        if ((*it)->name() == configName) {
            const bool wasSelected = *it == selected;
            magnifications.erase(it);
            if (wasSelected) {
                selected = magnifications.front();
            }
            return;
        }
    }
}

bool Microscope::renameConfiguration(std::size_t index, const std::wstring& configName)
{
    if (index >= magnifications.size()) {
        return false;
    }
    magnifications[index]->setName(configName);
    return true;
}

std::vector<std::wstring> Microscope::configNames() const
{
    std::vector<std::wstring> names;
    for (const auto& config : magnifications) {
        names.push_back(config->name());
    }
    return names;
}

} // namespace Measure
