#pragma once
#include "ImageUtil/image_descriptor.h"
#include "device/FlipState.h"
#include "vyn/DeviceInfo.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vyn {
class DeviceInfo;
}

namespace app {
class ILiveViewMapping;
class IPluginDevice;
class IHistogramData;
class IPropertyView;
class IMenuButton;
class IMenuListButton;
} // namespace app

namespace app::Plugin {

// The host's face towards the plug-ins, and their one door to it: ribbon and title-bar buttons, parameter pages
// in docks, the open devices as plug-in handles, their live views, and the questions, file dialogs and desktop
// requests a plug-in puts to the user. GUI thread unless an operation says otherwise. The program's context
// forwards to the main controller and the application (HostPluginContext); tests give plug-ins a context of their
// own. What a context does not offer fails safe: no device, no view, a cancelled dialog.
class PluginContext {
public:
    PluginContext() = default;
    virtual ~PluginContext() = default;
    PluginContext(const PluginContext&) = delete;
    PluginContext& operator=(const PluginContext&) = delete;

    // The open devices in the model's order.
    virtual std::vector<std::shared_ptr<IPluginDevice>> openDevices() = 0;
    // The open device that is this camera, as the camera library compares device information (the same unique
    // name behind the same interface); empty when it is not open, and for an empty device information.
    std::shared_ptr<IPluginDevice> openController(const vyn::DeviceInfo& device);
    // Any thread. The user data folder, where the plug-ins keep their settings and state files beside the
    // framework's own (DeviceSettingsFile); made when missing. Throws std::filesystem::filesystem_error when it
    // cannot be.
    std::wstring userDataFolder() const;
    // A new parameter page in a dock with that title; owned by the main window.
    virtual IPropertyView* addDockView(const std::wstring& title) = 0;
    virtual void removeMenuButton(const std::wstring& tab, const std::wstring& group, const std::wstring& item) = 0;
    // The existing button of the same three texts, or a new one (tab and group made when missing).
    virtual IMenuButton* addMenuButton(const std::wstring& tab, const std::wstring& group,
                                       const std::wstring& item) = 0;
    virtual IMenuButton* addTitleBarButton(const std::wstring& text, const std::wstring& icon) = 0;
    virtual IMenuListButton* addMenuListButton(const std::wstring& tab, const std::wstring& group,
                                               const std::wstring& item) = 0;
    // The device selected in the model; empty when none is. Never throws.
    virtual std::shared_ptr<IPluginDevice> selectedDevice() { return nullptr; }
    // The device's live view; empty when it has no live view. Any thread (the frame thread too).
    virtual std::shared_ptr<ILiveViewMapping> viewMapping(const vyn::DeviceInfo& device) { return nullptr; }
    // The histogram of the device's current frame; empty without the histogram plug-in. Any thread.
    virtual std::shared_ptr<IHistogramData> histogramData(const vyn::DeviceInfo& device) { return nullptr; }

    // What the capture plug-ins ask of the main window and the model. Without them (a context of a test that
    // offers nothing) no device has a live view, questions count as yes and nothing is saved.
    // GUI thread. The rotation and flips with which the device's live view shows it; false without a live view.
    virtual bool liveViewTransform(const vyn::DeviceInfo& /*device*/, FlipState& /*transform*/) { return false; }
    // Any thread. Every plug-in draws its overlay for the device into the image (render with a null view).
    virtual void renderOverlays(const vyn::DeviceInfo& /*device*/, const kelpix::image_descriptor& /*image*/) {}
    // GUI thread. A modal yes/no question; true for Yes, and without a main window.
    virtual bool askYesNo(const std::wstring& /*title*/, const std::wstring& /*text*/) { return true; }
    // GUI thread. A modal message box; nothing without a main window.
    virtual void showMessage(const std::wstring& /*title*/, const std::wstring& /*text*/) {}
    // GUI thread. A short message over the device's live view; nothing without one.
    virtual void showToast(const vyn::DeviceInfo& /*device*/, const std::wstring& /*text*/) {}
    // GUI thread. A line in the main window's status bar in place of the one before; nothing without a main window.
    virtual void showStatusMessage(const std::wstring& /*text*/) {}
    // GUI thread, from deviceClosed. What a plug-in did for a device as it closed (a recording it finished): told
    // with the device's loss when it was lost, otherwise in the status bar; nothing without a main window.
    virtual void tellOnClose(const vyn::DeviceInfo& /*device*/, const std::wstring& /*text*/) {}
    // Any thread. Turns and mirrors the image, draws the overlays into it and queues it for the save worker;
    // false when it was not queued. Without written the host tells the user of a refusal or a failed write
    // itself. With it, written is called once instead: on the save worker's thread with an empty text when the
    // file was written or the reason it was not, or on the caller's thread before false is returned.
    virtual bool saveImage(const kelpix::image_descriptor& /*image*/, const FlipState& /*transform*/,
                           const vyn::DeviceInfo& /*device*/, const std::wstring& /*file*/, int /*quality*/,
                           const std::function<void(const std::wstring& error)>& written)
    {
        if (written) {
            written(L"Images cannot be saved here.");
        }
        return false;
    }

    // The user's answers and the desktop. GUI thread. Without them every dialog counts as cancelled, leaving its
    // arguments as they were, and nothing is opened.
    using FileFilters = std::vector<std::pair<std::wstring, std::wstring>>; // display name, extension with dot
    // A file to open or to save under, shown in folder; true once chosen, with file and folder set.
    virtual bool showOpenFileDialog(const std::wstring& /*caption*/, const std::wstring& /*allFilesTitle*/,
                                    const FileFilters& /*filters*/, std::wstring& /*file*/, std::wstring& /*folder*/)
    {
        return false;
    }
    virtual bool showSaveFileDialog(const std::wstring& /*caption*/, const std::wstring& /*allFilesTitle*/,
                                    const FileFilters& /*filters*/, std::wstring& /*file*/, std::wstring& /*folder*/)
    {
        return false;
    }
    // A folder, starting in startFolder; true once chosen.
    virtual bool showDirectoryDialog(const std::wstring& /*startFolder*/, std::wstring& /*chosenFolder*/)
    {
        return false;
    }
    // A text; true only when confirmed with a non-empty text, which then replaces value.
    virtual bool askText(const std::wstring& /*title*/, const std::wstring& /*label*/, std::wstring& /*value*/)
    {
        return false;
    }
    // Hands the file to the desktop's default application; false when none could be started for it.
    virtual bool openFile(const std::wstring& /*path*/) { return false; }
    // Closes the main window as the user would and starts the program again; nothing without a main window.
    virtual void restartProgram() {}
    // Where the keyboard is: a text field takes the keys (false without a host), the live view has them (true
    // without a host, which has nothing else to type into).
    virtual bool isTextInputFocused() { return false; }
    virtual bool isLiveViewFocused() { return true; }
};

} // namespace app::Plugin
