// The commands of the application model that act on the selected camera.
#include "app/MainModel.h"

#include <spdlog/spdlog.h>

#include <algorithm>

namespace app {

void MainModel::start()
{
    auto d = require("start");
    if (!d) {
        return;
    }
    fireEvents(streamStartingEvents, d);
    try {
        d->start();
    } catch (const std::exception& e) {
        spdlog::error("MainModel::start(): Failed to start live stream. what(): {}", e.what());
        fireEvents(startFailedEvents, d);
    }
}

void MainModel::stop()
{
    auto d = require("stop");
    if (!d) {
        return;
    }
    try {
        d->stop();
    } catch (const std::exception& e) {
        spdlog::error("MainModel::stop(): Failed to stop live stream. what(): {}", e.what());
    }
}

bool MainModel::pause_resume()
{
    auto d = require("pause_resume");
    if (!d) {
        return true;
    }
    if (d->isPaused()) {
        d->resume();
        return true;
    }
    d->pause();
    return false;
}

kelpix::image_descriptor MainModel::snap_image()
{
    auto d = require("snap_image");
    return d ? d->snapImage() : kelpix::image_descriptor{};
}

void MainModel::whileStopped(const char* operation, const std::function<void(IDeviceController&)>& change)
{
    auto d = require(operation);
    if (!d) {
        return;
    }
    const bool running = d->isRunning();
    if (running) {
        stop();
    }
    change(*d);
    if (running) {
        start();
    }
}

void MainModel::set_framerate(double rate)
{
    whileStopped("set_framerate", [rate](IDeviceController& d) { d.setFramerate(rate); });
}

void MainModel::set_videoformat(std::string pixelformat, int64_t width, int64_t height)
{
    whileStopped("set_videoformat", [&](IDeviceController& d) {
        d.setPixelformat(pixelformat);
        d.refreshVideoFormatLists(width, height);
        d.setResolution(width, height);
        d.setFramerate(d.nearestFramerate(d.framerate()));
    });
}

void MainModel::set_BinningMode(std::string entry)
{
    whileStopped("set_BinningMode", [&](IDeviceController& d) { d.setBinningSkippingValue(entry); });
}

void MainModel::set_inputchannel(std::string entry)
{
    whileStopped("set_inputchannel", [&](IDeviceController& d) { d.set_inputchannel(entry); });
}

void MainModel::set_videonorm(std::string entry)
{
    whileStopped("set_videonorm", [&](IDeviceController& d) { d.set_videonorm(entry); });
}

void MainModel::setAutoFocusRoiEnabled(bool enabled)
{
    auto d = require("setAutoFocusRoiEnabled");
    if (!d) {
        return;
    }
    try {
        d->setAutoFocusROI(enabled);
    } catch (const std::exception& e) {
        spdlog::error("MainModel::setAutoFocusRoiEnabled() failed: {}", e.what());
    }
}

void MainModel::startAutoFocus()
{
    auto d = require("startAutoFocus");
    if (!d) {
        return;
    }
    const orvix::Vec2<float> p = probe_.position();
    try {
        d->startAutoFocus({static_cast<int>(p.x), static_cast<int>(p.y)});
    } catch (const std::exception& e) {
        spdlog::error("MainModel::startAutoFocus() failed: {0}", e.what());
    }
}

std::array<int32_t, 4> MainModel::fixRoiFormatRect(std::array<int32_t, 4> rect)
{
    auto d = require("fixRoiFormatRect");
    if (!d) {
        return rect;
    }
    try {
        const VideoFormat format = d->videoformat();
        auto limit = [](int32_t value, int64_t max) {
            return static_cast<int32_t>(std::max<int64_t>(std::min<int64_t>(value, max), 0));
        };
        rect[0] = limit(rect[0], format.width);
        rect[2] = limit(rect[2], format.width);
        rect[1] = limit(rect[1], format.height);
        rect[3] = limit(rect[3], format.height);
    } catch (const std::exception& e) {
        spdlog::error("MainModel::fixRoiFormatRect() failed: {}", e.what());
    }
    return rect;
}

FlipState& MainModel::transform()
{
    auto d = selectedDevice();
    if (!d) {
        throw std::runtime_error("MainModel::transform() : No device selected");
    }
    return d->transform();
}

FlipState& MainModel::transform(const vyn::DeviceInfo& info)
{
    auto d = findDevice(info);
    if (!d) {
        throw std::runtime_error("MainModel::transform(...): device not available: " + Plugin::deviceKey(info));
    }
    return d->transform();
}

void MainModel::set_transform(const vyn::DeviceInfo& info, bool horizontalFlip, bool verticalFlip, float zoom,
                              float rotation, float scrollX, float scrollY)
{
    auto d = findDevice(info);
    if (!d) {
        return;
    }
    FlipState& t = d->transform();
    if (zoom != t.zoom) {
        t.zoom = zoom;
        t.changed = true;
    }
    t.rotation = rotation;
    t.scroll_x = scrollX;
    t.scroll_y = scrollY;
    t.horizontal_flip = horizontalFlip;
    t.vertical_flip = verticalFlip;
}

void MainModel::resetDevice()
{
    auto d = selectedDevice();
    if (!d) {
        throw std::runtime_error("No device selected");
    }
    if (d->isValid()) {
        d->resetToDefault();
    }
}

vyn::Grabber* MainModel::grabber()
{
    auto d = selectedDevice();
    if (!d) {
        throw std::runtime_error("No device selected");
    }
    return d->grabber();
}

bool MainModel::saveImage(const kelpix::image_descriptor& image, const FlipState& transform, vyn::DeviceInfo device,
                          std::wstring file, int quality, ImageSaver::Written written)
{
    return images_.save(image, transform, std::move(device), std::move(file), quality, std::move(written));
}

bool MainModel::saveImage(std::shared_ptr<orvix::IImageBuffer> image, std::wstring file, int quality)
{
    return images_.save(std::move(image), std::move(file), quality);
}

void MainModel::renderOverlays(vyn::DeviceInfo device, const kelpix::image_descriptor& image)
{
    ImageSaver::renderOverlays(std::move(device), image);
}

} // namespace app
