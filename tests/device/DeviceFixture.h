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
#include <utility>
#include <vector>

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

// The packed resolutions of the controller's list as (width, height) pairs.
inline std::vector<std::pair<int64_t, int64_t>> unpack(const std::vector<uint64_t>& list)
{
    std::vector<std::pair<int64_t, int64_t>> sizes;
    for (uint64_t r : list)
        sizes.push_back({int64_t(r & 0xFFFFFFFF), int64_t(r >> 32)});
    return sizes;
}

// A clip's frames lie as far apart as the frames' capture times (in ms) did, one frame after another.
inline void expectSpacedLikeTheirCaptures(const std::vector<double>& ptsSeconds, const std::vector<int64_t>& capturedMs)
{
    ASSERT_EQ(ptsSeconds.size(), capturedMs.size());
    for (size_t i = 1; i < capturedMs.size(); ++i)
        EXPECT_NEAR(ptsSeconds[i] - ptsSeconds[i - 1], double(capturedMs[i] - capturedMs[i - 1]) * 1e-3, 0.002)
            << "frame " << i;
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
