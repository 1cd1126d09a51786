#include "device/VideoDeviceController.h"

#include "VYNUtil/InitProperties.h"

#include <algorithm>

#include <spdlog/spdlog.h>

namespace app {

VideoDeviceController::VideoDeviceController() = default;

VideoDeviceController::~VideoDeviceController()
{
    try {
        closeDevice();
    } catch (const std::exception& e) {
        spdlog::error("VideoDeviceController::~VideoDeviceController() failed: {}", e.what());
    }
}

bool VideoDeviceController::openDevice(std::shared_ptr<vyn::Grabber> grabber)
{
    // The rows, registrations and frame of an earlier device must not outlive it into the new one.
    if (deviceGrabber && deviceGrabber != grabber)
        closeDevice();
    deviceGrabber = std::move(grabber);
    vyn::Error err(vyn::ErrorMode::Record);
    deviceInfo = deviceGrabber->device(err);
    uniqueName = deviceInfo.uniqueName(vyn::Error::ignoreError());
    return true;
}

void VideoDeviceController::closeDevice()
{
    if (!deviceGrabber)
        return;
    unregisterPropertyEvents();
    propertyItems.clear();
    vyn::Error err(vyn::ErrorMode::Record);
    if (deviceGrabber->isStreaming())
        deviceGrabber->streamStop(err);
    if (deviceGrabber->isDeviceOpen())
        deviceGrabber->deviceClose(err);
    std::lock_guard lock(frameMutex);
    latestFrame.reset();
}

bool VideoDeviceController::isValid() const
{
    return deviceGrabber && deviceGrabber->isDeviceOpen() && deviceGrabber->isDeviceValid();
}

bool VideoDeviceController::onSinkConnected(vyn::QueueSink& sink, const vyn::ImageType&, size_t minBuffersRequired)
{
    sink.allocAndQueueBuffers(std::max<size_t>(minBuffersRequired, 3), vyn::Error::defaultError());
    return true;
}

void VideoDeviceController::onSinkDisconnected(vyn::QueueSink&) {}

void VideoDeviceController::framesQueued(vyn::QueueSink& sink)
{
    try {
        std::shared_ptr<vyn::ImageBuffer> buffer = sink.popOutputBuffer(vyn::Error::defaultError());
        std::lock_guard lock(frameMutex);
        latestFrame = std::move(buffer);
    } catch (const std::exception& e) {
        spdlog::error("VideoDeviceController::framesQueued: {}", e.what());
    }
}

vyn::NotificationToken VideoDeviceController::addPropertyNotification(const std::string& name,
                                                                      std::function<void(vyn::Property&)> handler)
{
    try {
        if (!deviceGrabber)
            return nullptr;
        vyn::Error err(vyn::ErrorMode::Record);
        vyn::PropertyMap map = deviceGrabber->devicePropertyMap(err);
        if (err.isError())
            return nullptr;
        vyn::Property property = map.find(name, err);
        if (err.isError())
            return nullptr;
        vyn::NotificationToken token = property.eventAddNotification(std::move(handler), vyn::Error::defaultError());
        std::lock_guard lock(tokenMutex);
        notificationTokens[name] = token;
        return token;
    } catch (const std::exception& e) {
        spdlog::error("Failed to register device notification: {} [{}]", e.what(), name);
    }
    return nullptr;
}

void VideoDeviceController::removePropertyNotification(const std::string& name)
{
    if (!deviceGrabber)
        return;
    vyn::Error err(vyn::ErrorMode::Record);
    vyn::PropertyMap map = deviceGrabber->devicePropertyMap(err);
    if (err.isError())
        return;
    vyn::NotificationToken token = nullptr;
    {
        std::lock_guard lock(tokenMutex);
        auto it = notificationTokens.find(name);
        if (it == notificationTokens.end())
            return;
        token = it->second;
        notificationTokens.erase(it);
    }
    vyn::Property property = map.find(name, err);
    if (!err.isError())
        property.eventRemoveNotification(token, vyn::Error::defaultError());
}

void VideoDeviceController::unregisterPropertyEvents()
{
    std::map<std::string, vyn::NotificationToken> tokens;
    {
        std::lock_guard lock(tokenMutex);
        tokens.swap(notificationTokens);
    }
    if (!deviceGrabber)
        return;
    vyn::Error err(vyn::ErrorMode::Record);
    vyn::PropertyMap map = deviceGrabber->devicePropertyMap(err);
    if (err.isError())
        return;
    for (const auto& [name, token] : tokens) {
        vyn::Property property = map.find(name, err);
        if (err.isError())
            continue;
        // Every handler points at this controller: one failed removal must not leave the others registered.
        try {
            property.eventRemoveNotification(token, vyn::Error::defaultError());
        } catch (const std::exception& e) {
            spdlog::error("VideoDeviceController::unregisterPropertyEvents() failed: {} [{}]", e.what(), name);
        }
    }
}

std::vector<std::weak_ptr<VYNUtil::PropertyItem>> VideoDeviceController::properties()
{
    if (propertyItems.empty() && deviceGrabber)
        propertyItems = VYNUtil::init_properties(*deviceGrabber);
    return {propertyItems.begin(), propertyItems.end()};
}

} // namespace app
