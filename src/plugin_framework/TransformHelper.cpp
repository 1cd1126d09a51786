/*
 * Converts points between view and image by passing them to the live view's own mapping. A
 * TransformHelper stays with the view it was given until that view is gone, while mapToImage and
 * mapToView look up the selected device's view on each call and so follow the selection. The
 * fallback (0, 0) is also a valid point; viewMapping() tells the two apart.
 */
#include "plugin_framework/TransformHelper.h"

#include "liveview/ILiveViewMapping.h"
#include "plugin_framework/IPluginDevice.h"
#include "plugin_framework/PluginContext.h"

#include <stdexcept>

namespace app::Plugin {

TransformHelper::TransformHelper(const std::shared_ptr<ILiveViewMapping>& view) : view_(view)
{
    // Checked here because a weak pointer made from an empty one looks the same later as a view
    // that has closed.
    if (!view) {
        throw std::runtime_error("TransformHelper: Needs LiveViewController...");
    }
}

std::shared_ptr<ILiveViewMapping> TransformHelper::viewMapping()
{
    auto view = view_.lock();
    if (!view && refresher) {
        // The refresher fills in the empty pointer it is given. If it leaves it empty, the next
        // call asks again.
        refresher(view);
        view_ = view;
    }
    return view;
}

orvix::Vec2<float> TransformHelper::viewToImage(orvix::Vec2<float> point)
{
    // The local shared pointer keeps the view alive from the test to the end of the call.
    const auto view = viewMapping();
    return view ? view->viewToImage(point) : orvix::Vec2<float>{0, 0};
}

orvix::Vec2<float> TransformHelper::imageToView(orvix::Vec2<float> point)
{
    const auto view = viewMapping();
    return view ? view->imageToView(point) : orvix::Vec2<float>{0, 0};
}

namespace {

std::shared_ptr<ILiveViewMapping> selectedView(PluginContext* context)
{
    if (!context) {
        return nullptr;
    }
    const auto device = context->selectedDevice();
    return device ? context->viewMapping(device->deviceInfo()) : nullptr;
}

} // namespace

std::unique_ptr<TransformHelper> createTransformHelper(PluginContext* context)
{
    const auto view = selectedView(context);
    // The helper comes without a refresher; the caller sets one if it has to outlast this view.
    return view ? std::make_unique<TransformHelper>(view) : nullptr;
}

orvix::Vec2<float> mapToImage(PluginContext* context, orvix::Vec2<float> viewPoint)
{
    const auto view = selectedView(context);
    return view ? view->viewToImage(viewPoint) : orvix::Vec2<float>{0, 0};
}

orvix::Vec2<float> mapToView(PluginContext* context, orvix::Vec2<float> imagePoint)
{
    const auto view = selectedView(context);
    return view ? view->imageToView(imagePoint) : orvix::Vec2<float>{0, 0};
}

} // namespace app::Plugin
