#pragma once
#include "script/IAppInterface.h"

#include "orvix_gui/MouseState.h"

#include <memory>
#include <mutex>

namespace orvix {
class input_manager;
}

namespace app {
class IDeviceController;
class LiveViewController;
} // namespace app

namespace ScriptImpl {

// One device's application side of its scripts. The plug-in refreshes it before every render and on pointer
// events; script functions read it during callbacks, possibly on a saving or recording thread at the same time,
// so every member is behind one mutex. Controllers are held weakly: a script never reaches a controller whose
// device or view has gone.
class ScriptAppInterface : public LuaContext::IAppInterface {
public:
    ScriptAppInterface();

    void setContext(const std::shared_ptr<app::LiveViewController>& liveView,
                    const std::shared_ptr<app::IDeviceController>& device, std::vector<float> red,
                    std::vector<float> green, std::vector<float> blue, std::vector<float> gray);
    void setMouseState(const orvix::MouseState& state);

    std::vector<float> histogramRed() override;
    std::vector<float> histogramGreen() override;
    std::vector<float> histogramBlue() override;
    std::vector<float> histogramGray() override;
    float liveViewZoomFactor() override;
    int liveViewAngle() override;
    bool liveViewVFlip() override;
    bool liveViewHFlip() override;
    orvix::Vec2<float> windowPointFromDataPoint(orvix::Vec2<float> point) override;
    orvix::Vec2<float> dataPointFromWindowPoint(orvix::Vec2<float> point) override;
    orvix::Vec2<int> mousePosition() override;
    bool mouseButtonState(int button) override;
    bool keyDown(unsigned key) override;
    std::wstring deviceName() override;
    std::wstring deviceSerial() override;
    std::wstring deviceVideoformat() override;
    orvix::Vec2<int> deviceVideoformatSize() override;
    void drawLiveImage(orvix::Graphics* graphics, float x, float y, float sx, float sy, float angle) override;

private:
    std::shared_ptr<app::LiveViewController> liveView();
    std::shared_ptr<app::IDeviceController> device();

    std::mutex mutex_;
    std::weak_ptr<app::LiveViewController> liveView_;
    std::weak_ptr<app::IDeviceController> device_;
    std::weak_ptr<orvix::input_manager> input_;
    std::vector<float> red_, green_, blue_, gray_;
    // Before the first pointer event: at (0, 0) with no button pressed.
    orvix::MouseState mouse_{0, 0, 0.0f, 1, 1, 1, -1};
};

} // namespace ScriptImpl
