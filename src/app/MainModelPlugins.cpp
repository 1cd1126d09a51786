// The plug-in host of the application model.
#include "app/MainModel.h"

#include "app/PluginCatalog.h"
#include "app/PluginStates.h"
#include "application/ApplicationInfo.h"

namespace app {

void MainModel::createPlugins(Plugin::PluginContext* context)
{
    createPlugins(context, application::get_application_info());
}

void MainModel::createPlugins(Plugin::PluginContext* context, const application::application_info& info)
{
    PluginCatalog::createPlugins(context, info);
}

void MainModel::registerPlugin(std::shared_ptr<Plugin::PluginBase> plugin)
{
    PluginHost::registerPlugin(std::move(plugin));
}

std::vector<std::shared_ptr<Plugin::PluginBase>> MainModel::getPlugins()
{
    return *PluginHost::snapshot();
}

void MainModel::processPluginTimeouts()
{
    for (const auto& plugin : *PluginHost::snapshot()) {
        plugin->processTimeouts();
    }
}

std::string MainModel::savePluginStates(const vyn::DeviceInfo& device)
{
    return PluginStates::save(device);
}

void MainModel::loadPluginStates(const vyn::DeviceInfo& device, std::string text)
{
    PluginStates::load(device, text);
}

void MainModel::dispatchUpdateUI()
{
    PluginHost::dispatch("dispatchUpdateUI", [](Plugin::PluginBase& p) { p.updateUI(); });
}

void MainModel::dispatchOnLoad()
{
    PluginHost::dispatch("dispatchOnLoad", [](Plugin::PluginBase& p) { p.onLoad(); });
}

void MainModel::dispatchOnUnload()
{
    PluginHost::dispatch("dispatchOnUnload", [](Plugin::PluginBase& p) { p.onUnload(); });
    PluginHost::clear();
}

void MainModel::dispatchMouseEnter(ILiveView* view, orvix::MouseState state)
{
    PluginHost::dispatch("dispatchMouseEnter", [&](Plugin::PluginBase& p) { p.mouseEnter(view, state); });
}

void MainModel::dispatchMouseLeave(ILiveView* view, orvix::MouseState state)
{
    PluginHost::dispatch("dispatchMouseLeave", [&](Plugin::PluginBase& p) { p.mouseLeave(view, state); });
}

void MainModel::dispatchMouseMove(ILiveView* view, orvix::MouseState state)
{
    PluginHost::dispatch("dispatchMouseMove", [&](Plugin::PluginBase& p) { p.mouseMove(view, state); });
}

void MainModel::dispatchMouseDown(ILiveView* view, orvix::MouseState state)
{
    PluginHost::dispatch("dispatchMouseDown", [&](Plugin::PluginBase& p) { p.mouseDown(view, state); });
}

void MainModel::dispatchMouseUp(ILiveView* view, orvix::MouseState state)
{
    PluginHost::dispatch("dispatchMouseUp", [&](Plugin::PluginBase& p) { p.mouseUp(view, state); });
}

void MainModel::dispatchMouseClick(ILiveView* view, orvix::MouseState state)
{
    PluginHost::dispatch("dispatchMouseClick", [&](Plugin::PluginBase& p) { p.mouseClick(view, state); });
}

void MainModel::dispatchMouseDoubleClick(ILiveView* view, orvix::MouseState state)
{
    PluginHost::dispatch("dispatchMouseDoubleClick", [&](Plugin::PluginBase& p) { p.mouseDoubleClick(view, state); });
}

void MainModel::dispatchRender(ILiveView* view, vyn::DeviceInfo device, orvix::Graphics& graphics)
{
    PluginHost::dispatch("dispatchRender", [&](Plugin::PluginBase& p) { p.render(view, device, graphics); });
}

void MainModel::dispatchViewTransformChanged(const vyn::DeviceInfo& device, bool horizontalFlip, bool verticalFlip,
                                             float zoom, float rotation)
{
    PluginHost::dispatch("dispatchViewTransformChanged", [&](Plugin::PluginBase& p) {
        p.viewTransformChanged(device, horizontalFlip, verticalFlip, zoom, rotation);
    });
}

void MainModel::dispatchKeyHit(ILiveView* view)
{
    PluginHost::dispatch("dispatchKeyHit", [&](Plugin::PluginBase& p) { p.keyHit(view); });
}

void MainModel::dispatchKeyDown(ILiveView* view)
{
    PluginHost::dispatch("dispatchKeyDown", [&](Plugin::PluginBase& p) { p.keyDown(view); });
}

void MainModel::dispatchKeyUp(ILiveView* view)
{
    PluginHost::dispatch("dispatchKeyUp", [&](Plugin::PluginBase& p) { p.keyUp(view); });
}

void MainModel::dispatchDeviceOpened(const vyn::DeviceInfo& device)
{
    PluginHost::dispatch("dispatchDeviceOpened", [&](Plugin::PluginBase& p) { p.deviceOpened(device); });
}

void MainModel::dispatchDeviceClosed(const vyn::DeviceInfo& device)
{
    PluginHost::dispatch("dispatchDeviceClosed", [&](Plugin::PluginBase& p) { p.deviceClosed(device); });
}

void MainModel::dispatchRebindWorkspace(const vyn::DeviceInfo& device)
{
    PluginHost::dispatch("dispatchRebindWorkspace", [&](Plugin::PluginBase& p) { p.rebindWorkspace(device); });
}

void MainModel::dispatchFrameReceived(const vyn::DeviceInfo& device, const kelpix::image_descriptor& frame)
{
    PluginHost::dispatch("dispatchFrameReceived", [&](Plugin::PluginBase& p) { p.frameReceived(device, frame); });
}

void MainModel::dispatchDeviceSelected(const vyn::DeviceInfo& device)
{
    PluginHost::dispatch("dispatchDeviceSelected", [&](Plugin::PluginBase& p) { p.deviceSelected(device); });
}

void MainModel::dispatchVideoFormatChanged(const vyn::DeviceInfo& device)
{
    PluginHost::dispatch("dispatchVideoFormatChanged", [&](Plugin::PluginBase& p) { p.videoFormatChanged(device); });
}

void MainModel::dispatchDevicePropertiesChanged(const vyn::DeviceInfo& device)
{
    PluginHost::dispatch("dispatchDevicePropertiesChanged",
                         [&](Plugin::PluginBase& p) { p.devicePropertiesChanged(device); });
}

void MainModel::dispatchInvalidate()
{
    PluginHost::dispatch("dispatchInvalidate", [](Plugin::PluginBase& p) { p.invalidate(); });
}

} // namespace app
