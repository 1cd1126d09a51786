#pragma once

#include "VYNUtil/PropertyItem.h"
#include "vyn/DeviceInfo.h"
#include "vyn/FeatureId.h"
#include "vyn/Grabber.h"
#include "vyn/ImageBuffer.h"
#include "vyn/Property.h"
#include "vyn/QueueSink.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace app {

// The controller of one open device. This form holds the grabber, the latest frame from the queue sink, the
// device's simple property model and the registry of feature-change notifications.
class VideoDeviceController : public vyn::QueueSinkListener {
public:
    VideoDeviceController();
    ~VideoDeviceController() override;
    VideoDeviceController(const VideoDeviceController&) = delete;
    VideoDeviceController& operator=(const VideoDeviceController&) = delete;

    // Adopts a grabber whose device the caller has already opened; a different grabber held before is closed first.
    bool openDevice(std::shared_ptr<vyn::Grabber> grabber);
    void closeDevice();
    bool isValid() const;
    // Null before the first open.
    vyn::Grabber* grabber() const { return deviceGrabber.get(); }

    // Library thread: queues the larger of the minimum buffer count and 3 buffers.
    bool onSinkConnected(vyn::QueueSink& sink, const vyn::ImageType& imageType, size_t minBuffersRequired) override;
    void onSinkDisconnected(vyn::QueueSink& sink) override;
    // Library thread: keeps the popped buffer as the latest frame.
    void framesQueued(vyn::QueueSink& sink) override;

    // Registers handler on the open device's feature and keeps the token under the feature's name (replacing an
    // earlier one). Returns null when the device lacks the feature or the registration failed (then logged).
    // The handler runs on a library thread.
    vyn::NotificationToken addPropertyNotification(const std::string& name,
                                                   std::function<void(vyn::Property&)> handler);
    vyn::NotificationToken addPropertyNotification(const char* name, std::function<void(vyn::Property&)> handler)
    {
        return addPropertyNotification(std::string(name), std::move(handler));
    }
    template <typename Id>
    vyn::NotificationToken addPropertyNotification(Id id, std::function<void(vyn::Property&)> handler)
    {
        return addPropertyNotification(std::string(id.name), std::move(handler));
    }
    // Removes one registration and its table entry.
    void removePropertyNotification(const std::string& name);
    // Removes every registration of the table and empties it.
    void unregisterPropertyEvents();

    // The device's features grouped for the property panel, built on first use.
    std::vector<std::weak_ptr<VYNUtil::PropertyItem>> properties();

private:
    std::shared_ptr<vyn::Grabber> deviceGrabber;
    vyn::DeviceInfo deviceInfo;
    std::string uniqueName;
    std::mutex frameMutex;
    std::shared_ptr<vyn::ImageBuffer> latestFrame;
    std::atomic<bool> ignorePropertyEvents{false};
    std::mutex tokenMutex;
    std::map<std::string, vyn::NotificationToken> notificationTokens;
    std::vector<std::shared_ptr<VYNUtil::PropertyItem>> propertyItems;
};

} // namespace app
