#pragma once
// What the device tests share about Aravis's fake GigE camera once it serves: finding it in the device list and
// starting its stream.
#include "support/FakeGigECamera.h"

#include "device/VideoDeviceController.h"
#include "vyn/DeviceInfo.h"

#include <chrono>
#include <string>

namespace testsupport {

// The fake camera ("GV01") as the device list shows it once the discovery found it; empty when it did not within
// the limit.
inline vyn::DeviceInfo listedFakeCamera(std::chrono::milliseconds limit = std::chrono::seconds(15))
{
    vyn::DeviceInfo found;
    waitUntil(
        [&] {
            for (const auto& d : app::VideoDeviceController::availableDevices())
                if (d.serial() == "GV01")
                    found = d;
            return !found.isEmpty();
        },
        limit);
    return found;
}

// Starts the controller's stream. When another fake camera took the port meanwhile (ours and another run), it is
// not ours that would stream: the reason to skip is returned. Any other failure is thrown on.
inline std::string startFakeStream(app::VideoDeviceController& controller)
{
    try {
        controller.start();
    } catch (const std::exception& e) {
        if (fakeCamerasRunning() > 1)
            return std::string("another fake GigE camera took the port: ") + e.what();
        throw;
    }
    return {};
}

} // namespace testsupport
