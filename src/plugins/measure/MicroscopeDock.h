#pragma once
#include "plugins/measure/Calibration.h"
#include "plugins/measure/Workspace.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace app {
class IPropertyView;
class IPropertyViewParameter;
class IPropertyViewPushParamater;
class IPropertyViewStringParameter;
class IPropertyViewDynListParameter;
class IPropertyViewListParameter;
class IPropertyViewRangeParameter;
namespace Plugin {
class PluginContext;
}
} // namespace app

namespace Measure {

// The "Microscope" dock: the selected device's microscopes and magnifications, the unit and decimal places of
// the selected magnification, its calibration (started and saved here, run by the plug-in's Calibration) and the
// buttons that load and save the microscopes. GUI thread.
class MicroscopeDock {
public:
    // What the dock needs of the plug-in.
    struct Hooks {
        std::function<std::shared_ptr<Workspace>()> activeWorkspace; // empty without a selected device
        std::function<void(const std::wstring&)> tell;               // a short notice where the user looks
        std::function<void()> loadSettings;                          // the "Load Settings" button
        std::function<void()> saveSettings;                          // the "Save Settings" button
        std::function<void()> selectTool; // the select tool becomes the active one (a calibration starts or ends)
    };
    MicroscopeDock(app::Plugin::PluginContext* context, Calibration& calibration, Hooks hooks);

    // Opens the dock, or raises it filled anew when it is open.
    void show();
    // Fills the open dock from the selected device's workspace; ends a calibration that runs.
    void update();
    // Ends a calibration that runs and sets the rows it locked free.
    void stopCalibration();

private:
    void forgetRows();
    void onUnitChanged(const std::shared_ptr<Workspace>& ws, const std::wstring& name);
    void onDecimalsChanged(std::int64_t value);
    void onLengthEdited(const std::wstring& text);
    void onDotsEdited(const std::shared_ptr<Workspace>& ws, const std::wstring& text);
    void onCalibrationPressed();

    app::Plugin::PluginContext* context;
    Calibration& calibration;
    Hooks hooks;
    app::IPropertyView* dock = nullptr;
    std::vector<std::shared_ptr<void>> buttonRows;
    std::shared_ptr<app::IPropertyViewDynListParameter> microscopeRow;
    std::shared_ptr<app::IPropertyViewDynListParameter> magnificationRow;
    std::shared_ptr<app::IPropertyViewListParameter> calibrationUnitRow;
    std::shared_ptr<app::IPropertyViewListParameter> unitRow;
    std::shared_ptr<app::IPropertyViewPushParamater> calibrationButton;
    std::shared_ptr<app::IPropertyViewStringParameter> lengthRow;
    std::shared_ptr<app::IPropertyViewStringParameter> dotsRow;
    std::shared_ptr<app::IPropertyViewRangeParameter> decimalsRow;
    // The dock made every row it needs: until then (and after it closed) the rows' handlers do nothing.
    bool complete = false;
    // Set while the dock is filled from the workspace: the rows' handlers then leave the workspace alone.
    bool updating = false;
};

} // namespace Measure
