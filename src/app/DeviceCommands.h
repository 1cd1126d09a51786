#pragma once
#include "app/ControllerWiring.h"

#include "vyn/DeviceInfo.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vyn {
class Grabber;
} // namespace vyn

namespace app {

class DeviceDocks;
class DeviceEventRelay;
class IDeviceController;
class LiveViewTabs;

// Opening, replacing and closing devices, and the boxes about them (lost, silent, failed to start). GUI thread
// only; the plug-ins' notes on closing devices wait here until the lost box or the status bar takes them.
class DeviceCommands {
public:
    using DeviceChooser = std::function<std::shared_ptr<vyn::Grabber>(std::function<bool(const vyn::DeviceInfo&)>)>;

    // refresh is the controller's whole refresh, run once a device started or its formats were chosen again.
    DeviceCommands(const ControllerWiring& wiring, LiveViewTabs& liveViews, DeviceDocks& docks,
                   DeviceEventRelay& deviceEvents, std::function<void()> refresh);
    DeviceCommands(const DeviceCommands&) = delete;
    DeviceCommands& operator=(const DeviceCommands&) = delete;

    void setDeviceChooser(DeviceChooser chooser) { chooseDevice_ = std::move(chooser); }
    void onOpenDevice(IViewBase* sender);
    void onCloseDevice(IViewBase* sender);
    void update_device(const std::wstring& name);

    // The model's reports: a device opened (its live view follows at the next pass), was lost, or did not start.
    void deviceOpened(const std::shared_ptr<IDeviceController>& device);
    void deviceLost(const std::shared_ptr<IDeviceController>& device);
    void startFailed(const std::shared_ptr<IDeviceController>& device);

    void showDeviceLostMessage(const std::wstring& deviceText, const std::vector<std::wstring>& notes);
    void tellOnClose(const vyn::DeviceInfo& device, const std::wstring& text);
    static std::wstring noImagesText(const std::wstring& name);
    void showNoImagesInLiveModeMessage(const std::wstring& name, std::function<void()> done);
    void showFailedToStartLIveMessage(std::shared_ptr<IDeviceController> device, std::shared_ptr<IViewBase> liveView);

private:
    void deviceStarted(const std::shared_ptr<IDeviceController>& device);
    void offerVideoFormats(std::weak_ptr<IDeviceController> device);

    ControllerWiring wiring_;
    LiveViewTabs& liveViews_;
    DeviceDocks& docks_;
    DeviceEventRelay& deviceEvents_;
    std::function<void()> refresh_;
    DeviceChooser chooseDevice_;
    // The plug-ins' notes on devices that are closing, by device key, until the lost box or the status bar
    // took them.
    std::map<std::string, std::vector<std::wstring>> closeNotes_;
};

} // namespace app
