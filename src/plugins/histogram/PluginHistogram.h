#pragma once
#include "plugin_framework/PluginBase.h"
#include "plugins/histogram/Histogram.h"

#include "view_interfaces/IViewBase.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace app {

class IMenuButton;
class IPropertyView;
class IPropertyViewSwitchParamater;
class IPropertyViewListParameter;
class ICanvasDisplay;

// Shows the selected device's histogram in a dock: linear or logarithmic, per channel or gray, with or without
// empty bins. Keeps one Histogram per open device and feeds it frames at most every 100 ms while the dock shows
// that device or an overlay script asks for its data; other devices compute nothing.
//
// Threads: frameReceived on the frame thread, devicePropertiesChanged on the notification thread, the rest on
// the GUI thread. The plug-in mutex serialises the device slots; what touches the dock from another thread is
// queued for the GUI thread.
class PluginHistogram : public Plugin::PluginBase {
public:
    explicit PluginHistogram(Plugin::PluginContext* context);
    ~PluginHistogram() override;

    void updateUI() override;
    void onLoad() override;
    void onUnload() override;
    void deviceOpened(const vyn::DeviceInfo& device) override;
    void deviceClosed(const vyn::DeviceInfo& device) override;
    void rebindWorkspace(const vyn::DeviceInfo& device) override;
    void frameReceived(const vyn::DeviceInfo& device, const kelpix::image_descriptor& frame) override;
    void deviceSelected(const vyn::DeviceInfo& device) override;
    void devicePropertiesChanged(const vyn::DeviceInfo& device) override;
    std::string serialize(const vyn::DeviceInfo& device) override;
    void deserialize(const vyn::DeviceInfo& device, std::string text) override;

    void onShowHistogramDialog();
    std::shared_ptr<Histogram> activeWorkspace();
    void updateDialog();
    void updateChannelList(const vyn::DeviceInfo& device);
    void paintHistogram(orvix::Graphics& g, int width, int height);
    void closeDialog();

    // For tests and the main road: the dock while open, and its canvas.
    IPropertyView* dialog() const { return histogramDialog; }
    std::shared_ptr<ICanvasDisplay> canvasDisplay() const { return canvas; }
    std::shared_ptr<IPropertyViewListParameter> channelsRow() const { return channelsList; }

private:
    // A row's change, unless the dock is being filled; repaints the canvas.
    void changeSetting(const std::function<void(Histogram&)>& change);
    void onShowZerosChanged(bool value);
    void onDisplayModeChanged(const std::wstring& value);
    void onChannelsChanged(const std::wstring& value);
    void buildDialog();
    void forgetDialog();

    std::mutex mutex;
    bool updatingDialog = false;
    std::shared_ptr<Histogram> lastClosedWorkspace;
    IMenuButton* histogramButton = nullptr;
    IMenuButton* histogramMenuEntry = nullptr;
    IPropertyView* histogramDialog = nullptr;
    // Read by the frame thread, so that it need not touch the dock's pointer.
    std::atomic<bool> dialogOpen{false};
    // The device the dock shows (the selected one), as a device key; under the plug-in mutex.
    std::string shownDevice;
    std::shared_ptr<IPropertyViewSwitchParamater> showZerosRow;
    std::shared_ptr<IPropertyViewListParameter> displayModeList;
    std::shared_ptr<IPropertyViewListParameter> channelsList;
    std::shared_ptr<ICanvasDisplay> canvas;
    // Set by the frame thread when the shown device has a new histogram; one repaint is queued per batch.
    std::atomic<bool> repaintQueued{false};
    HandlerScope scope;
};

} // namespace app
