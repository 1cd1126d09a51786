#pragma once
#include "plugin_framework/PluginContext.h"

namespace app {
class MainViewController;
}

namespace app::Plugin {

// The program's plug-in context: every operation asks the main controller for the main window or the model, or
// the application context for a dialog, and forwards its arguments unchanged.
class HostPluginContext : public PluginContext {
public:
    explicit HostPluginContext(MainViewController* controller) : controller(controller) {}

    // The model's devices, each its own plug-in handle.
    std::vector<std::shared_ptr<IPluginDevice>> openDevices() override;
    IPropertyView* addDockView(const std::wstring& title) override;
    void removeMenuButton(const std::wstring& tab, const std::wstring& group, const std::wstring& item) override;
    IMenuButton* addMenuButton(const std::wstring& tab, const std::wstring& group, const std::wstring& item) override;
    IMenuButton* addTitleBarButton(const std::wstring& text, const std::wstring& icon) override;
    IMenuListButton* addMenuListButton(const std::wstring& tab, const std::wstring& group,
                                       const std::wstring& item) override;
    std::shared_ptr<IPluginDevice> selectedDevice() override;
    std::shared_ptr<ILiveViewMapping> viewMapping(const vyn::DeviceInfo& device) override;
    bool liveViewTransform(const vyn::DeviceInfo& device, FlipState& transform) override;
    void renderOverlays(const vyn::DeviceInfo& device, const kelpix::image_descriptor& image) override;
    bool askYesNo(const std::wstring& title, const std::wstring& text) override;
    void showMessage(const std::wstring& title, const std::wstring& text) override;
    void showToast(const vyn::DeviceInfo& device, const std::wstring& text) override;
    void tellOnClose(const vyn::DeviceInfo& device, const std::wstring& text) override;
    void showStatusMessage(const std::wstring& text) override;
    bool saveImage(const kelpix::image_descriptor& image, const FlipState& transform, const vyn::DeviceInfo& device,
                   const std::wstring& file, int quality,
                   const std::function<void(const std::wstring& error)>& written) override;
    std::shared_ptr<IHistogramData> histogramData(const vyn::DeviceInfo& device) override;
    // The dialogs and the desktop are the application context's; a process without one cancels them.
    bool showOpenFileDialog(const std::wstring& caption, const std::wstring& allFilesTitle, const FileFilters& filters,
                            std::wstring& file, std::wstring& folder) override;
    bool showSaveFileDialog(const std::wstring& caption, const std::wstring& allFilesTitle, const FileFilters& filters,
                            std::wstring& file, std::wstring& folder) override;
    bool showDirectoryDialog(const std::wstring& startFolder, std::wstring& chosenFolder) override;
    bool askText(const std::wstring& title, const std::wstring& label, std::wstring& value) override;
    bool openFile(const std::wstring& path) override;
    void restartProgram() override;
    bool isTextInputFocused() override;
    bool isLiveViewFocused() override;

    MainViewController* mainController() const { return controller; }

private:
    // Not owned: the main controller that made this context.
    MainViewController* controller;
};

// The program-wide slot: a new context replaces (and deletes) the one before; the last one lives until exit.
void setPluginContext(std::unique_ptr<PluginContext> context);
PluginContext* currentPluginContext();

} // namespace app::Plugin
