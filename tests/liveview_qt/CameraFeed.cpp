/*
 * Streams a virtual camera into a live view controller. Starting opens the device, sets its
 * properties and connects a queue sink with this object as listener; the library then asks for
 * buffers and reports queued frames. Each report drains the queue and hands the newest frame to
 * the controller, counting successes and failures. Stopping ends the stream before the grabber and
 * sink are released. A separate helper describes the virtual devices to the library as JSON.
 */
#include "CameraFeed.h"

#include "device/SdkBuffers.h"
#include "vyn/DeviceEnum.h"
#include "vyn/ImageBuffer.h"

#include <vyncore.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace lvtest {

bool CameraFeed::start(const vyn::DeviceInfo& device, const std::string& pixelFormat, int width, int height,
                       double fps)
{
    // Property errors are passed over: a camera refusing a format or size still starts. Only
    // opening the device and setting up the stream decide the result.
    auto& ignore = vyn::Error::ignoreError();
    grabber_ = std::make_shared<vyn::Grabber>();
    if (!grabber_->deviceOpen(device, ignore))
        return false;
    auto map = grabber_->devicePropertyMap(ignore);
    map.setValue("PixelFormat", pixelFormat.c_str(), ignore);
    map.setValue("Width", int64_t(width), ignore);
    map.setValue("Height", int64_t(height), ignore);
    // A camera's exposure bounds its rate (the virtual one's to 1e6 / ExposureTime): an exposure longer than the
    // frame period is cut to it, so that the camera delivers the rate asked for.
    if (auto exposure = map.findFloat("ExposureTime", ignore); !exposure.isEmpty()) {
        const double periodUs = 1e6 / fps;
        // At 30 fps the period is about 33333 us, so a longer exposure becomes 31666 us, the floor
        // of 95 percent, unless the camera's minimum is higher. The division above needs fps above
        // zero.
        if (exposure.getValue(ignore) > periodUs)
            exposure.setValue(std::max(exposure.minimum(ignore), std::floor(periodUs * 0.95)), ignore);
    }
    if (auto rate = map.findFloat("AcquisitionFrameRate", ignore); !rate.isEmpty())
        rate.setValue(fps, ignore);
    sink_ = vyn::QueueSink::create(*this);
    return grabber_->streamSetup(sink_, nullptr, vyn::StreamSetupOption::AcquisitionStart, ignore);
}

void CameraFeed::stop()
{
    // Can be called before start or twice, which the destructor relies on: without a grabber
    // nothing is stopped and the resets do nothing.
    if (grabber_ && grabber_->isStreaming())
        grabber_->streamStop(vyn::Error::ignoreError());
    grabber_.reset();
    sink_.reset();
}

bool CameraFeed::onSinkConnected(vyn::QueueSink& sink, const vyn::ImageType&, size_t minBuffers)
{
    sink.allocAndQueueBuffers(std::max<size_t>(minBuffers, 4));
    return true;
}

void CameraFeed::framesQueued(vyn::QueueSink& sink)
{
    std::shared_ptr<vyn::ImageBuffer> newest;
    // Each assignment lets go of the older buffer, so a backlog is skipped instead of shown late.
    while (auto buffer = sink.popOutputBuffer(vyn::Error::ignoreError()))
        newest = std::move(buffer);
    if (!newest)
        return;
    try {
        const kelpix::image_descriptor frame = ImageUtil::get_image_descriptor(*newest);
        // Stamped before the controller works on the frame, so its own time is not included. A
        // frame that then fails has a stamp but is not in the frame count.
        if (arrivals != nullptr)
            arrivals->push_back(vyn::steadyTimeNs());
        controller_->setDisplayRateSetting(devices_);
        controller_->updateImage(frame, false);
        ++frames;
    } catch (const std::exception&) {
        // Caught here so that no exception reaches the library's thread.
        ++failures;
    }
}

void configureVirtualCameras(int count, int sensorWidth, int sensorHeight,
                             const std::vector<std::pair<int, int>>& extra)
{
    // The extra sizes come last, so serials follow the list: two cameras and one extra get 1000,
    // 1001 and 1002.
    std::vector<std::pair<int, int>> sizes(size_t(count), {sensorWidth, sensorHeight});
    sizes.insert(sizes.end(), extra.begin(), extra.end());
    std::string json = "{\"aravis\": false, \"devices\": [";
    for (size_t i = 0; i < sizes.size(); ++i) {
        json += std::string(i ? "," : "") + "{\"model\": \"LiveCam\", \"serial\": \"" + std::to_string(1000 + i) +
                "\", \"sensor_width\": " + std::to_string(sizes[i].first) +
                ", \"sensor_height\": " + std::to_string(sizes[i].second) + "}";
    }
    json += "]}";
    vyn_test_configure_virtual_devices(json.c_str());
}

} // namespace lvtest
