#pragma once
#include "plugin_framework/PluginContext.h"

namespace app {
class MainViewController;
}

namespace app::Plugin {

// The program's plug-in context: every operation asks the main controller for the main window or the model
// and forwards its arguments unchanged.
class HostPluginContext : public PluginContext {
public:
    explicit HostPluginContext(MainViewController* controller) : controller(controller) {}

    std::vector<std::shared_ptr<IDeviceController>> openDevices() override;
    IPropertyView* addDockView(const std::wstring& title) override;
    void removeMenuButton(const std::wstring& tab, const std::wstring& group, const std::wstring& item) override;
    IMenuButton* addMenuButton(const std::wstring& tab, const std::wstring& group, const std::wstring& item) override;
    IMenuButton* addTitleBarButton(const std::wstring& text, const std::wstring& icon) override;
    IMenuListButton* addMenuListButton(const std::wstring& tab, const std::wstring& group,
                                       const std::wstring& item) override;
    std::shared_ptr<IDeviceController> selectedDevice() override;
    std::shared_ptr<ILiveViewMapping> viewMapping(const vyn::DeviceInfo& device) override;
    bool liveViewTransform(const vyn::DeviceInfo& device, FlipState& transform) override;
    void renderOverlays(const vyn::DeviceInfo& device, const kelpix::image_descriptor& image) override;
    bool askYesNo(const std::wstring& title, const std::wstring& text) override;
    void showMessage(const std::wstring& title, const std::wstring& text) override;
    void showToast(const vyn::DeviceInfo& device, const std::wstring& text) override;
    void tellOnClose(const vyn::DeviceInfo& device, const std::wstring& text) override;
    bool saveImage(const kelpix::image_descriptor& image, const FlipState& transform, const vyn::DeviceInfo& device,
                   const std::wstring& file, int quality,
                   const std::function<void(const std::wstring& error)>& written) override;
    std::shared_ptr<IMainView> mainView() override;
    std::shared_ptr<IHistogramData> histogramData(const vyn::DeviceInfo& device) override;

    MainViewController* mainController() const { return controller; }

private:
    // Not owned: the main controller that made this context.
    MainViewController* controller;
};

// The program-wide slot: a new context replaces (and deletes) the one before; the last one lives until exit.
void setPluginContext(std::unique_ptr<PluginContext> context);
PluginContext* currentPluginContext();

} // namespace app::Plugin
