#pragma once
#include <vector>

namespace app {

// The four 256-bin histograms of one device (counts of sampled pixels), as overlay scripts read them. The histogram
// plug-in computes them; other plug-ins reach them through PluginContext::histogramData. Any thread; reading a
// channel asks the device to compute its histogram for the frames to come.
class IHistogramData {
public:
    virtual ~IHistogramData() = default;
    virtual std::vector<float> red() = 0;
    virtual std::vector<float> green() = 0;
    virtual std::vector<float> blue() = 0;
    virtual std::vector<float> gray() = 0;
};

} // namespace app
