#include "app/HostPluginContext.h"

#include "app/MainModel.h"
#include "app/MainViewController.h"
#include "qtview/interfaces/IMainView.h"

namespace app::Plugin {
namespace {

std::unique_ptr<PluginContext>& slot()
{
    static std::unique_ptr<PluginContext> context;
    return context;
}

} // namespace

void setPluginContext(std::unique_ptr<PluginContext> context)
{
    slot() = std::move(context);
}

PluginContext* currentPluginContext()
{
    return slot().get();
}

std::vector<std::shared_ptr<IDeviceController>> HostPluginContext::openDevices()
{
    return controller->getModel()->getDevices();
}

IPropertyView* HostPluginContext::addDockView(const std::wstring& title)
{
    return controller->getView()->showGenericPropertyView(title);
}

void HostPluginContext::removeMenuButton(const std::wstring& tab, const std::wstring& group, const std::wstring& item)
{
    controller->getView()->removeRibbonButton(tab, group, item);
}

IMenuButton* HostPluginContext::addMenuButton(const std::wstring& tab, const std::wstring& group,
                                              const std::wstring& item)
{
    return controller->getView()->addRibbonButton(tab, group, item);
}

IMenuButton* HostPluginContext::addTitleBarButton(const std::wstring& text, const std::wstring& icon)
{
    return controller->getView()->addMenuItem(text, icon);
}

IMenuListButton* HostPluginContext::addMenuListButton(const std::wstring& tab, const std::wstring& group,
                                                      const std::wstring& item)
{
    return controller->getView()->addRibbonListButton(tab, group, item);
}

std::shared_ptr<IDeviceController> HostPluginContext::selectedDevice()
{
    return controller->getModel()->selectedDevice();
}

std::shared_ptr<LiveViewController> HostPluginContext::liveViewController(const vyn::DeviceInfo& device)
{
    return controller->getLiveViewController(device);
}

std::shared_ptr<IMainView> HostPluginContext::mainView()
{
    return controller->getView();
}

} // namespace app::Plugin
