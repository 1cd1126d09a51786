// A camera simulated in the library: a GenICam-like node map on the property engine and a thread that renders
// a moving test pattern showing what the features do (size, offsets, binning, format, exposure, gain, LUT,
// white balance, frame rate, software trigger), with device events. The features are described as data
// (VirtualFeatures.h); what they do is attached here, by feature name.
#pragma once

#include "Device.h"
#include "virtual/VirtualConfig.h"

#include <condition_variable>
#include <functional>
#include <thread>
#include <unordered_map>

namespace vyncore {

class VirtualCamera : public Device {
public:
    explicit VirtualCamera(const VirtualCameraConfig& config);
    ~VirtualCamera() override;

    std::shared_ptr<PropertyContext> properties() override { return ctx_; }
    std::shared_ptr<PropertyContext> driverProperties() override { return driver_; }
    vyn_image_type imageType() override;
    void startStream(FrameTarget* target) override;
    void stopStream() override;
    void startAcquisition() override;
    void stopAcquisition() override;

    void failIf(const std::string& operation) const;

    struct State; // the simulated sensor and its settings, guarded by the context's lock

private:
    using Behaviour = std::function<void(Property*)>; // binds a new feature's hooks to the simulated state
    void build();
    std::unordered_map<std::string, Behaviour> behaviours();
    void run();
    void renderFrame(uint8_t* data, size_t pitch, const vyn_image_type& type);
    void fireEvent(int index);

    VirtualCameraConfig config_;
    std::shared_ptr<PropertyContext> ctx_;
    std::shared_ptr<PropertyContext> driver_;
    std::unique_ptr<State> s_;

    std::mutex runMutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    bool inFlight_ = false;
    std::thread thread_;
    FrameTarget* target_ = nullptr;
    bool streaming_ = false;
    bool acquiring_ = false;
    bool quit_ = false;
    int pendingTriggers_ = 0;
};

} // namespace vyncore
