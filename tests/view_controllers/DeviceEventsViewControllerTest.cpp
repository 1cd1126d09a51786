// The device events dock's controller against the virtual colour camera's events.
#include "ViewControllerFixture.h"

#include "view_controllers/DeviceEventsViewController.h"

#include <gtest/gtest.h>

#include <QThread>

namespace {

// A dock that records what it was told, and checks the thread of every list change.
class FakeEventView : public app::IDeviceEventView {
public:
    std::vector<app::DeviceEventEntry> events;
    std::string selected;
    std::map<std::string, bool> checked;
    std::vector<std::string> log;
    bool enabled = false;
    bool offThread = false;

    void setEvents(std::vector<app::DeviceEventEntry> e) override
    {
        check();
        events = std::move(e);
        for (const auto& entry : events)
            checked[entry.name] = entry.enabled;
    }
    void selectEvent(std::string name) override
    {
        check();
        selected = name;
    }
    void setEventChecked(std::string name, bool c) override
    {
        check();
        checked[name] = c;
    }
    void appendLog(std::string text) override { log.push_back(text); }
    void setEnabled(bool e) override { enabled = e; }
    void clearLog() override { log.clear(); }
    void setLog(std::vector<std::string> lines) override { log = std::move(lines); }

private:
    void check()
    {
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            offThread = true;
    }
};

class DeviceEventsDock : public ViewControllerTest {};

TEST_F(DeviceEventsDock, EventsAreListedChosenSwitchedAndTheirTextsArrive)
{
    openController();
    FakeEventView view;
    app::DeviceEventsViewController events(&view, controller);
    ASSERT_TRUE(view.enabled);
    std::vector<std::string> names;
    for (const auto& e : view.events)
        names.push_back(e.name);
    ASSERT_NE(std::find(names.begin(), names.end(), "FrameStart"), names.end());

    // Ticking a row switches the notification on the camera; the device's answer ticks the row on the GUI thread.
    app::fireEvent(view.onEventChecked, &view, std::string("FrameStart"), true);
    EXPECT_EQ(deviceMap().findEnumeration("EventSelector").selectedEntryName(), "FrameStart");
    EXPECT_EQ(deviceMap().findEnumeration("EventNotification").selectedEntryName(), "On");
    EXPECT_TRUE(runUntil([&] { return view.selected == "FrameStart"; }));

    controller->start();
    EXPECT_TRUE(runUntil([&] { return view.log.size() >= 3; })) << view.log.size();
    EXPECT_NE(view.log.front().find("FrameStart"), std::string::npos) << view.log.front();

    app::fireEvent(view.onEventChecked, &view, std::string("FrameStart"), false);
    EXPECT_EQ(deviceMap().findEnumeration("EventNotification").selectedEntryName(), "Off");
    EXPECT_TRUE(runUntil([&] { return !view.checked["FrameStart"]; }));

    // A device-side change of the selector selects the row without reporting it back.
    int reported = 0;
    view.onEventSelected.push_back([&](app::IViewBase*, std::string) { ++reported; });
    deviceMap().findEnumeration("EventSelector").setValue("ExposureEnd");
    EXPECT_TRUE(runUntil([&] { return view.selected == "ExposureEnd"; }));
    EXPECT_EQ(reported, 0);
    controller->stop();
    EXPECT_FALSE(view.offThread);
}

TEST_F(DeviceEventsDock, AClosedDeviceOrAReleasedControllerIsNeverTouched)
{
    openController();
    FakeEventView view;
    {
        app::DeviceEventsViewController events(&view, controller);
        app::fireEvent(view.onEventChecked, &view, std::string("FrameStart"), true);
        controller->start();
        EXPECT_TRUE(runUntil([&] { return !view.log.empty(); }));
    }
    // Released: events keep arriving on the camera's side, and none reaches the dock.
    const size_t before = view.log.size();
    EXPECT_TRUE(waitFrames(5));
    QCoreApplication::processEvents();
    EXPECT_LE(view.log.size(), before + 1); // at most one posted before the release

    // A device closed behind the controller's back (a configuration load closes every device) is let go.
    app::DeviceEventsViewController events(&view, controller);
    controller->stop();
    controller.reset();
    events.reset(nullptr);
    EXPECT_FALSE(events.isBound());
    app::fireEvent(view.onEventChecked, &view, std::string("FrameStart"), true);
}

} // namespace
