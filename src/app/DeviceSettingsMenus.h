#pragma once
#include "app/ControllerWiring.h"

#include "vyn/DeviceInfo.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace app {

class DeviceStatusBar;
class IDeviceController;
class IMenuButton;
class IMenuListButton;
class LiveViewTabs;

// The ribbon's device-settings menus of the selected device (device choice, start/stop, pixel format, resolution,
// frame rate, video norm, input channel, binning, polarization, auto focus): each control exists while the
// selected device offers its setting, and a choice is applied through the model. GUI thread only (but
// takeUnbuilt); a choice rebuilds menus at the next pass, never from inside the handler that is running.
// A control that could not be built (the device not valid yet, or one of its reads failed) leaves the menus
// unbuilt: the controller builds them again when the device next shows it is there, by sending a frame.
class DeviceSettingsMenus {
public:
    // refresh is the controller's whole refresh after a format change; selectDevice replaces the selected device
    // by the one of that name.
    DeviceSettingsMenus(const ControllerWiring& wiring, DeviceStatusBar& status, LiveViewTabs& liveViews,
                        std::function<void()> refresh, std::function<void(const std::wstring&)> selectDevice);
    DeviceSettingsMenus(const DeviceSettingsMenus&) = delete;
    DeviceSettingsMenus& operator=(const DeviceSettingsMenus&) = delete;

    // Every control of the group; one that fails leaves the others built.
    void updateAll();
    void updateDeviceMenu();
    void updateStartStopMenu();
    void updatePixelformatMenu();
    void updateResolutionMenu();
    void updateFramerateMenu();
    void updateVideonormMenu();
    void updateInputchannelMenu();
    void updateBinningSkippingMenu();
    void updatePolarizationMenu();
    void updateFocusMenu();
    // The selected device and every connected device that is not open.
    std::vector<vyn::DeviceInfo> getSelectableDevices();
    // Two digits after the point: 30 gives "30.00".
    static std::string formatFramerate(float rate);
    void resumeIfPaused();
    // Whether a control was left unbuilt since the last call; any thread, cheap while all is built.
    bool takeUnbuilt() { return unbuilt_.load(std::memory_order_relaxed) && unbuilt_.exchange(false); }

private:
    IMenuListButton* fillList(const std::wstring& item, bool blockWhileRecording, const std::wstring& icon,
                              const char* toolTip, const std::vector<std::wstring>& entries,
                              const std::wstring& current, std::function<void(std::wstring, int)> chosen);
    void updateTextMenu(const char* itemKey, const std::wstring& icon, const char* toolTip, bool blockWhileRecording,
                        bool available, const std::function<std::vector<std::string>(IDeviceController&)>& entries,
                        const std::function<std::string(IDeviceController&)>& current,
                        std::function<void(std::wstring)> chosen);
    void removeControl(const std::wstring& item);
    // The selected device when the control should be built; otherwise null, the control removed when the
    // device lacks the setting (or none is selected) and left alone, the menus unbuilt, while the device is not
    // valid.
    std::shared_ptr<IDeviceController> deviceOffering(const std::wstring& item,
                                                      const std::function<bool(IDeviceController&)>& offered);
    void afterChange(std::function<void()> refresh);
    void showPauseState(IMenuButton* button, bool running);

    ControllerWiring wiring_;
    DeviceStatusBar& status_;
    LiveViewTabs& liveViews_;
    std::function<void()> refresh_;
    std::function<void(const std::wstring&)> selectDevice_;
    // A control was left as it was because the device was not ready for it.
    std::atomic<bool> unbuilt_{false};
    // The devices the selection list showed when it was opened, in its order.
    std::vector<vyn::DeviceInfo> offeredDevices_;
};

} // namespace app
