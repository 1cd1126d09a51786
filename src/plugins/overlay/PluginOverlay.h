#pragma once
#include "plugins/overlay/OverlayWorkspace.h"

#include "helper/ParameterContainer.h"
#include "plugin_framework/PluginBase.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace app {

class IMenuButton;
class IPropertyView;
class IPropertyViewListParameter;
class IPropertyViewSwitchParamater;
class IPropertyViewPushParamater;
class LuaScript;

// The "overlay" plug-in: Lua scripts drawn over each device's live view and into its saved and recorded
// frames, one script manager per device, the overlay panel and its script commands, and the overlay files.
// renderMutex guards the refresh of a workspace's application side and the panel's script calls; it is never
// held while a render runs the scripts, so a slow script never stalls the GUI thread behind a frame thread.
// Lock order: renderMutex, then the workspace map's lock, then a script manager's lock.
class PluginOverlay : public Plugin::PluginBase, public helper::ParameterContainer {
public:
    explicit PluginOverlay(Plugin::PluginContext* context);
    ~PluginOverlay() override;

    void updateUI() override;
    void onLoad() override;
    void onUnload() override;
    void mouseMove(ILiveView* view, orvix::MouseState state) override;
    void mouseDown(ILiveView* view, orvix::MouseState state) override;
    void mouseUp(ILiveView* view, orvix::MouseState state) override;
    void mouseClick(ILiveView* view, orvix::MouseState state) override;
    void render(ILiveView* view, vyn::DeviceInfo device, orvix::Graphics& graphics) override;
    void viewTransformChanged(const vyn::DeviceInfo& device, bool horizontalFlip, bool verticalFlip, float zoom,
                              float rotation) override;
    void deviceOpened(const vyn::DeviceInfo& device) override;
    void deviceClosed(const vyn::DeviceInfo& device) override;
    void rebindWorkspace(const vyn::DeviceInfo& device) override;
    void deviceSelected(const vyn::DeviceInfo& device) override;
    std::string serialize(const vyn::DeviceInfo& device) override;
    void deserialize(const vyn::DeviceInfo& device, std::string text) override;

    // A name the user typed for a script file: no folder, no "..", no absolute path, no control characters.
    static bool isSafeScriptName(const std::wstring& name);

    ScriptManager* deviceScriptManager(const vyn::DeviceInfo& device);
    // What the device's scripts see of the application.
    ScriptImpl::ScriptAppInterface* deviceAppInterface(const vyn::DeviceInfo& device);
    void updateScriptContext();
    void loadOverlayForDevice(ScriptManager* manager, const vyn::DeviceInfo& device);
    void saveOverlay(ScriptManager* manager, const vyn::DeviceInfo& device);
    void deserializeScript(const std::string& name);
    void serializeScript(const std::string& name);

    // The panel (GUI thread).
    std::shared_ptr<OverlayWorkspace> currentWorkspace();
    ScriptManager* currentScriptManager();
    std::vector<std::wstring> scriptNames();
    void setScriptEnabled(const std::wstring& name, bool enabled);
    void initializeScript(const std::wstring& name);
    void showPanel();
    void updateOverlyaView();
    void setSelectedScriptEnabled(bool enabled);
    void onOverlaySelected(const std::wstring& name);
    void onScriptReloaded(const std::wstring& name);
    IPropertyView* panelView() const { return panel; }

    // The script commands of the panel.
    void newScript();
    void editScript();
    void importScript();

    // A file of the user data folder.
    std::wstring userDataPath(const std::wstring& fileName) const;
    std::wstring settingsPath() const { return userDataPath(L"overlay-settings.json"); }

private:
    std::shared_ptr<OverlayWorkspace> workspaceOf(const vyn::DeviceInfo& device);
    std::shared_ptr<OverlayWorkspace> workspaceOf(ILiveView* view);
    void refreshContext(OverlayWorkspace& workspace, const vyn::DeviceInfo& device);
    void showErrors(ILiveView* view, OverlayWorkspace& workspace, orvix::Graphics& graphics);
    // The script's parameters for the panel: copies whose edits reach the script under its manager's lock.
    void listParameters(ScriptManager& manager, const std::wstring& name);
    bool askYesNo(const std::wstring& title, const std::wstring& text);
    void offerRestart();

    bool updating = false;
    bool loaded_ = false;
    std::mutex renderMutex;
    IPropertyView* panel = nullptr;
    std::shared_ptr<IPropertyViewListParameter> overlayList;
    std::shared_ptr<IPropertyViewSwitchParamater> enabledSwitch;
    std::shared_ptr<IPropertyViewPushParamater> editScriptButton;
    std::shared_ptr<IPropertyViewPushParamater> newScriptButton;
    std::shared_ptr<IPropertyViewPushParamater> importScriptButton;
    IMenuButton* menuButton = nullptr;
    std::shared_ptr<helper::ParameterContainer> panelParameters;
    // Tells posted work whether this plug-in still exists.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace app
