#pragma once
#include "plugin_framework/IWorkspace.h"
#include "plugin_framework/TimeoutController.h"

#include "ImageUtil/image_descriptor.h"
#include "orvix_gui/MouseState.h"
#include "vyn/DeviceInfo.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace orvix {
class Graphics;
}

namespace app {
class ILiveView;
}

namespace app::Plugin {

class PluginContext;

// The key of a camera in per-camera maps: its unique name, compared byte by byte, so that two device-information
// objects of the same camera find the same entry. Empty for an empty object or when the library cannot tell.
std::string deviceKey(const vyn::DeviceInfo& info);

// The base of every plug-in: the operations through which the host reaches it, its per-camera workspaces and
// its own queue of work for the GUI thread (processed by the host on every tick).
class PluginBase : public TimeoutController {
public:
    PluginBase(PluginContext* context, const std::string& id);
    virtual ~PluginBase();

    virtual void updateUI() {}
    virtual void onLoad() = 0;
    virtual void onUnload() = 0;

    virtual void mouseEnter(ILiveView* view, orvix::MouseState state) {}
    virtual void mouseLeave(ILiveView* view, orvix::MouseState state) {}
    virtual void mouseMove(ILiveView* view, orvix::MouseState state) {}
    virtual void mouseDown(ILiveView* view, orvix::MouseState state) {}
    virtual void mouseUp(ILiveView* view, orvix::MouseState state) {}
    virtual void mouseClick(ILiveView* view, orvix::MouseState state) {}
    // Follows the second of two clicks of one button; both clicks have reached mouseClick before.
    virtual void mouseDoubleClick(ILiveView* view, orvix::MouseState state) {}
    // GUI thread. True while the plug-in takes the live view's right click for itself: the host then shows no
    // context menu.
    virtual bool claimsRightClick() const { return false; }
    // view is null when the overlay is drawn into a saved or recorded frame; then it runs on the saving or
    // recording thread.
    virtual void render(ILiveView* view, vyn::DeviceInfo device, orvix::Graphics& graphics) {}
    virtual void viewTransformChanged(const vyn::DeviceInfo& device, bool horizontalFlip, bool verticalFlip, float zoom,
                                      float rotation)
    {
    }
    virtual void keyHit(ILiveView* view) {}
    virtual void keyDown(ILiveView* view) {}
    virtual void keyUp(ILiveView* view) {}
    virtual void deviceOpened(const vyn::DeviceInfo& device) {}
    virtual void deviceClosed(const vyn::DeviceInfo& device) {}
    virtual void rebindWorkspace(const vyn::DeviceInfo& device) {}
    // Camera frame thread, once per frame: keep it short. The frame is valid only during the call.
    virtual void frameReceived(const vyn::DeviceInfo& device, const kelpix::image_descriptor& frame) {}
    virtual void deviceSelected(const vyn::DeviceInfo& device) {}
    // The thread of the device controller's report.
    virtual void videoFormatChanged(const vyn::DeviceInfo& device) {}
    virtual void devicePropertiesChanged(const vyn::DeviceInfo& device) {}
    // The thread on which the workspace reported its change.
    virtual void requestUpdate(IWorkspace* workspace) {}
    virtual void invalidate() {}
    // JSON texts; empty means nothing to save.
    virtual std::string serialize_global() { return {}; }
    virtual std::string serialize(const vyn::DeviceInfo& device) { return {}; }
    virtual void deserialize_global(std::string text) {}
    virtual void deserialize(const vyn::DeviceInfo& device, std::string text) {}

    // Any thread. The camera's workspace, created on first use; empty when the stored one is not a T.
    template <typename T> std::shared_ptr<T> getWorkspace(const vyn::DeviceInfo& device);
    // Any thread. Stores the workspace under the camera, replacing the one stored there.
    void setWorkspace(const vyn::DeviceInfo& device, std::shared_ptr<IWorkspace> workspace);
    // Any thread. A camera without workspace is no error; holders of the removed workspace keep it.
    void removeWorkspace(const vyn::DeviceInfo& device);

    std::string identifier() const { return id; }
    PluginContext* getContext() const { return context; }

protected:
    std::mutex workspaceMutex;
    std::map<std::string, std::shared_ptr<IWorkspace>> workspaces;
    PluginContext* context;
    std::string id;
};

template <typename T> std::shared_ptr<T> PluginBase::getWorkspace(const vyn::DeviceInfo& device)
{
    std::lock_guard lock(workspaceMutex);
    const std::string key = deviceKey(device);
    auto it = workspaces.find(key);
    if (it == workspaces.end()) {
        auto created = std::make_shared<T>(context, device);
        it = workspaces.emplace(key, created).first;
        created->setDevice(device);
        created->changedCallback = [this](IWorkspace* changed) { requestUpdate(changed); };
    }
    return std::dynamic_pointer_cast<T>(it->second);
}

} // namespace app::Plugin
