#pragma once
#include "app/ControllerWiring.h"

#include "vyn/DeviceInfo.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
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
// only, but for the work on the cameras themselves, which runs on one thread of camera work in the order asked;
// the plug-ins' notes on closing devices wait here until the lost box or the status bar takes them.
class DeviceCommands {
public:
    using DeviceChooser = std::function<std::shared_ptr<vyn::Grabber>(std::function<bool(const vyn::DeviceInfo&)>)>;

    // refresh is the controller's whole refresh, run once a device started or its formats were chosen again.
    DeviceCommands(const ControllerWiring& wiring, LiveViewTabs& liveViews, DeviceDocks& docks,
                   DeviceEventRelay& deviceEvents, std::function<void()> refresh);
    // Waits for the camera work asked for (an open's reads of the camera, the settings files of closed cameras).
    ~DeviceCommands();
    DeviceCommands(const DeviceCommands&) = delete;
    DeviceCommands& operator=(const DeviceCommands&) = delete;

    void setDeviceChooser(DeviceChooser chooser) { chooseDevice_ = std::move(chooser); }
    void onOpenDevice(IViewBase* sender);
    void onCloseDevice(IViewBase* sender);
    void update_device(const std::wstring& name);
    // A device opens off the GUI thread; it is added once its open ended.
    bool isOpening() const { return openInProgress_; }
    // The model's close of a device with its camera's part (the settings read for its file: each read waits out
    // the network's timeouts on a camera gone silent) on the camera thread, after the work asked before it.
    void closeDevice(const std::shared_ptr<IDeviceController>& device, bool selectNext, bool notify);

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
    // The device chosen in the dialog is opened (its formats, rates and notifications read from the camera, a
    // few hundred milliseconds over a network) on opening_, then added and started on the GUI thread.
    void openChosen(std::shared_ptr<vyn::Grabber> grabber, const vyn::DeviceInfo& info);
    void openChosenFinished(std::shared_ptr<IDeviceController> device, bool opened, const std::string& failure,
                            const vyn::DeviceInfo& info);
    // The open of a new device (open, on the camera thread: it waits for the camera's last connection to end and
    // reads the camera) and its end, handed to the GUI thread while these commands live; one open at a time.
    using OpenFinished =
        std::function<void(const std::shared_ptr<IDeviceController>&, bool opened, const std::string& failure)>;
    void openOffGui(std::shared_ptr<IDeviceController> device, std::function<bool(IDeviceController&)> open,
                    OpenFinished finished);
    // update_device's end on the GUI thread: previous is null when it was released meanwhile.
    void replaceFinished(std::shared_ptr<IDeviceController> previous, std::shared_ptr<IDeviceController> device,
                         bool opened, const std::string& failure, const std::wstring& name);
    void showFailedToOpen(const std::wstring& name);
    void offerVideoFormats(std::weak_ptr<IDeviceController> device);

    ControllerWiring wiring_;
    LiveViewTabs& liveViews_;
    DeviceDocks& docks_;
    DeviceEventRelay& deviceEvents_;
    std::function<void()> refresh_;
    DeviceChooser chooseDevice_;
    // Queues work for the camera thread, started on first use.
    void runOnCameraThread(std::function<void()> work);
    // The camera thread's work still to run, and the link by which work hands its end to the GUI thread while
    // these commands live (gui null from their destruction on, when the thread runs what is left and ends).
    struct CameraLink {
        std::mutex mutex;
        std::condition_variable queued;
        std::deque<std::function<void()>> work;
        TimeoutController* gui = nullptr;
    };
    std::shared_ptr<CameraLink> cameraLink_;
    std::thread cameraThread_;
    bool openInProgress_ = false;
    // The plug-ins' notes on devices that are closing, by device key, until the lost box or the status bar
    // took them.
    std::map<std::string, std::vector<std::wstring>> closeNotes_;
};

} // namespace app
