#include "app/HostPluginContext.h"

#include "app/MainModel.h"
#include "app/MainViewController.h"
#include "app/PluginHost.h"
#include "liveview/LiveViewController.h"
#include "plugins/histogram/Histogram.h"
#include "view_interfaces/IMainView.h"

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
    if (slot()) {
        PluginHost::removeWithContext(slot().get());
    }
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

bool HostPluginContext::liveViewTransform(const vyn::DeviceInfo& device, FlipState& transform)
{
    const auto live = controller->getLiveViewController(device);
    if (!live) {
        return false;
    }
    transform.rotation = live->rotation();
    transform.horizontal_flip = live->isFlipHorizontal();
    transform.vertical_flip = live->isFlipVertical();
    return true;
}

void HostPluginContext::renderOverlays(const vyn::DeviceInfo& device, const kelpix::image_descriptor& image)
{
    controller->getModel()->renderOverlays(device, image);
}

bool HostPluginContext::askYesNo(const std::wstring& title, const std::wstring& text)
{
    const auto view = controller->getView();
    return !view || view->showMessageBoxYesNo(title, text);
}

void HostPluginContext::showMessage(const std::wstring& title, const std::wstring& text)
{
    if (const auto view = controller->getView()) {
        view->showMessageBox(title, text, nullptr, nullptr);
    }
}

void HostPluginContext::showToast(const vyn::DeviceInfo& device, const std::wstring& text)
{
    if (const auto live = controller->getLiveViewController(device)) {
        live->addToastMessage(text);
    }
}

void HostPluginContext::tellOnClose(const vyn::DeviceInfo& device, const std::wstring& text)
{
    controller->tellOnClose(device, text);
}

bool HostPluginContext::saveImage(const kelpix::image_descriptor& image, const FlipState& transform,
                                  const vyn::DeviceInfo& device, const std::wstring& file, int quality,
                                  const std::function<void(const std::wstring& error)>& written)
{
    return controller->getModel()->saveImage(image, transform, device, file, quality, written);
}

std::shared_ptr<ILiveViewMapping> HostPluginContext::viewMapping(const vyn::DeviceInfo& device)
{
    return controller->getLiveViewController(device);
}

std::shared_ptr<IMainView> HostPluginContext::mainView()
{
    return controller->getView();
}

std::shared_ptr<IHistogramData> HostPluginContext::histogramData(const vyn::DeviceInfo& device)
{
    const auto model = controller->getModel();
    return model ? model->getHistogramWorkspace(device) : nullptr;
}

} // namespace app::Plugin
