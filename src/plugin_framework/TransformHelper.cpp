#include "plugin_framework/TransformHelper.h"

#include "liveview/LiveViewController.h"
#include "plugin_framework/IDeviceController.h"
#include "plugin_framework/PluginContext.h"

#include <stdexcept>

namespace app::Plugin {

TransformHelper::TransformHelper(const std::shared_ptr<LiveViewController>& controller) : controller_(controller)
{
    if (!controller) {
        throw std::runtime_error("TransformHelper: Needs LiveViewController...");
    }
}

std::shared_ptr<LiveViewController> TransformHelper::liveViewController()
{
    auto controller = controller_.lock();
    if (!controller && refresher) {
        refresher(controller);
        controller_ = controller;
    }
    return controller;
}

orvix::Vec2<float> TransformHelper::viewToImage(orvix::Vec2<float> point)
{
    const auto controller = liveViewController();
    return controller ? controller->viewToImage(point) : orvix::Vec2<float>{0, 0};
}

orvix::Vec2<float> TransformHelper::imageToView(orvix::Vec2<float> point)
{
    const auto controller = liveViewController();
    return controller ? controller->imageToView(point) : orvix::Vec2<float>{0, 0};
}

namespace {

std::shared_ptr<LiveViewController> selectedController(PluginContext* context)
{
    if (!context) {
        return nullptr;
    }
    const auto device = context->selectedDevice();
    return device ? context->liveViewController(device->deviceInfo()) : nullptr;
}

} // namespace

std::unique_ptr<TransformHelper> createTransformHelper(PluginContext* context)
{
    const auto controller = selectedController(context);
    return controller ? std::make_unique<TransformHelper>(controller) : nullptr;
}

orvix::Vec2<float> mapToImage(PluginContext* context, orvix::Vec2<float> viewPoint)
{
    const auto controller = selectedController(context);
    return controller ? controller->viewToImage(viewPoint) : orvix::Vec2<float>{0, 0};
}

orvix::Vec2<float> mapToView(PluginContext* context, orvix::Vec2<float> imagePoint)
{
    const auto controller = selectedController(context);
    return controller ? controller->imageToView(imagePoint) : orvix::Vec2<float>{0, 0};
}

} // namespace app::Plugin
