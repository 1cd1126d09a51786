#pragma once
#include "app/DeviceCommands.h"
#include "app/DeviceDocks.h"
#include "app/DeviceEventRelay.h"
#include "app/DeviceSettingsMenus.h"
#include "app/DeviceStatusBar.h"
#include "app/IDeviceController.h"
#include "app/LiveViewTabs.h"
#include "app/SnapshotCommand.h"
#include "plugin_framework/TimeoutController.h"

#include "ImageUtil/image_descriptor.h"
#include "helper/ParameterContainer.h"
#include "orvix/Color.h"
#include "orvix/Vec2.h"
#include "orvix_gui/MouseState.h"
#include "view_interfaces/IViewBase.h"
#include "vyn/DeviceInfo.h"

#include <array>
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace orvix {
class Graphics;
struct Message;
} // namespace orvix

namespace app {

class IMainView;
class ILiveView;
class IGenICamPropertyView;
class IPropertyView;
class IPropertyViewInfoParamater;
class ILutView;
class IDeviceEventView;
class IParameterView;
class PropertyViewController;
class LutViewController;
class DeviceEventsViewController;
class IMenuButton;
class IMenuListButton;
class LiveViewController;
class MainModel;

// The stored window state: "window_settings.json" in the user data folder.
struct WindowSettings {
    std::wstring language = L"en-US";
    int left = 64;
    int top = 64;
    int right = 1024;
    int bottom = 768;
    bool maximized = false;
};

// Wires the main window's and the model's events to commands and runs the work that other threads hand to the GUI
// thread. Each command goes to the part that owns it: the status bar, the live view tabs, the docks, the ribbon's
// device menus, the device callbacks, the device commands and the snapshot; this class keeps the window settings,
// start-up and close, the tick, the whole refresh, the configuration files and the context menu. Lives on the GUI
// thread; deleted after the event loop ended, before the main window. Its handlers on the window and the model, and
// those its parts installed, do nothing once it is gone.
class MainViewController : public TimeoutController {
public:
    // Reads the window settings itself.
    MainViewController(std::shared_ptr<IMainView> view, std::shared_ptr<MainModel> model);
    // Takes the window settings that the caller read at start-up, so that the file is read once.
    MainViewController(std::shared_ptr<IMainView> view, std::shared_ptr<MainModel> model,
                       const WindowSettings& settings);
    ~MainViewController();
    MainViewController(const MainViewController&) = delete;
    MainViewController& operator=(const MainViewController&) = delete;

    // ---- this class: window settings, close, configuration files, context menu and help, the tick and the refresh
    std::shared_ptr<MainModel> getModel() const { return model_; }
    std::shared_ptr<IMainView> getView() const { return view_; }
    // Reads the window settings; a missing file gives the defaults, a damaged one is logged
    // ("Failed to load file. what(): {}") and gives what was read up to the damage. The damaged file is kept
    // beside, renamed to "window_settings.json.broken" (or ".N.broken" when that exists), so that the next write
    // does not replace it unseen; the log names it.
    static WindowSettings readWindowSettings();
    // Writes the remembered geometry, the maximized state and the current language; failures are logged
    // ("Failed to save file. what(): {}"). A stored or chosen language whose file exists but failed to load stays
    // the stored language: a broken language file does not turn the user's choice back to English.
    void writeWindowSettings();
    // Shutdown when the main window closes: window settings, then the default configuration and the closing of
    // every device, run at once so that nothing waits for a tick that might not come.
    void onClose();
    // The next close is not answered by a user (a signal ends the program): failed saves are only logged.
    void setQuietClose(bool quiet) { quietClose_ = quiet; }
    void onSaveConfig();
    void onLoadConfig();
    // The live view's context menu and its choices; the help page.
    void onShowContextMenu(int x, int y);
    void onContextMenu(std::string text, bool checked);
    void exportDeviceState();
    void onShowHelp();
    // Opens the page in the desktop's browser; when it is missing or nothing opens it, a box gives its path.
    void showHelpPage(const std::filesystem::path& page);
    // The tick: the model's housekeeping, the queues of this controller and the plug-ins.
    void updateStatusBar();
    // Refreshes the menus and control states from the selected device.
    void updateUI();

    // ---- DeviceCommands: opening and closing devices, and the messages about them
    // How the open command lets the user choose a camera: the program installs the device-selection dialog,
    // which returns a grabber with the chosen device open (null when cancelled). The filter tells which devices
    // may be offered (those not open).
    using DeviceChooser = DeviceCommands::DeviceChooser;
    void setDeviceChooser(DeviceChooser chooser) { devices_->setDeviceChooser(std::move(chooser)); }
    void onOpenDevice(IViewBase* sender) { devices_->onOpenDevice(sender); }
    void onCloseDevice(IViewBase* sender) { devices_->onCloseDevice(sender); }
    void update_device(const std::wstring& name) { devices_->update_device(name); }
    bool isOpeningDevice() const { return devices_->isOpening(); }
    // Messages about devices, shown on the GUI thread.
    void showDeviceLostMessage(const std::wstring& deviceText, const std::vector<std::wstring>& notes = {})
    {
        devices_->showDeviceLostMessage(deviceText, notes);
    }
    // A plug-in's note on a device that closes: it joins the device's lost box when the device was lost (one box,
    // not a second one on top), else it shows in the status bar once the close is done.
    void tellOnClose(const vyn::DeviceInfo& device, const std::wstring& text) { devices_->tellOnClose(device, text); }
    static std::wstring noImagesText(const std::wstring& name) { return DeviceCommands::noImagesText(name); }
    void showNoImagesInLiveModeMessage(const std::wstring& name, std::function<void()> done)
    {
        devices_->showNoImagesInLiveModeMessage(name, std::move(done));
    }
    // After OK the failed camera is stopped and a video-format dialog offers its formats; OK there applies them
    // and starts again, Cancel closes the camera.
    void showFailedToStartLIveMessage(std::shared_ptr<IDeviceController> device, std::shared_ptr<IViewBase> liveView)
    {
        devices_->showFailedToStartLIveMessage(std::move(device), std::move(liveView));
    }

    // ---- LiveViewTabs: each device's live view, its zoom, rotation and mirroring, the active view, the keys
    void onToggleFullscreen(bool entered) { liveViews_->fullScreenChanged(entered); }
    void onZoomFit() { liveViews_->onZoomFit(); }
    void onZoomFill() { liveViews_->onZoomFill(); }
    void onZoomRatio(float factor) { liveViews_->onZoomRatio(factor); }
    void onZoomIn() { liveViews_->onZoomIn(); }
    void onZoomOut() { liveViews_->onZoomOut(); }
    void onRotateLeft() { liveViews_->onRotateLeft(); }
    void onRotateRight() { liveViews_->onRotateRight(); }
    void onFlipHorizontal() { liveViews_->onFlipHorizontal(); }
    void onFlipVertical() { liveViews_->onFlipVertical(); }
    void onKeyDown(int key) { liveViews_->onKeyDown(key); }
    void onKeyUp(int key) { liveViews_->onKeyUp(key); }
    // The live view of one device.
    void addLiveView(std::shared_ptr<IDeviceController> device) { liveViews_->addLiveView(std::move(device)); }
    void removeLiveView(const vyn::DeviceInfo& info) { liveViews_->removeLiveView(info); }
    std::shared_ptr<LiveViewController> getLiveViewController(const vyn::DeviceInfo& info)
    {
        return liveViews_->getLiveViewController(info);
    }
    // Sets a live view's zoom: fit (the whole picture visible), fill (the view filled) or, with neither, the
    // device's remembered zoom and scroll or else a fit with an 8-pixel margin, at most 1:1. Uses both
    // dimensions and the rotation and never divides by a size of 0.
    void fitZoom(const vyn::DeviceInfo& info, const std::shared_ptr<LiveViewController>& controller, bool fit,
                 bool fill)
    {
        liveViews_->fitZoom(info, controller, fit, fill);
    }
    // Fits the device's own live view to the device's picture, 15 pixels to spare (after its format changed).
    void fitView(IDeviceController& device) { liveViews_->fitView(device); }
    // The open device whose live view is the active one; null when there is none.
    std::shared_ptr<IDeviceController> activeViewDevice() const { return liveViews_->activeViewDevice(); }
    // Camera frame thread: hands the frame to the device's live view. Reads only what is guarded for it.
    void updateLiveView(IDeviceController& device, const kelpix::image_descriptor& frame)
    {
        liveViews_->updateLiveView(device, frame);
    }
    ILiveView* activeLiveView() const { return liveViews_->activeLiveView(); }

    // ---- SnapshotCommand: the snapshot of the selected device
    // Saves the selected device's newest image, turned and mirrored like its view, into a file the user names.
    void snap() { snapshots_->snap(); }
    void showFailedToSaveImageMessage(const std::wstring& reason) { snapshots_->showFailedToSaveImageMessage(reason); }

    // ---- DeviceSettingsMenus
    // The ribbon's device-settings menus: each control exists while the selected device offers its setting.
    void updateDeviceMenu() { menus_->updateDeviceMenu(); }
    void updateStartStopMenu() { menus_->updateStartStopMenu(); }
    void updatePixelformatMenu() { menus_->updatePixelformatMenu(); }
    void updateResolutionMenu() { menus_->updateResolutionMenu(); }
    void updateFramerateMenu() { menus_->updateFramerateMenu(); }
    void updateVideonormMenu() { menus_->updateVideonormMenu(); }
    void updateInputchannelMenu() { menus_->updateInputchannelMenu(); }
    void updateBinningSkippingMenu() { menus_->updateBinningSkippingMenu(); }
    void updatePolarizationMenu() { menus_->updatePolarizationMenu(); }
    void updateFocusMenu() { menus_->updateFocusMenu(); }
    // The selected device and every connected device that is not open.
    std::vector<vyn::DeviceInfo> getSelectableDevices() { return menus_->getSelectableDevices(); }
    // Two digits after the point: 30 gives "30.00".
    static std::string formatFramerate(float rate) { return DeviceSettingsMenus::formatFramerate(rate); }
    void resumeIfPaused() { menus_->resumeIfPaused(); }

    // ---- DeviceDocks: the GenICam, property, LUT, device-events and filter docks
    // The GenICam dock of the selected device, and the Dialogs menu that opens it.
    void onShowGenICamSettings() { docks_->onShowGenICamSettings(); }
    void updateGenICamView() { docks_->updateGenICamView(); }
    void updateDialogsMenu() { docks_->updateDialogsMenu(); }
    // The device property dock: its controller follows the selected device and goes with the dock.
    void onShowSettings() { docks_->onShowSettings(); }
    void updatePropertyView() { docks_->updatePropertyView(); }
    void onResetProperties() { docks_->onResetProperties(); }
    void onUpdateProperties() { docks_->onUpdateProperties(); }
    // The LUT and device-events docks of the Dialogs menu, and the filter dock of the view tab.
    void openLutView() { docks_->openLutView(); }
    void updateLutView() { docks_->updateLutView(); }
    void openDeviceEventView() { docks_->openDeviceEventView(); }
    void updateDeviceEventsView() { docks_->updateDeviceEventsView(); }
    void onShowFilterView() { docks_->onShowFilterView(); }
    void updateFilterView() { docks_->updateFilterView(); }

    // ---- DeviceStatusBar: the status bar and the statistics page
    // The status bar's texts of the selected device.
    void updateDeviceInfo() { status_->updateDeviceInfo(); }
    // The tool tip of "Frames Delivered/Dropped": five lines of the stream counters.
    static std::string formatStatistics(const std::array<uint64_t, vyn::StreamCounterCount>& counters)
    {
        return DeviceStatusBar::formatStatistics(counters);
    }
    // The rows of the statistics page: (name, value) of the counters it shows, in its order.
    static std::vector<std::pair<std::wstring, std::wstring>>
    makeStatisticsParameters(const std::array<uint64_t, vyn::StreamCounterCount>& counters)
    {
        return DeviceStatusBar::makeStatisticsParameters(counters);
    }
    // The statistics page of the selected device: opened (or raised) and closed from the Dialogs menu, its rows
    // refreshed with the status bar's counters; it closes when no device is left.
    void showStatisticsView() { status_->showStatisticsView(); }
    void closeStatisticsView() { status_->closeStatisticsView(); }
    void updateStatisticsMenu(IMenuListButton* button) { status_->updateStatisticsMenu(button); }
    const helper::ParameterContainer& statusItems() const { return status_->statusItems(); }

private:
    // The parts, made in this order, each on the ones before it; a part that calls back up gets a callable.
    void makeParts();
    void applyWindowSettings(const WindowSettings& settings);
    void register_main_view_events();
    void register_model_events();
    void onMainViewClose();
    // One box naming the configured cameras that the last configuration load did not find.
    void tellDevicesNotFound();
    // One box naming every write that failed since the last one told, unless the close must not wait for the user.
    void tellSaveFailures();
    // One box naming the stored files that were kept beside themselves, or left as they are because they could
    // not be read, since the last one told; none once closed.
    void tellKeptFiles();
    // Loads the default configuration and tells what it found; a close asked inside one of its boxes ends it.
    void onStartup();
    void showMessage(const std::wstring& title, const std::wstring& text);

    std::shared_ptr<IMainView> view_;
    std::shared_ptr<MainModel> model_;
    orvix::Vec2<int> windowPosition_;
    orvix::Vec2<int> windowSize_;
    bool quietClose_ = false;
    // The main window closed: a start-up step that ran the event loop (a box, the device selection) stops there.
    bool closed_ = false;
    // The start has read every file it reads (the configuration's cameras opened, the plug-ins' files of each read)
    // and tells what it kept; from then on the tick tells files kept later.
    bool started_ = false;
    // The thread that made the controller: the GUI thread.
    std::thread::id guiThread_ = std::this_thread::get_id();
    // The language the settings named or the user chose last, loaded or not.
    std::wstring language_;
    std::unique_ptr<DeviceStatusBar> status_;
    std::unique_ptr<LiveViewTabs> liveViews_;
    std::unique_ptr<DeviceDocks> docks_;
    std::unique_ptr<DeviceSettingsMenus> menus_;
    std::unique_ptr<DeviceEventRelay> deviceEvents_;
    std::unique_ptr<DeviceCommands> devices_;
    std::unique_ptr<SnapshotCommand> snapshots_;
    // Last member: the handlers on the view and the model, and those the parts installed, go quiet before
    // anything they use is destroyed, and a camera's frame thread still inside one is waited for.
    HandlerScope handlers_;
};

} // namespace app
