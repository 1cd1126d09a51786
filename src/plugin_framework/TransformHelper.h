#pragma once
#include "orvix/Vec2.h"

#include <functional>
#include <memory>

namespace app {
class ILiveViewMapping;
}

namespace app::Plugin {

class PluginContext;

// Maps points between a live view and the image it shows (the image as displayed: turned and flipped). Holds
// the live view weakly: when it is gone (the view was closed and opened again), the refresher, when set, fetches
// the current one.
class TransformHelper {
public:
    // Throws std::runtime_error without a live view.
    explicit TransformHelper(const std::shared_ptr<ILiveViewMapping>& view);

    // The live view, refreshed when the held one is gone; empty when there is none.
    std::shared_ptr<ILiveViewMapping> viewMapping();
    // The name plug-ins written against the earlier helper call.
    std::shared_ptr<ILiveViewMapping> liveViewController() { return viewMapping(); }
    // (0, 0) without a live view.
    orvix::Vec2<float> viewToImage(orvix::Vec2<float> point);
    orvix::Vec2<float> imageToView(orvix::Vec2<float> point);

    std::function<void(std::shared_ptr<ILiveViewMapping>&)> refresher;

private:
    std::weak_ptr<ILiveViewMapping> view_;
};

// A helper over the live view of the device selected in the model; empty when no device is selected or it has
// no live view.
std::unique_ptr<TransformHelper> createTransformHelper(PluginContext* context);

// The same mapping for the selected device's live view, without keeping a helper; (0, 0) when no device is
// selected or it has no live view.
orvix::Vec2<float> mapToImage(PluginContext* context, orvix::Vec2<float> viewPoint);
orvix::Vec2<float> mapToView(PluginContext* context, orvix::Vec2<float> imagePoint);

} // namespace app::Plugin
