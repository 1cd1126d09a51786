#pragma once
#include "../device/DeviceFixture.h"

#include <QCoreApplication>

#include <chrono>
#include <functional>
#include <thread>

// The device fixture with the GUI thread's two ways of running later work: Qt's posted events and a controller's
// own queue (pump), run until the condition holds or a generous limit passed.
class ViewControllerTest : public DeviceTest {
protected:
    bool runUntil(const std::function<bool()>& condition, const std::function<void()>& pump = {}, int ms = 8000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            if (pump)
                pump();
            QCoreApplication::processEvents();
            if (condition())
                return true;
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
};
