#pragma once
#include "app/PluginContext.h"

namespace app::Plugin {

// The program's plug-in context: every operation asks the main controller for the main window or the model
// and forwards its arguments unchanged.
class HostPluginContext : public PluginContext {
public:
    explicit HostPluginContext(MainViewController* controller) : PluginContext(controller) {}

    std::vector<std::shared_ptr<IDeviceController>> openDevices() override;
    IPropertyView* addDockView(const std::wstring& title) override;
    void removeMenuButton(const std::wstring& tab, const std::wstring& group, const std::wstring& item) override;
    IMenuButton* addMenuButton(const std::wstring& tab, const std::wstring& group, const std::wstring& item) override;
    IMenuButton* addTitleBarButton(const std::wstring& text, const std::wstring& icon) override;
    IMenuListButton* addMenuListButton(const std::wstring& tab, const std::wstring& group,
                                       const std::wstring& item) override;
    std::shared_ptr<IDeviceController> selectedDevice() override;
    std::shared_ptr<LiveViewController> liveViewController(const vyn::DeviceInfo& device) override;
    std::shared_ptr<IMainView> mainView() override;
};

// The program-wide slot: a new context replaces (and deletes) the one before; the last one lives until exit.
void setPluginContext(std::unique_ptr<PluginContext> context);
PluginContext* currentPluginContext();

} // namespace app::Plugin
