#pragma once

#include "VynTestLibrary.h"

#include "support/LogCapture.h"

#include "vyn/DeviceEnum.h"
#include "vyn/Grabber.h"

#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>
#include <vyncore.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

// Moves a numeric feature to the other end of its range, so that its value surely changes.
template <typename P> void toggle(P feature)
{
    feature.setValue(feature.getValue() == feature.minimum() ? feature.maximum() : feature.minimum());
}

// The library's virtual cameras, configured per test: identities, colour and injected failures.
class VirtualCameraTest : public VynLibraryTest {
protected:
    void SetUp() override
    {
        VynLibraryTest::SetUp();
        log_ = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(256);
        auto logger = std::make_shared<spdlog::logger>("test", log_);
        logger->set_pattern("%l %v");
        previousLogger_ = spdlog::default_logger();
        testsupport::installDefaultLogger(std::move(logger));
        // The library always has its virtual cameras: failing to reset them is a fault of the library.
        ASSERT_TRUE(vyn_test_configure_virtual_devices(nullptr)) << "virtual cameras not available";
    }
    void TearDown() override
    {
        testsupport::installDefaultLogger(previousLogger_);
        vyn_test_configure_virtual_devices(nullptr);
        VynLibraryTest::TearDown();
    }

    static void configure(const std::string& json) { ASSERT_TRUE(vyn_test_configure_virtual_devices(json.c_str())); }

    static std::vector<vyn::DeviceInfo> devices()
    {
        vyn::Error err;
        return vyn::DeviceEnum::enumerateDevices(err);
    }

    // Opens the first listed device (or the one with that serial) on a new grabber.
    static std::shared_ptr<vyn::Grabber> open(const std::string& serial = {})
    {
        for (const auto& device : devices()) {
            if (!serial.empty() && device.serial() != serial)
                continue;
            auto grabber = std::make_shared<vyn::Grabber>();
            if (grabber->deviceOpen(device))
                return grabber;
        }
        return nullptr;
    }

    // Log lines written since the test began, "<level> <text>".
    std::vector<std::string> logLines() const { return log_->last_formatted(); }
    size_t countLog(const std::string& part) const
    {
        size_t n = 0;
        for (const auto& line : logLines())
            if (line.find(part) != std::string::npos)
                ++n;
        return n;
    }

    // For lines that a library thread writes.
    bool waitForLog(const std::string& part, size_t n = 1) const
    {
        for (int i = 0; i < 250 && countLog(part) < n; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return countLog(part) >= n;
    }

private:
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> log_;
    std::shared_ptr<spdlog::logger> previousLogger_;
};

// The first virtual camera, opened on a grabber for each test.
class OpenedCameraTest : public VirtualCameraTest {
protected:
    void SetUp() override
    {
        VirtualCameraTest::SetUp();
        if (HasFatalFailure())
            return;
        grabber = open();
        ASSERT_TRUE(grabber);
    }
    void TearDown() override
    {
        if (grabber && grabber->isStreaming())
            grabber->streamStop(vyn::Error::ignoreError());
        grabber.reset();
        VirtualCameraTest::TearDown();
    }
    std::shared_ptr<vyn::Grabber> grabber;
};
