// A GigE Vision or USB3 Vision camera through Aravis: its GenICam node map as engine properties, frames from an
// Aravis stream, loss from the control-lost signal and from a failing stream.
#pragma once

#include "Device.h"

#include <atomic>
#include <condition_variable>
#include <thread>

typedef struct _ArvDevice ArvDevice;
typedef struct _ArvCamera ArvCamera;
typedef struct _ArvStream ArvStream;
typedef struct _ArvBuffer ArvBuffer;

namespace vyncore {

// Serialises Aravis's interface lists, which are process-wide and not thread-safe.
std::mutex& aravisMutex();

class AravisDevice : public Device {
public:
    AravisDevice(ArvDevice* device, const std::string& address); // takes the device reference
    ~AravisDevice() override;

    std::shared_ptr<PropertyContext> properties() override { return ctx_; }
    std::shared_ptr<PropertyContext> driverProperties() override { return driver_; }
    vyn_image_type imageType() override;
    void startStream(FrameTarget* target) override;
    void stopStream() override;
    void startAcquisition() override;
    void stopAcquisition() override;
    void addStatistics(vyn_stream_statistics& stats) override;

    // Aravis's threads.
    void onBuffer(ArvStream* stream);
    void onControlLost();

private:
    void build();
    void addIpConfiguration();
    void poll();

    ArvDevice* device_;
    ArvCamera* camera_ = nullptr;
    ArvStream* stream_ = nullptr;
    unsigned long lostHandler_ = 0;
    std::shared_ptr<PropertyContext> ctx_;
    std::shared_ptr<PropertyContext> driver_;

    std::mutex targetMutex_;
    FrameTarget* target_ = nullptr;
    std::atomic<bool> streaming_{false}; // read by the lock hooks without targetMutex_
    int failedInARow_ = 0;

    std::mutex pollMutex_;
    std::condition_variable pollCv_;
    bool quit_ = false;
    std::thread poller_;
};

} // namespace vyncore
