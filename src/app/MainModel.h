#pragma once
#include "app/ConfigurationFile.h"
#include "app/FrameRouting.h"
#include "app/IDeviceController.h"
#include "app/ImageSaver.h"
#include "app/ModelEvents.h"
#include "app/OpenDevices.h"
#include "app/PixelProbe.h"
#include "app/PluginHost.h"

#include "ImageUtil/image_descriptor.h"
#include "orvix/Color.h"
#include "orvix/Vec2.h"
#include "orvix_gui/MouseState.h"
#include "vyn/DeviceInfo.h"

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace application {
struct application_info;
}
namespace orvix {
class Graphics;
class IImageBuffer;
} // namespace orvix

namespace app {

class IViewBase;
class ILiveView;
class Histogram;

namespace Plugin {
class PluginContext;
}

// The application model: owns the open cameras and the selected one, the configuration file, the working
// folders and image type, the pixel probe and the plug-in list. GUI thread unless an operation says otherwise.
// Each of those is a part it owns (OpenDevices, PixelProbe, FrameRouting, ConfigurationFile, ImageSaver; the
// plug-ins through PluginHost, PluginCatalog and PluginStates); the model keeps the operations callers know,
// tells the listeners and the plug-ins, and runs opening and closing across the parts. Of the two locks, the
// selection's (OpenDevices) and the probe's (PixelProbe), no thread ever holds both.
class MainModel {
public:
    using DevicePtr = std::shared_ptr<IDeviceController>;
    template <typename... Args> using Event = ModelEvent<Args...>;

    // Without a factory the model's devices are the program's device controllers.
    explicit MainModel(std::shared_ptr<IDeviceFactory> factory = nullptr);
    ~MainModel();
    MainModel(const MainModel&) = delete;
    MainModel& operator=(const MainModel&) = delete;

    // ---- this model: the listeners it tells
    // Listeners are appended once, before the first camera opens, and called with a null sender in the order
    // they were added, on the thread named beside each list.
    Event<orvix::Vec2<int>, orvix::Color&> pixelValueEvents;                 // GUI
    Event<DevicePtr> deviceOpenedEvents;                                     // GUI
    Event<const vyn::DeviceInfo&> deviceClosedEvents;                        // GUI
    Event<DevicePtr> deviceSelectedEvents;                                   // GUI; null when no camera is left
    Event<DevicePtr> deviceLostEvents;                                       // GUI; the camera is closed already
    Event<DevicePtr> noImagesEvents;                                         // GUI
    Event<DevicePtr> startFailedEvents;                                      // GUI
    Event<std::string> openFailedEvents;                                     // GUI; UTF-8 message
    Event<IDeviceController*, kelpix::image_descriptor> frameReceivedEvents; // camera frame thread
    Event<DevicePtr> streamStartingEvents;                                   // GUI
    Event<IDeviceController&> videoFormatChangedEvents;                      // thread of the controller's notification
    Event<std::wstring&> saveFailedEvents;                                   // save-image worker

    // ---- OpenDevices: opening, selecting, ordering and closing cameras; this model tells the listeners and plug-ins
    bool openDeviceController(std::shared_ptr<vyn::Grabber> grabber, bool notify);
    // openDeviceController in two halves, for a caller that runs the device's open (reads of the camera: its
    // formats, rates and notifications) off the GUI thread: a new device, no one else's until it is added, and
    // then, on the GUI thread, the opened device added (or the failure told, its text non-empty, as
    // openDeviceController tells it).
    DevicePtr newDevice() { return devices_.create(); }
    bool addOpenedDevice(DevicePtr device, bool opened, const std::string& failure, bool notify);
    bool openDeviceByName(const std::wstring& name, std::vector<uint8_t> state, bool notify);
    bool openDeviceByName(const std::wstring& name, bool notify);
    // openDeviceByName's second half, on the GUI thread, for a caller that ran the device's open by name (newDevice,
    // then IDeviceController::openDevice with the name) off the GUI thread: the opened device added, or the failure
    // (its text non-empty) told as openDeviceByName tells it.
    bool addOpenedByName(DevicePtr device, bool opened, const std::string& failure, const std::wstring& name,
                         std::vector<uint8_t> state, bool notify);
    // The camera's part of a close (its settings read for its file, then the device closed), which waits for each
    // request a camera that stopped answering times out on, handed to a caller's thread of camera work; the close
    // runs it in place when none is given.
    using CameraWork = std::function<void(std::function<void()>)>;
    // The thread of camera work that the configuration's loads with progress open their cameras on, after the work
    // asked before (a close still reading a camera's settings); without one each such open has a thread of its own.
    void setCameraWork(CameraWork cameraWork) { cameraWork_ = std::move(cameraWork); }
    const CameraWork& cameraWork() const { return cameraWork_; }
    // update_device's second half in the same way: the opened device added and selected in place of previous,
    // which is then closed.
    bool replaceDevice(DevicePtr previous, DevicePtr device, bool opened, const std::string& failure,
                       const std::wstring& name, const CameraWork& cameraWork = {});
    void open_device(DevicePtr device, std::vector<uint8_t> state, bool notify);
    void select_device(vyn::DeviceInfo info);
    void close_device();
    // With cameraWork, the camera leaves the model, the views and the plug-ins at once, its frames stopped, and its
    // settings file is written (a whole state, or else the last one kept) and the device closed on that thread.
    void close_device(DevicePtr device, bool selectNext, bool notify, const CameraWork& cameraWork = {});
    // Each camera closed as close_device closes it, with the same cameraWork, in list order.
    void closeAllDevices(const CameraWork& cameraWork = {});
    bool update_device(const std::wstring& name);
    // Orders the open cameras like the list; an open camera the list leaves out is closed.
    void updateDeviceOrder(std::vector<vyn::DeviceInfo> order);
    // Unique names of the connected cameras that are not open.
    std::vector<std::wstring> availableDeviceNames();
    // Whether the camera of that name is connected and not open; does not wait for transports that list slowly
    // when another has it.
    bool isDeviceAvailable(const std::wstring& name);
    std::vector<DevicePtr> getDevices() const { return devices_.all(); }
    DevicePtr findDevice(const vyn::DeviceInfo& info) const;
    bool isDeviceOpen(const vyn::DeviceInfo& info) const { return findDevice(info) != nullptr; }
    bool hasDevice() const;
    // Any thread; null when none.
    DevicePtr selectedDevice() const;
    // Throws std::runtime_error "MainModel::device(): No device selected." when none.
    DevicePtr device() const;

    // ---- PixelProbe and this model: the pixel under the pointer, and the tick's housekeeping
    // Periodic housekeeping from the tick: the probed colour, frame-rate meters, lost cameras, silent cameras.
    void update();
    void updatePixelProbe(const vyn::DeviceInfo& info, orvix::Vec2<float> position);

    // ---- the selected camera's controller: the commands on the selected camera
    // Commands on the selected camera. Without one they log "MainModel::<operation>() failed: No device
    // selected." and return a neutral result.
    void start();
    void stop();
    // Whether the stream runs after the call (also true without a camera).
    bool pause_resume();
    kelpix::image_descriptor snap_image();
    void set_framerate(double rate);
    void set_videoformat(std::string pixelformat, int64_t width, int64_t height);
    void set_BinningMode(std::string entry);
    void set_inputchannel(std::string entry);
    void set_videonorm(std::string entry);
    void setAutoFocusRoiEnabled(bool enabled);
    void startAutoFocus();
    std::array<int32_t, 4> fixRoiFormatRect(std::array<int32_t, 4> rect);
    FlipState& transform();
    FlipState& transform(const vyn::DeviceInfo& info);
    void set_transform(const vyn::DeviceInfo& info, bool horizontalFlip, bool verticalFlip, float zoom, float rotation,
                       float scrollX, float scrollY);
    void resetDevice();
    vyn::Grabber* grabber();

    // ---- ImageSaver: writing images
    // Any thread. Turns and mirrors the image like the camera's live view, lets the plug-ins draw their overlays
    // into the copy and queues it for writing; false when it was not queued. With written, the request's outcome
    // goes there (ImageSaver::Written) and not to saveFailedEvents.
    bool saveImage(const kelpix::image_descriptor& image, const FlipState& transform, vyn::DeviceInfo device,
                   std::wstring file, int quality, ImageSaver::Written written = {});
    // Any thread. Queues the image for writing; a request the writer refuses (too many waiting) is reported
    // through saveFailedEvents like a failed write, so the user learns the image was not saved. False then.
    bool saveImage(std::shared_ptr<orvix::IImageBuffer> image, std::wstring file, int quality);
    // Any thread. Every plug-in draws its overlay for that camera into the described image.
    void renderOverlays(vyn::DeviceInfo device, const kelpix::image_descriptor& image);
    // Writes queued images on a worker; false when the request was not taken. Set by the program.
    using ImageWriter = ImageSaver::Writer;
    void setImageWriter(ImageWriter writer) { images_.setWriter(std::move(writer)); }

    // ---- ConfigurationFile: the configuration file, the folders and the image type
    // The configuration file. Loads and saves report success; failures are logged as well.
    // Closes every camera, then rebuilds the folders, image type and cameras from the file. A file that is not
    // a valid configuration changes nothing else. Not re-entered: a load started while one runs (from the
    // progress callback's event processing) is refused.
    bool load_configuration(std::wstring path, bool applyEmbeddedState, std::function<void()> progress);
    bool save_configuration(std::wstring path, bool embedDeviceData);
    // Why the last save_configuration failed (UTF-8), empty after a success.
    const std::string& lastSaveError() const { return configuration_.lastSaveError(); }
    // A broken "configuration.json" (no JSON, too large or deep, a "devices" member or element that is not a
    // camera's) is logged and kept beside it as "configuration.json.broken" (a name of its own when that exists),
    // so that the save at close cannot overwrite what the user may still want; the defaults are used. Returns
    // false then.
    // With progress, the cameras open off the GUI thread while progress is called again and again (the window's
    // events processed), as load_configuration does.
    bool loadDefaultConfiguration(std::function<void()> progress = {});
    // The cameras the last load named that were not there (UTF-8 names). They, and the cameras lost while the
    // program ran, stay in the configuration that the model saves until they are opened again.
    const std::vector<std::string>& devicesNotFound() const { return configuration_.devicesNotFound(); }
    // Saves "configuration.json" without device data, then closes every camera. With progress, the cameras' part of
    // the closes runs on the thread of camera work, which is waited for (its work asked before included) while
    // progress is called again and again: each settings file is written when this returns.
    void saveDefaultConfiguration(std::function<void()> progress = {});
    bool isLoadingConfiguration() const { return configuration_.isLoading(); }
    // Makes a running load stop at its next step; nothing when none runs.
    void abortConfigurationLoad() { configuration_.abortLoad(); }
    std::wstring& imageDirectory();
    std::wstring& configDirectory();
    std::wstring& stateDirectory();
    std::wstring& imageType() { return configuration_.imageType(); }
    const char* configurationFileName() const { return configuration_.fileName(); }

    // ---- DeviceStateFiles: the device state files
    static std::wstring deviceStateFileName(const DevicePtr& device);
    // The device state file that opening the device reads: its own, else one of the name used before.
    static std::wstring deviceStateFileToRead(const DevicePtr& device);
    std::wstring currentDeviceStateFileName() const;
    void saveDeviceSettings(DevicePtr device);

    // ---- PluginCatalog, PluginHost and PluginStates: the plug-ins, the notices to them and their states
    // The plug-in host. Creates, registers and loads the program's plug-ins, in the order every event reaches
    // them; a plug-in whose constructor throws is logged and left out, one whose onLoad throws is logged, and
    // the others still load.
    void createPlugins(Plugin::PluginContext* context);
    void createPlugins(Plugin::PluginContext* context, const application::application_info& info);
    static void registerPlugin(std::shared_ptr<Plugin::PluginBase> plugin);
    static std::vector<std::shared_ptr<Plugin::PluginBase>> getPlugins();
    // The first registered plug-in of class T; empty when there is none (for example after the unload).
    template <typename T> static std::shared_ptr<T> findPlugin();
    // GUI thread, from the tick: every plug-in's queue of work.
    static void processPluginTimeouts();
    // One device entry's "plugins" array as compact JSON text. A plug-in whose state is not a JSON text (or
    // whose serialize throws) fails the whole save (std::runtime_error): a state left out would be saved as if
    // the plug-in had none.
    static std::string savePluginStates(const vyn::DeviceInfo& device);
    // Applies such an array. Text that is not JSON throws the JSON library's error; an element that fails is
    // logged ("Failed to deserialize plugin: {0}") and the next one follows.
    static void loadPluginStates(const vyn::DeviceInfo& device, std::string text);
    void notifyDeviceOpened(DevicePtr device);
    void notifyDevicePropertiesChanged();
    void notifyVideoFormatChanged();
    void invalidatePlugins();
    void rebindPluginWorkspaces(const vyn::DeviceInfo& info);
    // The histogram plug-in's workspace of that camera (made on first use), or null without that plug-in.
    std::shared_ptr<Histogram> getHistogramWorkspace(const vyn::DeviceInfo& info);

    // ---- PluginHost: the dispatchers
    // The dispatchers: each calls the plug-in operation of its name on every plug-in, in registration order.
    static void dispatchUpdateUI();
    static void dispatchOnLoad();
    // onUnload on every plug-in, then the list is emptied; later events reach no plug-in.
    static void dispatchOnUnload();
    static void dispatchMouseEnter(ILiveView* view, orvix::MouseState state);
    static void dispatchMouseLeave(ILiveView* view, orvix::MouseState state);
    static void dispatchMouseMove(ILiveView* view, orvix::MouseState state);
    static void dispatchMouseDown(ILiveView* view, orvix::MouseState state);
    static void dispatchMouseUp(ILiveView* view, orvix::MouseState state);
    static void dispatchMouseClick(ILiveView* view, orvix::MouseState state);
    static void dispatchMouseDoubleClick(ILiveView* view, orvix::MouseState state);
    // Any thread: the paint of a live view (GUI) or the drawing into a saved or recorded frame (view null).
    static void dispatchRender(ILiveView* view, vyn::DeviceInfo device, orvix::Graphics& graphics);
    static void dispatchViewTransformChanged(const vyn::DeviceInfo& device, bool horizontalFlip, bool verticalFlip,
                                             float zoom, float rotation);
    static void dispatchKeyHit(ILiveView* view);
    static void dispatchKeyDown(ILiveView* view);
    static void dispatchKeyUp(ILiveView* view);
    static void dispatchDeviceOpened(const vyn::DeviceInfo& device);
    static void dispatchDeviceClosed(const vyn::DeviceInfo& device);
    static void dispatchRebindWorkspace(const vyn::DeviceInfo& device);
    // Camera frame thread: no allocation, no copy of the list.
    static void dispatchFrameReceived(const vyn::DeviceInfo& device, const kelpix::image_descriptor& frame);
    static void dispatchDeviceSelected(const vyn::DeviceInfo& device);
    static void dispatchVideoFormatChanged(const vyn::DeviceInfo& device);
    static void dispatchDevicePropertiesChanged(const vyn::DeviceInfo& device);
    static void dispatchInvalidate();

private:
    void notifyDeviceSelected(DevicePtr device);
    void notifyDeviceClosed(const DevicePtr& device);
    bool isMessageBoxOpen();
    bool openWith(DevicePtr device, bool opened, std::vector<uint8_t> state, bool notify);
    // A new device opened by name on the calling thread; failure holds what the open threw.
    struct NamedOpen {
        DevicePtr device;
        bool opened = false;
        std::string failure;
    };
    NamedOpen openNamed(const std::wstring& name);
    // The selected camera, or null after logging "MainModel::<operation>() failed: No device selected.".
    DevicePtr require(const char* operation) const;
    // Stops a running stream around a change that the camera accepts only while stopped.
    void whileStopped(const char* operation, const std::function<void(IDeviceController&)>& change);

    PixelProbe probe_;
    // Before the list: a camera that the list's release closes may still deliver a frame while it closes.
    FrameRouting frameRouting_{frameReceivedEvents, videoFormatChangedEvents, devices_, probe_};
    CameraWork cameraWork_;
    OpenDevices devices_;
    ConfigurationFile configuration_{*this, devices_};
    // Last: its worker is stopped and joined first, so no result arrives at a model that is being destroyed.
    ImageSaver images_;
};

template <typename T> std::shared_ptr<T> MainModel::findPlugin()
{
    for (const auto& plugin : *PluginHost::snapshot()) {
        if (auto found = std::dynamic_pointer_cast<T>(plugin)) {
            return found;
        }
    }
    return nullptr;
}

} // namespace app
