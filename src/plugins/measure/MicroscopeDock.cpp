#include "plugins/measure/MicroscopeDock.h"

#include "plugins/measure/Units.h"

#include "helper/Localization.h"
#include "helper/NumberUtil.h"
#include "helper/TextUtil.h"
#include "plugin_framework/PluginContext.h"
#include "plugin_framework/PropertyRows.h"
#include "view_interfaces/IPropertyView.h"

#include <spdlog/spdlog.h>

#include <cmath>
#include <cstdio>

namespace Measure {
namespace {

using app::IViewBase;

std::wstring tr(const char* key)
{
    return Localization::getString(key);
}

// A text the user typed as a number: the first comma may be a decimal comma. Only finite numbers count.
bool readNumber(std::wstring text, float& value)
{
    std::string utf8 = helper::toUtf8(text);
    if (const auto comma = utf8.find(','); comma != std::string::npos) {
        utf8[comma] = '.';
    }
    if (!helper::isFloat(utf8)) {
        return false;
    }
    try {
        std::size_t used = 0;
        const float parsed = std::stof(utf8, &used);
        if (!std::isfinite(parsed) || used != utf8.size()) {
            return false;
        }
        value = parsed;
        return true;
    } catch (const std::exception&) {
        return false; // outside the float range
    }
}

std::wstring dotsText(float dots)
{
    char text[64];
    std::snprintf(text, sizeof(text), "%f", static_cast<double>(dots));
    return helper::toWide(text);
}

} // namespace

MicroscopeDock::MicroscopeDock(app::Plugin::PluginContext* context, Calibration& calibration, Hooks hooks)
    : context(context), calibration(calibration), hooks(std::move(hooks))
{
}

void MicroscopeDock::forgetRows()
{
    microscopeRow.reset();
    magnificationRow.reset();
    calibrationUnitRow.reset();
    unitRow.reset();
    calibrationButton.reset();
    lengthRow.reset();
    dotsRow.reset();
    decimalsRow.reset();
}

void MicroscopeDock::show()
{
    if (dock) {
        update();
        dock->raiseView();
        return;
    }
    if (!context) {
        return;
    }
    dock = context->addDockView(tr("Measure/Microscope"));
    if (!dock) {
        return;
    }
    dock->onClosed.push_back([this](IViewBase*) {
        calibration.cancel();
        dock = nullptr;
        complete = false;
        forgetRows();
    });
    const std::wstring page = tr("Measure/Configuration");
    const std::wstring scope = tr("Measure/Microscope");
    const std::wstring calib = tr("Measure/Calibration");
    auto guarded = [this](auto work) {
        return [this, work](IViewBase*, std::wstring text) {
            if (complete && !updating && hooks.activeWorkspace()) {
                work(hooks.activeWorkspace(), text);
            }
        };
    };
    using WS = std::shared_ptr<Workspace>;
    using app::Plugin::keepRow;
    using app::Plugin::RowKind;
    // clang-format off
    app::Plugin::buildPropertyRows(*dock, page, {
        {.kind = RowKind::DynList, .group = scope, .label = tr("Measure/Microscopes"),
         .onText = guarded([this](WS ws, std::wstring name) {
             ws->selectMicroscope(name);
             update();
         }),
         .onAdded = guarded([this](WS ws, std::wstring name) {
             ws->addMicroscope(name);
             ws->selectMicroscope(name);
             update();
         }),
         .onRemoved = guarded([this](WS ws, std::wstring name) {
             ws->removeMicroscope(name);
             update();
         }),
         .onEdited = guarded([](WS ws, std::wstring name) {
             // The edited entry is the current one, which the list keeps selected.
             const auto names = ws->microscopeNames();
             for (std::size_t i = 0; i < names.size(); ++i) {
                 if (ws->microscopes[i] == ws->selectedMicroscope) {
                     ws->renameMicroscope(i, name);
                 }
             }
         }),
         .made = keepRow(microscopeRow)},
        {.kind = RowKind::DynList, .group = scope, .label = tr("Measure/Magnification"),
         .onText = guarded([this](WS ws, std::wstring name) {
             if (ws->selectedMicroscope) {
                 ws->selectedMicroscope->selectConfiguration(name);
                 update();
             }
         }),
         .onAdded = guarded([this](WS ws, std::wstring name) {
             if (ws->selectedMicroscope) {
                 ws->selectedMicroscope->addConfiguration(name);
                 update();
             }
         }),
         .onRemoved = guarded([this](WS ws, std::wstring name) {
             if (ws->selectedMicroscope) {
                 ws->selectedMicroscope->removeConfiguration(name);
                 update();
             }
         }),
         .onEdited = guarded([](WS ws, std::wstring name) {
             if (const auto microscope = ws->selectedMicroscope) {
                 for (std::size_t i = 0; i < microscope->magnifications.size(); ++i) {
                     if (microscope->magnifications[i] == microscope->selected) {
                         microscope->renameConfiguration(i, name);
                     }
                 }
             }
         }),
         .made = keepRow(magnificationRow)},
        {.kind = RowKind::List, .group = calib, .label = tr("Measure/Unit"), .entries = unitNames(), .text = L"Pixel",
         .onText = guarded([this](WS, std::wstring name) {
             if (unitRow) {
                 unitRow->select(name);
             }
         }),
         .made = keepRow(calibrationUnitRow)},
        {.kind = RowKind::Push, .group = calib, .label = tr("Measure/Calibration"), .text = L"Start",
         .onPress = [this](IViewBase*) { onCalibrationPressed(); }, .made = keepRow(calibrationButton)},
        {.kind = RowKind::Text, .group = calib, .label = tr("Measure/Length"),
         .onText = [this](IViewBase*, std::wstring text) { onLengthEdited(text); }, .made = keepRow(lengthRow)},
        // Text rows come read-only; the dots per unit are the user's to type.
        {.kind = RowKind::Text, .group = calib, .label = tr("Measure/DotsPerUnit"), .editable = true,
         .onText = guarded([this](WS ws, std::wstring text) { onDotsEdited(ws, text); }), .made = keepRow(dotsRow)},
        {.kind = RowKind::List, .group = scope, .label = tr("Measure/Unit"), .entries = unitNames(), .text = L"Pixel",
         .onText = guarded([this](WS ws, std::wstring name) { onUnitChanged(ws, name); }), .made = keepRow(unitRow)},
        {.kind = RowKind::Range, .group = scope, .label = tr("Measure/DecimalPlaces"), .value = 2, .maximum = 6,
         .onRange = [this](IViewBase*, std::int64_t value) { onDecimalsChanged(value); }, .made = keepRow(decimalsRow)},
    });
    // clang-format on
    if (!microscopeRow || !magnificationRow || !calibrationUnitRow || !calibrationButton || !lengthRow || !dotsRow ||
        !unitRow || !decimalsRow) {
        spdlog::error("PluginMeasure::createSettingsDialog failed: the dock offers no rows of these kinds");
        return;
    }
    complete = true;
    const auto buttons = app::Plugin::buildPropertyRows(
        *dock, page,
        {{.kind = RowKind::Push,
          .group = scope,
          .text = L"Load Settings",
          .onPress = [this](IViewBase*) { hooks.loadSettings(); }},
         {.kind = RowKind::Push, .group = scope, .text = L"Save Settings", .onPress = [this](IViewBase*) {
              hooks.saveSettings();
          }}});
    buttonRows.assign(buttons.begin(), buttons.end());
    update();
    dock->raiseView();
}

void MicroscopeDock::onUnitChanged(const std::shared_ptr<Workspace>& ws, const std::wstring& name)
{
    const auto config = ws->selectedConfiguration();
    if (!config) {
        return;
    }
    updating = true;
    calibrationUnitRow->select(name);
    updating = false;
    config->changeUnit(name);
    const bool metric = config->unit() != Pixel;
    decimalsRow->setEnabled(metric);
    dotsRow->setEnabled(metric);
    calibrationButton->setEnabled(metric);
}

void MicroscopeDock::onDecimalsChanged(std::int64_t value)
{
    const auto ws = hooks.activeWorkspace();
    if (complete && !updating && ws && ws->selectedConfiguration()) {
        ws->selectedConfiguration()->setDecimalPlanes(static_cast<int>(value));
    }
}

void MicroscopeDock::onLengthEdited(const std::wstring& text)
{
    if (!complete) {
        return;
    }
    float value = 0;
    const bool valid = readNumber(text, value) && value > 0;
    if (valid) {
        calibration.length = value;
    }
    lengthRow->setValid(valid);
    calibrationButton->setEnabled(valid || !calibration.active);
}

void MicroscopeDock::onDotsEdited(const std::shared_ptr<Workspace>& ws, const std::wstring& text)
{
    float value = 0;
    const bool valid = readNumber(text, value);
    if (valid && ws->selectedConfiguration()) {
        ws->selectedConfiguration()->setDotsPerUnit(value);
    }
    dotsRow->setValid(valid);
}

void MicroscopeDock::onCalibrationPressed()
{
    const auto ws = hooks.activeWorkspace();
    if (!complete || !ws) {
        return;
    }
    const auto config = ws->selectedConfiguration();
    if (calibration.active) {
        if (!calibration.save(config)) {
            // A line without length would store 0 dots per unit: every measurand would be infinite.
            hooks.tell(L"The calibration line has no length: drag its end points apart.");
            return;
        }
        updating = true;
        dotsRow->setValue(dotsText(config ? config->dotsPerUnit() : 1.0f));
        updating = false;
        calibrationButton->setText(L"Start");
    } else {
        const Point size = ws->displayedSize();
        calibration.start(ws, helper::clampToInt(size.x), helper::clampToInt(size.y));
        calibrationButton->setText(L"Save");
        float value = 0;
        calibrationButton->setEnabled(readNumber(lengthRow->value(), value) && value > 0);
    }
    const bool a = calibration.active;
    lengthRow->setEnabled(a);
    lengthRow->setReadOnly(!a);
    microscopeRow->setEnabled(!a);
    magnificationRow->setEnabled(!a);
    decimalsRow->setEnabled(!a);
    hooks.selectTool();
}

void MicroscopeDock::stopCalibration()
{
    calibration.cancel();
    if (calibrationButton) {
        calibrationButton->setText(L"Start");
        for (const auto& row : {std::static_pointer_cast<app::IPropertyViewParameter>(microscopeRow),
                                std::static_pointer_cast<app::IPropertyViewParameter>(magnificationRow),
                                std::static_pointer_cast<app::IPropertyViewParameter>(decimalsRow)}) {
            if (row) {
                row->setEnabled(true);
            }
        }
    }
}

void MicroscopeDock::update()
{
    if (!dock || !microscopeRow) {
        return;
    }
    const auto ws = hooks.activeWorkspace();
    const auto microscope = ws ? ws->selectedMicroscope : nullptr;
    std::vector<std::shared_ptr<app::IPropertyViewParameter>> rows{
        magnificationRow, calibrationUnitRow, calibrationButton, lengthRow, dotsRow, unitRow, decimalsRow};
    if (!microscope) {
        for (const auto& row : rows) {
            row->setEnabled(false);
        }
        return;
    }
    stopCalibration();
    updating = true;
    microscopeRow->setItems(ws->microscopeNames());
    microscopeRow->select(microscope->name);
    magnificationRow->setItems(microscope->configNames());
    const auto config = microscope->selected;
    if (config) {
        magnificationRow->select(config->name());
    }
    magnificationRow->setEnabled(true);
    calibrationUnitRow->setEnabled(true);
    lengthRow->setEnabled(false);
    if (config) {
        const bool metric = config->unit() != Pixel;
        dotsRow->setValue(dotsText(config->dotsPerUnit()));
        unitRow->select(unitName(config->unit()));
        calibrationUnitRow->select(unitName(config->unit()));
        decimalsRow->setValue(config->decimalPlanes());
        decimalsRow->setEnabled(metric);
        dotsRow->setEnabled(metric);
        calibrationButton->setEnabled(metric);
        unitRow->setEnabled(true);
    }
    updating = false;
}

} // namespace Measure
