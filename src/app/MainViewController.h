#pragma once
#include "plugin_framework/IDeviceController.h"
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

// Wires the main window's and the model's events to commands, keeps one live view controller per open device
// and runs the work that other threads hand to the GUI thread. Lives on the GUI thread; deleted after the event
// loop ended, before the main window. Its handlers on the window and the model do nothing once it is gone.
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

    std::shared_ptr<MainModel> getModel() const { return model_; }
    std::shared_ptr<IMainView> getView() const { return view_; }

    // How the open command lets the user choose a camera: the program installs the device-selection dialog,
    // which returns a grabber with the chosen device open (null when cancelled). The filter tells which devices
    // may be offered (those not open).
    using DeviceChooser = std::function<std::shared_ptr<vyn::Grabber>(std::function<bool(const vyn::DeviceInfo&)>)>;
    void setDeviceChooser(DeviceChooser chooser) { chooseDevice_ = std::move(chooser); }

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
    void onToggleFullscreen(bool entered);

    // Commands of the main window.
    void onOpenDevice(IViewBase* sender);
    void onCloseDevice(IViewBase* sender);
    void update_device(const std::wstring& name);
    void onSaveConfig();
    void onLoadConfig();
    void onZoomFit();
    void onZoomFill();
    void onZoomRatio(float factor);
    void onZoomIn();
    void onZoomOut();
    void onRotateLeft();
    void onRotateRight();
    void onFlipHorizontal();
    void onFlipVertical();
    // Saves the selected device's newest image, turned and mirrored like its view, into a file the user names.
    void snap();
    void showFailedToSaveImageMessage(const std::wstring& reason);
    // The ribbon's device-settings menus: each control exists while the selected device offers its setting.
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

    // The GenICam dock of the selected device, and the Dialogs menu that opens it.
    void onShowGenICamSettings();
    void updateGenICamView();
    void updateDialogsMenu();

    // The device property dock: its controller follows the selected device and goes with the dock.
    void onShowSettings();
    void updatePropertyView();
    void onResetProperties();
    void onUpdateProperties();
    // The LUT and device-events docks of the Dialogs menu, and the filter dock of the view tab.
    void openLutView();
    void updateLutView();
    void openDeviceEventView();
    void updateDeviceEventsView();
    void onShowFilterView();
    void updateFilterView();

    // The live view's context menu and its choices; the help page.
    void onShowContextMenu(int x, int y);
    void onContextMenu(std::string text, bool checked);
    void exportDeviceState();
    void onShowHelp();
    // Opens the page in the desktop's browser; when it is missing or nothing opens it, a box gives its path.
    void showHelpPage(const std::filesystem::path& page);
    void onKeyDown(int key);
    void onKeyUp(int key);

    // Messages about devices, shown on the GUI thread.
    void showDeviceLostMessage(const std::wstring& deviceText, const std::vector<std::wstring>& notes = {});
    // A plug-in's note on a device that closes: it joins the device's lost box when the device was lost (one box,
    // not a second one on top), else it shows in the status bar once the close is done.
    void tellOnClose(const vyn::DeviceInfo& device, const std::wstring& text);
    static std::wstring noImagesText(const std::wstring& name);
    void showNoImagesInLiveModeMessage(const std::wstring& name, std::function<void()> done);
    // After OK the failed camera is stopped and a video-format dialog offers its formats; OK there applies them
    // and starts again, Cancel closes the camera.
    void showFailedToStartLIveMessage(std::shared_ptr<IDeviceController> device, std::shared_ptr<IViewBase> liveView);

    // The live view of one device.
    void addLiveView(std::shared_ptr<IDeviceController> device);
    void removeLiveView(const vyn::DeviceInfo& info);
    std::shared_ptr<LiveViewController> getLiveViewController(const vyn::DeviceInfo& info);
    // Sets a live view's zoom: fit (the whole picture visible), fill (the view filled) or, with neither, the
    // device's remembered zoom and scroll or else a fit with an 8-pixel margin, at most 1:1. Uses both
    // dimensions and the rotation and never divides by a size of 0.
    void fitZoom(const vyn::DeviceInfo& info, const std::shared_ptr<LiveViewController>& controller, bool fit,
                 bool fill);
    // Fits the device's own live view to the device's picture, 15 pixels to spare (after its format changed).
    void fitView(IDeviceController& device);
    // The open device whose live view is the active one; null when there is none.
    std::shared_ptr<IDeviceController> activeViewDevice() const;
    // Camera frame thread: hands the frame to the device's live view. Reads only what is guarded for it.
    void updateLiveView(IDeviceController& device, const kelpix::image_descriptor& frame);

    // The tick: the model's housekeeping, the queues of this controller and the plug-ins.
    void updateStatusBar();
    // Refreshes the menus and control states from the selected device.
    void updateUI();
    // The status bar's texts of the selected device.
    void updateDeviceInfo();
    // The tool tip of "Frames Delivered/Dropped": five lines of the stream counters.
    static std::string formatStatistics(const std::array<uint64_t, vyn::StreamCounterCount>& counters);
    // The rows of the statistics page: (name, value) of the counters it shows, in its order.
    static std::vector<std::pair<std::wstring, std::wstring>>
    makeStatisticsParameters(const std::array<uint64_t, vyn::StreamCounterCount>& counters);
    // The statistics page of the selected device: opened (or raised) and closed from the Dialogs menu, its rows
    // refreshed with the status bar's counters; it closes when no device is left.
    void showStatisticsView();
    void closeStatisticsView();
    void updateStatisticsMenu(IMenuListButton* button);

    const helper::ParameterContainer& statusItems() const { return statusParameters_; }
    ILiveView* activeLiveView() const { return activeLiveView_; }

private:
    void applyWindowSettings(const WindowSettings& settings);
    void register_main_view_events();
    void register_model_events();
    void onMainViewClose();
    // One box naming the configured cameras that the last configuration load did not find.
    void tellDevicesNotFound();
    // One box naming every write that failed since the last one told, unless the close must not wait for the user.
    void tellSaveFailures();
    // One box naming the stored files that were kept beside themselves since the last one told; none once closed.
    void tellKeptFiles();
    // Loads the default configuration and tells what it found; a close asked inside one of its boxes ends it.
    void onStartup();
    void onLiveViewActivated(IViewBase* sender);
    void turnActiveView(const std::function<void(LiveViewController&, FlipState&)>& turn);
    void onPointer(IViewBase* sender, orvix::MouseState state, void (*dispatch)(ILiveView*, orvix::MouseState));
    void onLiveViewClick(IViewBase* sender, orvix::MouseState state);
    void onLiveViewMessage(IViewBase* sender, const orvix::Message& message);
    void onViewChanged(LiveViewController* controller, float zoom, float rotation, bool flipH, bool flipV, float panX,
                       float panY);
    void setZoomItem(float zoom);
    // The status bar item and the statistics page take the counters last read.
    void showStatistics();
    // Every status field from the camera selected now, none kept from the one before; cleared without one.
    void showSelectedDeviceStatus();
    void updateStatisticsView();
    // The zoom that shows the device's picture (turned as the view shows it) whole (fill false) or filling the
    // view, less a margin; 0 when there is no picture size or view to fit.
    float fitFactor(const vyn::DeviceInfo& info, const std::shared_ptr<LiveViewController>& controller, bool fill,
                    float margin);
    void zoomSelected(bool fill);
    void zoomStep(bool in);
    void deviceStarted(const std::shared_ptr<IDeviceController>& device);
    void offerVideoFormats(std::weak_ptr<IDeviceController> device);
    // Installs the device's property, format and recording callbacks; each queues its menu rebuilds for the GUI
    // thread in one callable and tells the plug-ins on the reporting thread.
    void registerDeviceEvents(IDeviceController& device);
    void showMessage(const std::wstring& title, const std::wstring& text);
    bool roiSelecting(const vyn::DeviceInfo& info);
    // The order of the model's devices: the live view tabs' order.
    std::vector<vyn::DeviceInfo> deviceOrder();
    IMenuListButton* fillList(const std::wstring& item, bool blockWhileRecording, const std::wstring& icon,
                              const char* toolTip, const std::vector<std::wstring>& entries,
                              const std::wstring& current, std::function<void(std::wstring, int)> chosen);
    void updateTextMenu(const char* itemKey, const std::wstring& icon, const char* toolTip, bool blockWhileRecording,
                        bool available, const std::function<std::vector<std::string>(IDeviceController&)>& entries,
                        const std::function<std::string(IDeviceController&)>& current,
                        std::function<void(std::wstring)> chosen);
    void removeControl(const std::wstring& item);
    // The selected device when the control should be built; otherwise null, the control removed when the
    // device lacks the setting (or none is selected) and left alone while the device is not valid.
    std::shared_ptr<IDeviceController> deviceOffering(const std::wstring& item,
                                                      const std::function<bool(IDeviceController&)>& offered);
    void afterChange(std::function<void()> refresh);
    // The LUT and device-events docks: opened once, their controller made on the selected device and dropped
    // when the dock closes; refreshed onto the selected device, or closed when none is left.
    template <typename Dock, typename Controller>
    void openToolDock(std::weak_ptr<Dock>& slot, std::shared_ptr<Controller>& controller,
                      std::shared_ptr<Dock> (IMainView::*show)());
    template <typename Dock, typename Controller>
    void updateToolDock(const std::weak_ptr<Dock>& slot, std::shared_ptr<Controller>& controller,
                        void (IMainView::*close)());
    void showPauseState(IMenuButton* button, bool running);
    // The paused device's live view shows the held picture: the one a snapshot saves.
    void showHeldPicture();
    // A copy of the live view map, for walks that call out (a fit may report a view change).
    std::map<std::string, std::shared_ptr<LiveViewController>> liveViewSnapshot() const;

    std::shared_ptr<IMainView> view_;
    std::shared_ptr<MainModel> model_;
    helper::ParameterContainer statusParameters_;
    orvix::Vec2<int> windowPosition_;
    orvix::Vec2<int> windowSize_;
    // Read per frame on the camera thread, changed on the GUI thread: guarded by liveViewMutex_.
    std::map<std::string, std::shared_ptr<LiveViewController>> liveViewControllers_;
    // The live view (or none) each device's frames went to, under liveViewMutex_ and emptied whenever
    // liveViewControllers_ changes: a frame then needs neither the device's name nor a search by it.
    std::unordered_map<const IDeviceController*, std::shared_ptr<LiveViewController>> frameTargets_;
    mutable std::mutex liveViewMutex_;
    ILiveView* activeLiveView_ = nullptr;
    std::shared_ptr<LiveViewController> activeLiveViewController_;
    bool focusPointMode_ = false;
    bool quietClose_ = false;
    // The main window closed: a start-up step that ran the event loop (a box, the device selection) stops there.
    bool closed_ = false;
    IMenuButton* focusButton_ = nullptr;
    // The main window owns the dock; it counts as open while this can be locked.
    std::weak_ptr<IGenICamPropertyView> genICamView_;
    // The other docks likewise; each controller lives while its dock is open and a device is selected.
    std::weak_ptr<IPropertyView> settingsView_;
    std::weak_ptr<ILutView> lutView_;
    std::weak_ptr<IDeviceEventView> deviceEventView_;
    std::weak_ptr<IParameterView> filterView_;
    std::shared_ptr<PropertyViewController> propertyViewController_;
    std::shared_ptr<LutViewController> lutViewController_;
    std::shared_ptr<DeviceEventsViewController> deviceEventsViewController_;
    // The devices the selection list showed when it was opened, in its order.
    std::vector<vyn::DeviceInfo> offeredDevices_;
    int64_t lastStatisticsUpdateMs_ = 0;
    std::array<uint64_t, vyn::StreamCounterCount> statistics_{};
    // The selected device's recorded frames dropped so far; -1 while it does not record.
    int64_t recordingDropped_ = -1;
    // The status item that shows them while a recording runs, named in the user's language.
    std::wstring recordingDroppedItem_;
    // Owned by the main window; forgotten when it reports its closing.
    IPropertyView* statisticsView_ = nullptr;
    std::map<std::wstring, std::shared_ptr<IPropertyViewInfoParamater>> statisticsRows_;
    orvix::Vec2<int> pointerPosition_{0, 0};
    orvix::Color pointerColor_{0, 0, 0, 0};
    // The window's minimized state, read on the GUI thread at each tick for the frame thread.
    std::atomic<bool> minimized_{false};
    DeviceChooser chooseDevice_;
    // The thread that made the controller: the GUI thread.
    std::thread::id guiThread_ = std::this_thread::get_id();
    // The language the settings named or the user chose last, loaded or not.
    std::wstring language_;
    // Expires with the controller, for callables that must return a value and so cannot go quiet through
    // handlers_.
    std::shared_ptr<const char> alive_ = std::make_shared<const char>('\0');
    // The plug-ins' notes on devices that are closing, by device key, until the lost box or the status bar
    // took them.
    std::map<std::string, std::vector<std::wstring>> closeNotes_;
    // Last member: the handlers on the view and the model go quiet before anything they use is destroyed.
    HandlerScope handlers_;
};

} // namespace app
