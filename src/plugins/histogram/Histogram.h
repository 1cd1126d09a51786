#pragma once
#include "plugin_framework/IHistogramData.h"
#include "plugin_framework/IWorkspace.h"
#include "plugin_framework/PluginHelpers.h"
#include "plugins/histogram/HistogramCompute.h"

#include "helper/Parameter.h"
#include "helper/ParameterContainer.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace orvix {
class Graphics;
struct Color;
} // namespace orvix

namespace app {

// One device's histogram: its display settings (kept in the device's settings file), the newest histogram
// computed on the frame thread and the one shown.
//
// Threads: update, checkInterval and takeRequest run on the frame thread; the rest on the GUI thread, except the
// channel accessors, which an overlay drawn into a recorded frame also calls on the frame thread. Locks:
// exchangeMutex guards pending and current (so the accessors may run anywhere); settingsMutex the parameters
// while they are set or copied for drawing. Neither is held while the other is taken, nor during a computation.
class Histogram : public Plugin::IWorkspace, public IHistogramData, public helper::ParameterContainer {
public:
    Histogram(Plugin::PluginContext* context, vyn::DeviceInfo device);
    ~Histogram() override;

    void setDevice(const vyn::DeviceInfo& info) override;

    std::vector<float> red() override { return channel(0); }
    std::vector<float> green() override { return channel(1); }
    std::vector<float> blue() override { return channel(2); }
    std::vector<float> gray() override { return channel(3); }

    static HistogramBlock get_histogram(const kelpix::image_descriptor& frame) { return computeHistogram(frame); }
    // Frame thread: computes the frame's histogram outside any lock and hands it over as the pending one.
    void update(const kelpix::image_descriptor& frame);
    // The pending histogram, when there is one, becomes the current one.
    void takePending();
    // True at most once per 100 ms.
    bool checkInterval();
    // Whether a channel accessor was called since the last call; clears the request.
    bool takeRequest() { return dataRequested.exchange(false); }
    // Whether a histogram was taken; its format (0 before).
    bool hasCurrent();
    int32_t currentFormat();

    bool showZeros();
    std::wstring channels();
    std::wstring displayMode();
    void setShowZeros(bool value);
    void setChannels(const std::wstring& value);
    void setDisplayMode(const std::wstring& value);
    int32_t binCount() const { return kHistogramBins; }

    // Logged, never thrown.
    void loadSettings();
    void saveSettings();
    // A workspace that is kept after its device closed must not write its older settings over those of the
    // device's next workspace when it goes.
    void setSaveOnDestroy(bool save) { saveOnDestroy = save; }

    // GUI thread. Draws the channels the settings choose, stacked in bands of bandHeight, at (x, y).
    void draw(orvix::Graphics& g, int x, int y, int width, int bandHeight);
    void drawChannel(orvix::Graphics& g, const float* bins, orvix::Color fill, orvix::Color line, int width, int height,
                     float maximum, int x, int y, bool zeros);

    // The millisecond clock of the 100 ms gate; a seam for tests.
    std::function<int64_t()> clockMs;

private:
    std::vector<float> channel(int index);

    int32_t plotGap = 16;
    std::mutex exchangeMutex;
    std::mutex settingsMutex;
    std::shared_ptr<helper::boolParameter> showZerosParameter;
    std::shared_ptr<helper::listParameter> channelsParameter;
    std::shared_ptr<helper::listParameter> displayModeParameter;
    bool hasData = false;
    int32_t lastDrawnFormat = 0;
    float displayBins[4][kHistogramBins] = {};
    std::unique_ptr<HistogramBlock> current;
    int32_t currentFormat_ = 0;
    std::atomic<bool> dataRequested{false};
    std::atomic<int64_t> lastComputeMs{0};
    std::unique_ptr<HistogramBlock> pending;
    int32_t pendingFormat = 0;
    bool saveOnDestroy = true;
    DeviceSettingsFile settingsFile{L"histogram2.json"};
};

} // namespace app
