#pragma once
#include "app/PluginHost.h"

#include "ImageUtil/image_descriptor.h"
#include "orvix_gui/MouseState.h"
#include "vyn/DeviceInfo.h"

#include <memory>
#include <string>
#include <vector>

namespace application {
struct application_info;
}
namespace orvix {
class Graphics;
}

namespace app {

class ILiveView;

namespace Plugin {
class PluginContext;
}

// The application model: owns the devices, the configuration file, the image-save settings and the plug-in list.
class MainModel {
public:
    MainModel();
    ~MainModel();
    MainModel(const MainModel&) = delete;
    MainModel& operator=(const MainModel&) = delete;

    const char* configurationFileName() const { return configurationFileName_; }
    const std::wstring& imageType() const { return imageType_; }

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
    // whose serialize throws) is logged and left out, so it cannot spoil the others' state.
    static std::string savePluginStates(const vyn::DeviceInfo& device);
    // Applies such an array. Text that is not JSON throws the JSON library's error; an element that fails is
    // logged ("Failed to deserialize plugin: {0}") and the next one follows.
    static void loadPluginStates(const vyn::DeviceInfo& device, std::string text);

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
    const char* configurationFileName_ = "configuration.json";
    std::wstring imageType_ = L".bmp";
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
