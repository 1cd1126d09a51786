#include "app/VideoDeviceAdapter.h"

#include "helper/FileUtil.h"

#include <spdlog/spdlog.h>

namespace app {

VideoDeviceAdapter::VideoDeviceAdapter() : device_(std::make_shared<VideoDeviceController>()) {}

void VideoDeviceAdapter::readInfo()
{
    // Read once at the open: every later question about the device's identity is answered without the library,
    // also on the frame thread.
    vyn::Error err(vyn::ErrorMode::Record);
    if (auto* g = device_->grabber()) {
        info_ = g->device(err);
    }
}

bool VideoDeviceAdapter::openDevice(std::shared_ptr<vyn::Grabber> grabber)
{
    const bool opened = device_->openDevice(std::move(grabber));
    if (opened) {
        readInfo();
    }
    return opened;
}

bool VideoDeviceAdapter::openDevice(const std::wstring& name)
{
    const bool opened = device_->openDevice(name);
    if (opened) {
        readInfo();
    }
    return opened;
}

void VideoDeviceAdapter::setImageReadyCallback(ImageReady callback)
{
    device_->imageReadyCallback = [this, callback = std::move(callback)](VideoDeviceController&,
                                                                         const kelpix::image_descriptor& frame) {
        callback(*this, frame);
    };
}

void VideoDeviceAdapter::setVideoFormatChangedCallback(VideoFormatChanged callback)
{
    device_->videoformatChangedCallback = [this, callback = std::move(callback)](VideoDeviceController&) {
        callback(*this);
    };
}

void VideoDeviceAdapter::setDeviceEvents(DeviceEvents events)
{
    auto wrap = [this](std::function<void(IDeviceController&)> handler) -> VideoDeviceController::Callback {
        if (!handler) {
            return {};
        }
        return [this, handler = std::move(handler)](VideoDeviceController&) { handler(*this); };
    };
    device_->setCallback(&VideoDeviceController::pixelformatChangedCallback, wrap(events.pixelformatChanged));
    device_->setCallback(&VideoDeviceController::polarizationChangedCallback, wrap(events.polarizationChanged));
    device_->setCallback(&VideoDeviceController::resolutionChangedCallback, wrap(events.resolutionChanged));
    device_->setCallback(&VideoDeviceController::framerateChangedCallback, wrap(events.framerateChanged));
    device_->setCallback(&VideoDeviceController::binningSkippingChangedCallback, wrap(events.binningSkippingChanged));
    device_->aviStartedCallback = wrap(events.recordingStarted);
    device_->aviStoppedCallback = wrap(events.recordingStopped);
    if (events.recordingFailed) {
        device_->aviErrorCallback = [this, failed = std::move(events.recordingFailed)](
                                        VideoDeviceController&, const std::string& message) { failed(*this, message); };
    }
}

bool VideoDeviceAdapter::saveDeviceStateToFile(const std::wstring& file)
{
    std::vector<uint8_t> state;
    if (!device_->saveDeviceState(state)) {
        return false;
    }
    try {
        helper::writeFile(file, std::string(state.begin(), state.end()));
        return true;
    } catch (const std::exception& e) {
        spdlog::error("saveDeviceState failed: {}", e.what());
        return false;
    }
}

bool VideoDeviceAdapter::updateStatistics(std::array<uint64_t, vyn::StreamCounterCount>& counters)
{
    auto* g = device_->grabber();
    if (!g) {
        return false;
    }
    vyn::Error err(vyn::ErrorMode::Record);
    const vyn::StreamStatistics statistics = g->streamStatistics(err);
    if (err.isError()) {
        counters.fill(0);
        spdlog::warn("Failed query stream statistics: {0}", err.message());
    } else {
        counters = statistics.counters;
    }
    return true;
}

std::shared_ptr<VideoDeviceController> videoDeviceOf(const std::shared_ptr<IDeviceController>& device)
{
    const auto* adapter = dynamic_cast<const VideoDeviceAdapter*>(device.get());
    return adapter ? adapter->videoDevice() : nullptr;
}

} // namespace app
