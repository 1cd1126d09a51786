/*
 * Sets up a MainModel over fake devices and turns what it does into lines of text. SetUp
 * configures three cameras, creates the model, attaches a handler to its events and registers a
 * Recorder as plug-in. The handlers and the Recorder append to the same vector, so a test can
 * compare the order of model events and plug-in calls in one list. TearDown unloads the plug-ins
 * first, then drops the model and the log capture, and ends with the base fixture.
 */
#pragma once
#include "FakeDevice.h"
#include "PluginFixture.h"

#include "app/MainModel.h"
#include "application/ApplicationInfo.h"
#include "support/LogCapture.h"
#include "support/TempHome.h"

#include <filesystem>
#include <optional>

// An application model over scripted devices of three virtual cameras, with every event and plug-in call written
// down in order.
class Model : public VirtualCameraTest {
protected:
    void SetUp() override
    {
        VirtualCameraTest::SetUp();
        if (HasFatalFailure())
            return;
        // The capture begins only after the base set-up succeeded. On the early return above, log
        // and model stay empty, and resetting them in TearDown is harmless.
        log.emplace();
        configure(R"({"devices":[{"model":"VC-1","serial":"11","unique_name":"VC-1 11"},
                                 {"model":"VC-2","serial":"22","unique_name":"VC-2 22"},
                                 {"model":"VC-3","serial":"33","unique_name":"VC-3 33"}]})");
        model = std::make_unique<app::MainModel>(factory);
        // An event may carry no device, which is written as "null". The handlers copy this lambda
        // because they outlive SetUp.
        auto name = [](const app::MainModel::DevicePtr& d) { return d ? d->deviceName() : std::string("null"); };
        model->deviceOpenedEvents.push_back(
            [=, this](app::IViewBase*, auto d) { events.push_back("opened " + name(d)); });
        model->deviceSelectedEvents.push_back(
            [=, this](app::IViewBase*, auto d) { events.push_back("selected " + name(d)); });
        model->deviceClosedEvents.push_back(
            [this](app::IViewBase*, const vyn::DeviceInfo& i) { events.push_back("closed " + i.uniqueName()); });
        model->deviceLostEvents.push_back([=, this](app::IViewBase*, auto d) { events.push_back("lost " + name(d)); });
        model->noImagesEvents.push_back([=, this](app::IViewBase*, auto d) {
            events.push_back("no images " + name(d));
            // The event also goes into the device's own call list, where a test can see its place
            // among the calls made to the device.
            fake(d).calls.push_back("no images event");
        });
        model->startFailedEvents.push_back(
            [=, this](app::IViewBase*, auto d) { events.push_back("start failed " + name(d)); });
        model->streamStartingEvents.push_back(
            [=, this](app::IViewBase*, auto d) { events.push_back("starting " + name(d)); });
        model->openFailedEvents.push_back(
            [this](app::IViewBase*, std::string m) { events.push_back("open failed " + m); });
        // A sample at (5, 3) with red 5 is written as "pixel 5,3 r5". The colour arrives by
        // reference and is left unchanged.
        model->pixelValueEvents.push_back([this](app::IViewBase*, orvix::Vec2<int> p, orvix::Color& c) {
            events.push_back("pixel " + std::to_string(p.x) + "," + std::to_string(p.y) + " r" + std::to_string(c.r));
        });
        plugin = std::make_shared<Recorder>(&context, "rec", events);
        app::MainModel::registerPlugin(plugin);
    }
    void TearDown() override
    {
        // Plug-ins are registered with the class, not with this model, so they would outlast it
        // and reach the next test. They also point at this fixture's context and event list.
        app::MainModel::dispatchOnUnload();
        model.reset();
        log.reset();
        VirtualCameraTest::TearDown();
    }
    // The cast is unchecked: the pointer must be set and must point to a FakeDevice.
    static FakeDevice& fake(const app::MainModel::DevicePtr& d) { return static_cast<FakeDevice&>(*d); }
    app::MainModel::DevicePtr open(const std::wstring& name, bool notify = true)
    {
        // A failed open marks the test as failed but does not stop it. The result is whatever is
        // selected afterwards, which may be null or another camera.
        EXPECT_TRUE(model->openDeviceByName(name, notify));
        return model->selectedDevice();
    }
    std::filesystem::path userFile(const std::string& name)
    {
        return std::filesystem::path(application::get_user_data_directory()) / name;
    }

    // Declared first, so it exists before the other members are built and goes away after them.
    testsupport::TempHome home;
    std::optional<testsupport::LogCapture> log;
    std::shared_ptr<FakeFactory> factory = std::make_shared<FakeFactory>();
    std::unique_ptr<app::MainModel> model;
    NullContext context;
    std::shared_ptr<Recorder> plugin;
    std::vector<std::string> events;
};
