#pragma once
#include "liveview/LiveViewController.h"

#include "vyn/Grabber.h"
#include "vyn/QueueSink.h"

#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace lvtest {

// A virtual camera streaming into a live view controller, the way the device controller hands frames on: on the
// library's thread, newest frame only, with the number of open devices as display rate setting.
class CameraFeed : public vyn::QueueSinkListener {
public:
    CameraFeed(std::shared_ptr<app::LiveViewController> controller, int openDevices)
        : controller_(std::move(controller)), devices_(openDevices)
    {
    }
    ~CameraFeed() override { stop(); }

    // Opens the device, sets format, size and frame rate and starts the stream; false on failure.
    bool start(const vyn::DeviceInfo& device, const std::string& pixelFormat, int width, int height, double fps);
    void stop();

    bool onSinkConnected(vyn::QueueSink& sink, const vyn::ImageType& type, size_t minBuffers) override;
    void framesQueued(vyn::QueueSink& sink) override;

    std::atomic<uint64_t> frames{0};
    std::atomic<uint64_t> failures{0};
    // Set before start: the library's thread appends when each frame reached the controller (steady clock
    // nanoseconds), for the caller to read once the feed has stopped.
    std::vector<int64_t>* arrivals = nullptr;

private:
    std::shared_ptr<app::LiveViewController> controller_;
    int devices_;
    std::shared_ptr<vyn::Grabber> grabber_;
    std::shared_ptr<vyn::QueueSink> sink_;
};

// The virtual devices the tests and the measurement use: colour cameras of the given sensor size, and further
// ones of the extra sizes (width, height) after them.
void configureVirtualCameras(int count, int sensorWidth, int sensorHeight,
                             const std::vector<std::pair<int, int>>& extra = {});

} // namespace lvtest
