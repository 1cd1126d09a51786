#pragma once

#include "../vyn/VirtualCameras.h"
#include "../vyn/Waiter.h"

#include "device/VideoDeviceController.h"
#include "support/Polling.h"
#include "support/TempHome.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

// Waits for a condition that another thread makes true, with a generous limit.
inline bool eventually(const std::function<bool()>& condition, int ms = 8000)
{
    return testsupport::waitUntil(condition, std::chrono::milliseconds(ms), std::chrono::milliseconds(10));
}

// The message of what f throws; empty when it throws nothing.
inline std::string what(const std::function<void()>& f)
{
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

// A lost device may refuse single steps of closing (rethrown at the end); the others are done all the same.
inline void closeLostDevice(app::VideoDeviceController& c)
{
    try {
        c.closeDevice();
    } catch (const std::exception&) {
    }
}

// Virtual cameras with a private user folder (filter files land there) and a controller per test.
class DeviceTest : public VirtualCameraTest {
protected:
    void SetUp() override
    {
        VirtualCameraTest::SetUp();
        home = std::make_unique<testsupport::TempHome>();
    }
    void TearDown() override
    {
        controller.reset();
        home.reset();
        VirtualCameraTest::TearDown();
    }

    // Opens the camera with that serial (the first when empty) on a new controller, and counts its frames.
    app::VideoDeviceController& openController(const std::string& serial = {})
    {
        controller = std::make_shared<app::VideoDeviceController>();
        auto grabber = open(serial);
        EXPECT_TRUE(grabber);
        EXPECT_TRUE(controller->openDevice(grabber));
        controller->imageReadyCallback = [this](app::VideoDeviceController&, const kelpix::image_descriptor& d) {
            lastFormat = d.format;
            lastWidth = d.width;
            lastHeight = d.height;
            ++frames;
        };
        return *controller;
    }

    bool waitFrames(int n)
    {
        const int target = frames + n;
        return eventually([&] { return frames >= target; });
    }

    vyn::PropertyMap deviceMap() { return controller->grabber()->devicePropertyMap(); }

    std::unique_ptr<testsupport::TempHome> home;
    std::shared_ptr<app::VideoDeviceController> controller;
    std::atomic<int> frames{0};
    std::atomic<int> lastFormat{0};
    std::atomic<uint32_t> lastWidth{0}, lastHeight{0};
};
