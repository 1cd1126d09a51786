#pragma once
#include "helper/ParameterContainer.h"

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <string>
#include <vector>

namespace Measure {

// One magnification of a microscope: a calibration in image pixels per unit of length, the unit (by its long
// name) and the decimal places of printed values.
class Configuration : public helper::ParameterContainer {
public:
    explicit Configuration(const std::wstring& name);
    // One magnification object of a microscopes document. Throws the JSON library's type errors for a missing
    // or wrongly typed member and std::runtime_error for a number that is not finite.
    static std::shared_ptr<Configuration> fromJson(const nlohmann::json& record);
    using helper::ParameterContainer::toJson;
    void toJson(nlohmann::json& record) const;

    std::wstring name() const { return nameParameter->getValue(); }
    std::wstring unitText() const { return unitParameter->getValue(); }
    int unit() const;
    // 1 for Pixel whatever is stored: an uncalibrated magnification measures in image pixels.
    float dotsPerUnit() const;
    double storedDotsPerUnit() const { return dotsParameter->getValue(); }
    int decimalPlanes() const { return static_cast<int>(decimalsParameter->getValue()); }

    // Through the parameters, so their limits apply.
    void setName(const std::wstring& name) { nameParameter->setValue(name); }
    void setUnit(int code);
    void setDotsPerUnit(double value) { dotsParameter->setValue(value); }
    void setDecimalPlanes(int value) { decimalsParameter->setValue(value); }
    // Keeps the physical calibration: 100 dots per millimetre become 1000 dots per centimetre. A pixel has no
    // length, so Pixel to Millimeter keeps the number: one pixel per millimetre until calibrated. Pixel always
    // stores 1.
    void changeUnit(const std::wstring& unitName);

private:
    std::shared_ptr<helper::stringParameter> nameParameter;
    std::shared_ptr<helper::stringParameter> unitParameter;
    std::shared_ptr<helper::floatParameter> dotsParameter;
    std::shared_ptr<helper::IntParameter> decimalsParameter;
};

// A microscope: its magnifications in list order and the selected one, which is never empty.
class Microscope {
public:
    // One magnification "1x", selected.
    explicit Microscope(const std::wstring& name);
    // One microscope object of a microscopes document; throws on a missing or wrongly typed member and with
    // "magnifications array length is zero." when it has none.
    static std::shared_ptr<Microscope> fromJson(const nlohmann::json& record);
    void writeMagnifications(nlohmann::json& record) const;

    std::wstring name;
    std::vector<std::shared_ptr<Configuration>> magnifications;
    std::shared_ptr<Configuration> selected;

    void addConfiguration(const std::wstring& name);
    // The first of that name; no change when none has it.
    void selectConfiguration(const std::wstring& name);
    // The first of that name. The last magnification stays (a microscope without one could not be read back),
    // and removing the selected one selects the first that is left.
    void removeConfiguration(const std::wstring& name);
    // The entry at that place of the list takes the name; false for a place outside the list.
    bool renameConfiguration(std::size_t index, const std::wstring& name);
    std::vector<std::wstring> configNames() const;

private:
    Microscope() = default;
};

} // namespace Measure
