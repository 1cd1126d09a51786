#pragma once
#include "script/IAppInterface.h"

#include "liveview/ILiveViewMapping.h"
#include "orvix_gui/MouseState.h"

#include <bitset>
#include <memory>
#include <mutex>
#include <optional>

namespace app {
class IPluginDevice;
class IHistogramData;
} // namespace app

namespace ScriptImpl {

// One device's application side of its scripts. The plug-in refreshes it before every render and on pointer
// events; script functions read it during callbacks, possibly on a saving or recording thread at the same time,
// so every member is behind one mutex. Controllers and the histogram are held weakly: a script never reaches a
// controller whose device or view has gone. The histogram is read only when a script asks for a channel, so a
// device whose scripts never ask has no histogram computed for them. The view's geometry and keys belong to the GUI
// thread: the plug-in copies them here while on it, and the view queries answer from that copy only.
class ScriptAppInterface : public LuaContext::IAppInterface {
public:
    struct ViewState {
        float zoom = 1.0f;
        float rotation = 0.0f;
        bool flipH = false;
        bool flipV = false;
        app::ViewMapping mapping;
        std::bitset<512> keys;
    };
    // GUI thread: reads the live view's geometry and keys.
    static ViewState viewStateOf(app::ILiveViewMapping& liveView);

    ScriptAppInterface();

    void setContext(const std::shared_ptr<app::ILiveViewMapping>& liveView,
                    const std::shared_ptr<app::IPluginDevice>& device,
                    const std::shared_ptr<app::IHistogramData>& histogram);
    void setMouseState(const orvix::MouseState& state);
    void setViewState(const ViewState& state);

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
    std::shared_ptr<app::ILiveViewMapping> liveView();
    std::shared_ptr<app::IPluginDevice> device();
    std::optional<ViewState> viewState();
    // 256 bins; zeros without a histogram.
    std::vector<float> histogramChannel(std::vector<float> (app::IHistogramData::*read)());

    std::mutex mutex_;
    std::weak_ptr<app::ILiveViewMapping> liveView_;
    std::weak_ptr<app::IPluginDevice> device_;
    // Unset until the GUI first paints the view, and again once the view has gone: an unzoomed, unturned view.
    std::optional<ViewState> view_;
    std::weak_ptr<app::IHistogramData> histogram_;
    // Before the first pointer event: at (0, 0) with no button pressed.
    orvix::MouseState mouse_{0, 0, 0.0f, 1, 1, 1, -1};
};

} // namespace ScriptImpl
