// The main controller's tool docks over the program's device controllers and the library's virtual cameras: the
// dock controllers are made on the selected camera, follow the selection and go when no camera is left.
#include "../vyn/VirtualCameras.h"
#include "MenuFakes.h"
#include "support/FakePropertyView.h"

#include "app/MainModel.h"
#include "app/MainViewController.h"
#include "app/VideoDeviceAdapter.h"
#include "filter/FilterBase.h"
#include "filter/FilterPipeline.h"
#include "support/FakeMainView.h"
#include "support/Polling.h"
#include "support/TempHome.h"
#include "support/WindowlessLiveView.h"
#include "view_interfaces/IDeviceEventView.h"
#include "view_interfaces/IGenICamPropertyView.h"
#include "view_interfaces/ILutView.h"
#include "view_interfaces/IMenuItem.h"
#include "view_interfaces/IMenuListButton.h"
#include "view_interfaces/IParameterView.h"
#include "vyn/PropFloat.h"
#include "vyn/PropertyMap.h"
#include "vyn_ui_records/StreamRestartInfo.h"

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

class EventDock : public app::IDeviceEventView {
public:
    void setEvents(std::vector<app::DeviceEventEntry> e) override { events = std::move(e); }
    void selectEvent(std::string) override {}
    void setEventChecked(std::string, bool) override {}
    void appendLog(std::string) override {}
    void setEnabled(bool e) override { enabled = e; }
    void clearLog() override {}
    void setLog(std::vector<std::string>) override {}
    std::vector<app::DeviceEventEntry> events;
    bool enabled = false;
};

class FilterDock : public app::IParameterView {
public:
    void setEnabled(bool e) override { enabled = e; }
    void updateItems(std::vector<std::wstring> n) override
    {
        names = std::move(n);
        selected = names.empty() ? L"" : names.front();
    }
    std::wstring selectedItem() override { return selected; }
    void setItemEnabled(bool e) override { itemEnabled = e; }
    void clearParameters() override
    {
        parameters.clear();
        ++refreshes;
    }
    void addParameters(std::vector<std::shared_ptr<helper::Parameter>> p) override
    {
        parameters.insert(parameters.end(), p.begin(), p.end());
    }
    std::vector<std::wstring> names;
    std::wstring selected;
    bool enabled = false, itemEnabled = false;
    int refreshes = 0;
    std::vector<std::shared_ptr<helper::Parameter>> parameters;
};

class GenICamDock : public app::IGenICamPropertyView {
public:
    void setGrabber(vyn::Grabber* g) override { grabbers.push_back(g); }
    void clearProperties() override { grabbers.push_back(nullptr); }
    bool close() override { return true; }
    void raise() override {}
    void setRecordingActive(bool) override {}
    // What the dock was told to show, in order; null for each emptying.
    std::vector<vyn::Grabber*> grabbers;
};

class LutDock : public app::ILutView {
public:
    void updateData(std::vector<std::wstring>, std::wstring, const app::LutSelectorData&) override { ++updates; }
    int updates = 0;
};

// A live view without a window: it counts the pictures the camera's frame thread hands it.
class CountingLiveView : public testsupport::WindowlessLiveView {
public:
    void frameReady() override { ++frames; }
    std::atomic<int> frames{0};
};

// The main window's docks: made on request, the same one while open; closing fires the dock's close list, as
// the window's close event does, and the window lets go of it.
class DockView : public testsupport::FakeMainView {
public:
    template <typename D> static void close(std::shared_ptr<D>& dock, int& count)
    {
        if (auto d = std::move(dock)) {
            ++count;
            app::fireEvent(d->onClosed, d.get());
        }
    }
    std::shared_ptr<app::IPropertyView> showPropertyView() override
    {
        if (!properties)
            properties = std::make_shared<fakeview::PropertyView>();
        return properties;
    }
    void closePropertyView() override { close(properties, propertiesClosed); }
    // Live views only where a test asks for them: the dock tests need none.
    std::shared_ptr<app::ILiveView> createLiveView(const std::wstring&) override
    {
        if (!withLiveViews)
            return {};
        liveViews.push_back(std::make_shared<CountingLiveView>());
        return liveViews.back();
    }
    std::shared_ptr<app::ILutView> showLutView() override
    {
        if (!lut)
            lut = std::make_shared<LutDock>();
        return lut;
    }
    void closeLutView() override { close(lut, lutClosed); }
    std::shared_ptr<app::IDeviceEventView> showDeviceEventView() override
    {
        if (!events)
            events = std::make_shared<EventDock>();
        return events;
    }
    void closeDeviceEventView() override { close(events, eventsClosed); }
    std::shared_ptr<app::IParameterView> showFilterSettingsView() override
    {
        if (!filters)
            filters = std::make_shared<FilterDock>();
        return filters;
    }
    void closeFilterSettingsView() override { close(filters, filtersClosed); }
    std::shared_ptr<app::IGenICamPropertyView> showGenICamPropertyView(vyn::PropCategory, vyn::Grabber* g,
                                                                       app::GenICamStreamRestart r) override
    {
        restart = std::move(r);
        if (!genICam) {
            genICam = std::make_shared<GenICamDock>();
            genICam->grabbers.push_back(g);
        }
        return genICam;
    }
    void closeGenICamPropertyView() override
    {
        if (genICam) {
            genICam.reset();
            ++genICamClosed;
        }
    }

    std::shared_ptr<fakeview::PropertyView> properties;
    std::shared_ptr<GenICamDock> genICam;
    std::shared_ptr<LutDock> lut;
    std::shared_ptr<EventDock> events;
    std::shared_ptr<FilterDock> filters;
    app::IMenuListButton* addRibbonListButton(const std::wstring&, const std::wstring&,
                                              const std::wstring& item) override
    {
        return item == L"Dialogs" ? &dialogs : nullptr;
    }

    void showContextMenu(int, int, std::vector<app::ContextMenuEntry> e) override { menu = std::move(e); }
    bool menuChecked(const std::string& text)
    {
        for (const auto& e : menu)
            if (e.text == text)
                return e.checked;
        return false;
    }

    std::vector<app::ContextMenuEntry> menu;
    app::GenICamStreamRestart restart;
    bool withLiveViews = false;
    std::vector<std::shared_ptr<CountingLiveView>> liveViews;
    FakeMenuListButton dialogs;
    int propertiesClosed = 0, lutClosed = 0, eventsClosed = 0, filtersClosed = 0, genICamClosed = 0;
};

class Docks : public VirtualCameraTest {
protected:
    void SetUp() override
    {
        VirtualCameraTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        configure(R"({"devices":[{"model":"VC-1","serial":"11","unique_name":"VC-1 11"},
                                 {"model":"VC-2","serial":"22","unique_name":"VC-2 22"}]})");
        app::MainModel::dispatchOnUnload();
        model = std::make_shared<app::MainModel>();
        controller = std::make_unique<app::MainViewController>(view, model);
        ASSERT_TRUE(model->openDeviceByName(L"VC-1 11", true));
        first = model->selectedDevice();
        ASSERT_TRUE(model->openDeviceByName(L"VC-2 22", true));
        second = model->selectedDevice();
        ASSERT_TRUE(app::videoDeviceOf(first) && app::videoDeviceOf(second));
        // Tell the cameras apart by their gain.
        gain(*first).setValue(gain(*first).maximum());
        gain(*second).setValue(gain(*second).minimum());
        select(first);
    }
    void TearDown() override
    {
        controller.reset();
        first.reset(), second.reset();
        if (model)
            model->closeAllDevices();
        model.reset();
        app::MainModel::dispatchOnUnload();
        VirtualCameraTest::TearDown();
    }
    static vyn::PropFloat gain(app::IDeviceController& d) { return d.grabber()->devicePropertyMap().findFloat("Gain"); }
    void select(const app::MainModel::DevicePtr& d)
    {
        model->select_device(d->deviceInfo());
        settle();
    }
    // Runs the window's tick and Qt's posted events until the condition holds, at most 10 s.
    template <typename F> bool tickUntil(F condition)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            app::fireEvent(view->onTick, view.get());
            QCoreApplication::processEvents();
            if (condition())
                return true;
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    void settle()
    {
        for (int i = 0; i < 30; ++i) {
            app::fireEvent(view->onTick, view.get());
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    double gainRow()
    {
        const auto* row = view->properties ? view->properties->row(L"Gain") : nullptr;
        return row ? row->value : -1;
    }

    testsupport::TempHome home;
    std::shared_ptr<DockView> view = std::make_shared<DockView>();
    std::shared_ptr<app::MainModel> model;
    std::unique_ptr<app::MainViewController> controller;
    app::MainModel::DevicePtr first, second;
};

TEST_F(Docks, ThePropertyDockFollowsTheSelectedCameraAndGoesWithTheLastOne)
{
    app::fireEvent(view->onShowSettings, view.get(), std::wstring());
    ASSERT_TRUE(view->properties);
    ASSERT_TRUE(tickUntil([&] { return gainRow() == gain(*first).getValue(); })) << gainRow();

    select(second);
    EXPECT_TRUE(tickUntil([&] { return gainRow() == gain(*second).getValue(); })) << "rebuilt on the new selection";

    // Update reads the rows again from the selected camera.
    gain(*second).setValue(gain(*second).maximum());
    app::fireEvent(view->onUpdateProperties, view.get());
    EXPECT_TRUE(tickUntil([&] { return gainRow() == gain(*second).maximum(); }));

    // Closing another camera leaves the dock on the selected one; closing the selected one lets it go.
    model->close_device(first, true, true);
    settle();
    EXPECT_EQ(view->propertiesClosed, 0);
    EXPECT_EQ(gainRow(), gain(*second).getValue());
    model->close_device(second, true, true);
    settle();
    EXPECT_EQ(view->propertiesClosed, 1) << "the dock closes and its controller goes";
    EXPECT_FALSE(view->properties);

    // The next command makes a new controller on the camera then selected.
    ASSERT_TRUE(model->openDeviceByName(L"VC-2 22", true));
    settle();
    app::fireEvent(view->onShowSettings, view.get(), std::wstring());
    ASSERT_TRUE(view->properties);
    EXPECT_TRUE(tickUntil([&] { return gainRow() == gain(*model->selectedDevice()).getValue(); }));
}

TEST_F(Docks, TheContextMenuOpensThePropertyDockWithItsRowsAndShowsItOpen)
{
    auto choose = [&](const char* text, bool checked) {
        app::fireEvent(view->onContextMenuAction, view.get(), std::string(text), checked);
    };
    app::fireEvent(view->onContextMenu, view.get(), 5, 5);
    EXPECT_FALSE(view->menuChecked("Show Settings"));
    choose("Show Settings", true);
    ASSERT_TRUE(view->properties);
    ASSERT_TRUE(tickUntil([&] { return gainRow() == gain(*first).getValue(); })) << "the dock got its rows";
    app::fireEvent(view->onContextMenu, view.get(), 5, 5);
    EXPECT_TRUE(view->menuChecked("Show Settings"));

    // Reset reads the rows again from the camera.
    gain(*first).setValue(gain(*first).minimum());
    choose("Reset Properties", false);
    EXPECT_TRUE(tickUntil([&] { return gainRow() == gain(*first).getValue(); }));

    choose("Show Settings", false);
    EXPECT_EQ(view->propertiesClosed, 1);
    choose("Show Settings", false);
    EXPECT_EQ(view->propertiesClosed, 1) << "a closed dock is not closed twice";
}

} // namespace

namespace {

TEST_F(Docks, TheDialogsMenuOpensTheLutAndEventDocksOnTheSelectedCameraAndTheyFollowIt)
{
    controller->updateDialogsMenu();
    ASSERT_TRUE(view->dialogs.entry(L"LUT")) << "the virtual cameras have a LUT";
    ASSERT_TRUE(view->dialogs.entry(L"Device Events"));
    view->dialogs.toggle(L"LUT", true);
    view->dialogs.toggle(L"Device Events", true);
    ASSERT_TRUE(tickUntil([&] { return view->lut && view->events; }));
    EXPECT_TRUE(tickUntil([&] { return view->lut->updates > 0 && !view->events->events.empty(); }))
        << "each controller read the selected camera";
    EXPECT_TRUE(view->events->enabled);
    settle();
    EXPECT_TRUE(view->dialogs.entry(L"LUT")->checked && view->dialogs.entry(L"Device Events")->checked);

    // Switching the camera reads the new one; the docks stay.
    const int lutUpdates = view->lut->updates;
    view->events->events.clear();
    select(second);
    EXPECT_GT(view->lut->updates, lutUpdates);
    EXPECT_FALSE(view->events->events.empty());

    // Unchecking closes the dock and the menu shows it; checking again makes a new dock and controller.
    view->dialogs.toggle(L"LUT", false);
    settle();
    EXPECT_EQ(view->lutClosed, 1);
    EXPECT_FALSE(view->dialogs.entry(L"LUT")->checked);
    view->dialogs.toggle(L"LUT", true);
    ASSERT_TRUE(tickUntil([&] { return view->lut && view->lut->updates > 0; }));

    // The selected camera closing takes both docks and their controllers.
    model->close_device(second, true, true);
    settle();
    EXPECT_EQ(view->lutClosed, 2);
    EXPECT_EQ(view->eventsClosed, 1);
}

TEST_F(Docks, TheFilterDockShowsAndSwitchesTheSelectedCamerasFilters)
{
    app::fireEvent(view->onShowFilterView, view.get());
    ASSERT_TRUE(view->filters);
    std::vector<std::wstring> expected;
    for (const auto& f : first->filters().filters())
        expected.push_back(f->name());
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(view->filters->names, expected);
    const std::wstring chosen = view->filters->selected;
    auto filterOf = [&](const app::MainModel::DevicePtr& d) {
        for (const auto& f : d->filters().filters())
            if (f->name() == chosen)
                return f;
        return std::shared_ptr<filter::FilterBase>();
    };
    EXPECT_FALSE(view->filters->itemEnabled);
    EXPECT_TRUE(view->filters->parameters.empty()) << "a disabled filter shows no parameters";

    // The switch enables the chosen filter of the selected camera only.
    app::fireEvent(view->filters->enabledChanged, view->filters.get(), true);
    EXPECT_TRUE(filterOf(first)->isEnabled());
    EXPECT_FALSE(filterOf(second)->isEnabled());
    EXPECT_TRUE(view->filters->itemEnabled);
    EXPECT_FALSE(view->filters->parameters.empty());

    select(second);
    EXPECT_FALSE(view->filters->itemEnabled) << "the other camera's filter is off";
    EXPECT_TRUE(view->filters->parameters.empty());
    select(first);
    EXPECT_TRUE(view->filters->itemEnabled);

    // A format change refreshes the dock: at once on the GUI thread, at the next pass from a library thread.
    int refreshes = view->filters->refreshes;
    app::MainModel::DevicePtr selected = model->selectedDevice();
    app::fireEvent(model->videoFormatChangedEvents, nullptr, *selected);
    EXPECT_EQ(view->filters->refreshes, refreshes + 1);
    std::thread([&] { app::fireEvent(model->videoFormatChangedEvents, nullptr, *selected); }).join();
    EXPECT_EQ(view->filters->refreshes, refreshes + 1) << "no dock work on the library's thread";
    app::fireEvent(view->onTick, view.get());
    EXPECT_EQ(view->filters->refreshes, refreshes + 2);

    model->closeAllDevices();
    settle();
    EXPECT_EQ(view->filtersClosed, 1);
}

TEST_F(Docks, TheGenICamDockIsEmptiedWhenItsCameraClosesAndGoesWithTheLast)
{
    controller->onShowGenICamSettings();
    ASSERT_TRUE(view->genICam);
    auto dock = view->genICam;
    EXPECT_EQ(dock->grabbers, std::vector<vyn::Grabber*>{first->grabber()});
    controller->onShowGenICamSettings();
    EXPECT_EQ(view->genICam, dock) << "the open dock is raised, not made again";

    // The selected camera closes with another open: the dock is emptied at the click, before the close runs
    // (this window has no tabs to pass the selection on, so the refresh after the close is not followed here).
    app::fireEvent(view->onCloseDevice, view.get());
    EXPECT_EQ(dock->grabbers.back(), nullptr);
    EXPECT_EQ(view->genICamClosed, 0);
    ASSERT_TRUE(tickUntil([&] { return model->getDevices().size() == 1; }));

    // With one camera left the command closes the dock at once.
    select(second);
    controller->onShowGenICamSettings();
    ASSERT_TRUE(view->genICam);
    const int closed = view->genICamClosed;
    app::fireEvent(view->onCloseDevice, view.get());
    EXPECT_EQ(view->genICamClosed, closed + 1);
    ASSERT_TRUE(tickUntil([&] { return model->getDevices().empty(); }));
}

// What the GenICam controls send: a restart of the stream they stopped, or its failure.
vyn::ui::StreamRestartInfo restartRequest(int setupOption = 0)
{
    vyn::ui::StreamRestartInfo own;
    own.restart = 1;
    own.setupOption = setupOption;
    return own;
}

vyn::ui::StreamRestartInfo failedRestart()
{
    vyn::ui::StreamRestartInfo failed;
    failed.restartFailed = 1;
    failed.failureMessage = "stream setup failed";
    return failed;
}

TEST_F(Docks, AFailedStreamRestartStopsTheCameraAndTellsTheUser)
{
    model->start();
    ASSERT_TRUE(tickUntil([&] { return first->isRunning(); }));
    controller->onShowGenICamSettings();
    ASSERT_TRUE(view->restart);

    const auto again = view->restart(*first->grabber(), restartRequest());
    EXPECT_EQ(again.restart, 1);
    EXPECT_TRUE(again.sink) << "a restart gets a new sink";

    const auto answer = view->restart(*first->grabber(), failedRestart());
    EXPECT_FALSE(answer.sink) << "no sink for a stream that stays stopped";
    EXPECT_FALSE(first->isRunning());
    settle();
    ASSERT_EQ(view->messages.size(), 1u);
    EXPECT_NE(view->messages[0].find(L"stream setup failed"), std::wstring::npos);
}

TEST_F(Docks, AStreamRestartReachesTheControllerOfTheCameraWhoseStreamStopped)
{
    model->start();
    ASSERT_TRUE(tickUntil([&] { return first->isRunning(); }));
    select(second);
    model->start();
    ASSERT_TRUE(tickUntil([&] { return second->isRunning(); }));
    controller->onShowGenICamSettings();
    ASSERT_TRUE(view->restart);

    // The controls of the first camera, while the second is selected: the first camera's controller feeds the
    // stream, and its failure stops the first camera only.
    const auto own = restartRequest(1);
    const auto again = view->restart(*first->grabber(), own);
    EXPECT_EQ(again.setupOption, 0);
    EXPECT_TRUE(again.sink);
    view->restart(*first->grabber(), failedRestart());
    EXPECT_FALSE(first->isRunning());
    EXPECT_TRUE(second->isRunning());

    // A grabber of no open camera keeps the controls' own record.
    vyn::Grabber other;
    const auto kept = view->restart(other, own);
    EXPECT_EQ(kept.setupOption, 1);
    EXPECT_FALSE(kept.sink);
}

// The controller goes while both cameras stream into its live views: a frame thread still inside a handler is
// waited for, later frames are refused, and the cameras go on streaming (the sanitizers' runs prove that nothing
// freed is used meanwhile).
class StreamingViews : public Docks {
protected:
    void SetUp() override
    {
        view->withLiveViews = true;
        Docks::SetUp();
    }
    static uint64_t delivered(app::IDeviceController& d)
    {
        std::array<uint64_t, vyn::StreamCounterCount> counters{};
        d.updateStatistics(counters);
        return counters[vyn::SinkDelivered];
    }
};

TEST_F(StreamingViews, TheControllerGoesWhileBothCamerasStreamIntoItsViews)
{
    for (const auto& d : {first, second}) {
        select(d);
        model->start();
        ASSERT_TRUE(tickUntil([&] { return d->isRunning(); }));
    }
    ASSERT_EQ(view->liveViews.size(), 2u);
    ASSERT_TRUE(tickUntil([&] { return view->liveViews[0]->frames > 2 && view->liveViews[1]->frames > 2; }));
    controller.reset();
    const int shown[2] = {view->liveViews[0]->frames, view->liveViews[1]->frames};
    const uint64_t before[2] = {delivered(*first), delivered(*second)};
    EXPECT_TRUE(
        testsupport::waitUntil([&] { return delivered(*first) > before[0] + 2 && delivered(*second) > before[1] + 2; },
                               std::chrono::seconds(10)));
    EXPECT_EQ(view->liveViews[0]->frames, shown[0]);
    EXPECT_EQ(view->liveViews[1]->frames, shown[1]);
}

} // namespace
