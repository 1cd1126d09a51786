#pragma once
#include "view_interfaces/IViewBase.h"

#include "orvix/Vec2.h"

#include <string>

namespace app {

// The dialog that lets the user choose pixel format, resolution and frame rate after a failed live start. The
// controller sets the three providers, then calls setDevice.
class IVideoformatFramerateDialog : public IViewBase {
public:
    // Sets the title from the device and fills the three lists from the providers.
    virtual void setDevice(std::string modelName, std::string serialNumber) = 0;
    virtual std::string pixelFormat() = 0;
    virtual orvix::Vec2<int> resolution() = 0;
    virtual double frameRate() = 0;

    std::function<std::vector<std::string>()> pixelFormatsProvider;
    std::function<std::vector<orvix::Vec2<int>>(std::string)> resolutionsProvider;
    std::function<std::vector<double>()> frameRatesProvider;

    std::vector<std::function<void(IViewBase*, std::string)>> pixelformatChanged;
    std::vector<std::function<void(IViewBase*, orvix::Vec2<int>)>> resolutionChanged;
    std::vector<std::function<void(IViewBase*, float)>> framerateChanged;
    // Exactly once per dialog: true for OK, false for Cancel, Esc or the close button.
    std::vector<std::function<void(IViewBase*, bool)>> dialogFinished;
};

} // namespace app
