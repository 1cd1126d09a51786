#include "MenuFakes.h"
#include "ModelFixture.h"
#include "support/FakePropertyView.h"

#include "ImageUtil/Image.h"
#include "ImageUtil/rotate_flip.h"
#include "application/IApplicationContext.h"

#include "app/HostPluginContext.h"
#include "app/MainViewController.h"
#include "helper/FileUtil.h"
#include "helper/Localization.h"
#include "helper/TextUtil.h"
#include "liveview/LiveViewController.h"
#include "plugins/measure/PluginMeasure.h"
#include "support/FakeApplicationContext.h"
#include "support/FakeMainView.h"
#include "support/Polling.h"
#include "view_interfaces/ILiveView.h"
#include "view_interfaces/IVideoformatFramerateDialog.h"

#include <QApplication>
#include <QMessageBox>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

namespace {

using app::MainModel;
using app::MainViewController;
namespace fs = std::filesystem;

class FakeLiveView : public app::ILiveView {
public:
    orvix::Vec2<float> size() override { return viewSize; }
    void setFocus(bool) override {}
    orvix::IGui* gui() override { return nullptr; }
    void setSelected(bool s) override { selected = s; }
    void keyUp(int key) override { keys.push_back(-key); }
    void keyDown(int key) override { keys.push_back(key); }
    bool isPanning() override { return false; }

    orvix::Vec2<float> viewSize{1280, 968};
    bool selected = false;
    std::vector<int> keys;
};

class FakeFormatDialog : public app::IVideoformatFramerateDialog {
public:
    void setDevice(std::string model, std::string serial) override
    {
        title = model + "(" + serial + ")";
        formats = pixelFormatsProvider();
    }
    std::string pixelFormat() override { return "RGB8"; }
    orvix::Vec2<int> resolution() override { return {640, 480}; }
    double frameRate() override { return 15; }
    std::string title;
    std::vector<std::string> formats;
};

// The main window with live view tabs: the controller's tabs are kept in order, as the container would.
class TabbedView : public testsupport::FakeMainView {
public:
    std::shared_ptr<app::ILiveView> createLiveView(const std::wstring& name) override
    {
        names.push_back(name);
        return std::make_shared<FakeLiveView>();
    }
    void addLiveView(std::shared_ptr<app::ILiveView> view) override
    {
        tabs.push_back(std::static_pointer_cast<FakeLiveView>(view));
        if (activateAddedViews)
            app::fireEvent(onLiveViewActivated, view.get());
    }
    void removeLiveView(std::shared_ptr<app::ILiveView> view) override
    {
        std::erase(tabs, view);
        // A tab widget may show a neighbour of the closed tab, not the first one.
        app::IViewBase* shown = tabs.empty()               ? nullptr
                                : lastTabShownAfterRemoval ? tabs.back().get()
                                                           : tabs.front().get();
        app::fireEvent(onLiveViewActivated, shown);
    }
    // As the window's modal boxes do: their event loop runs the timer's ticks while they are open.
    void showMessageBox(const std::wstring& boxTitle, const std::wstring& text, std::shared_ptr<void> keepAlive,
                        std::function<void()> done) override
    {
        openBoxes.push_back(text);
        FakeMainView::showMessageBox(boxTitle, text, std::move(keepAlive), {});
        // A real box on the screen where the test has widgets: the model looks for one.
        std::unique_ptr<QMessageBox> shown;
        if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
            shown = std::make_unique<QMessageBox>(QMessageBox::Critical, QString::fromStdWString(boxTitle),
                                                  QString::fromStdWString(text));
            shown->show();
        }
        // Runs once: the boxes it opens in turn run no hook.
        if (auto hook = std::exchange(whileBoxOpen, nullptr))
            hook();
        std::erase(openBoxes, text);
        if (done)
            done();
    }
    void closeMessageBoxes(const std::wstring& text) override { closedBoxes.push_back(text); }
    std::vector<vyn::DeviceInfo> openDeviceInfos() override
    {
        std::vector<vyn::DeviceInfo> infos;
        for (const auto& t : tabs)
            infos.push_back(t->deviceInfo);
        return infos;
    }
    bool isMinimized() override { return minimized; }
    // The measurement plug-in's tab is kept apart, so that the main controller's own items can be compared.
    FakeRibbon& ribbonOf(const std::wstring& tab) { return tab == L"Measure/Measure" ? measureRibbon : ribbon; }
    app::IMenuListButton* addRibbonListButton(const std::wstring& tab, const std::wstring&,
                                              const std::wstring& item) override
    {
        return ribbonOf(tab).list(item);
    }
    app::IMenuButton* addRibbonButton(const std::wstring& tab, const std::wstring&, const std::wstring& item) override
    {
        return ribbonOf(tab).button(item);
    }
    void removeRibbonButton(const std::wstring&, const std::wstring&, const std::wstring& item) override
    {
        ribbon.remove(item);
    }

    std::shared_ptr<app::IVideoformatFramerateDialog> showVideoformatFramerateDialog() override
    {
        dialog = std::make_shared<FakeFormatDialog>();
        return dialog;
    }

    app::IPropertyView* showGenericPropertyView(const std::wstring& title) override
    {
        pages.push_back(std::make_unique<fakeview::PropertyView>());
        pageTitles.push_back(title);
        return pages.back().get();
    }

    FakeRibbon ribbon;
    bool lastTabShownAfterRemoval = false;
    // False as views side by side: a view added is not the one activated.
    bool activateAddedViews = true;
    std::function<void()> whileBoxOpen;
    std::vector<std::wstring> openBoxes, closedBoxes;
    FakeRibbon measureRibbon;
    std::vector<std::unique_ptr<fakeview::PropertyView>> pages;
    std::vector<std::wstring> pageTitles;
    std::shared_ptr<FakeFormatDialog> dialog;
    std::vector<std::wstring> names;
    std::vector<std::shared_ptr<FakeLiveView>> tabs;
    bool minimized = false;
};

class Controller : public Model {
protected:
    void SetUp() override
    {
        Model::SetUp();
        if (HasFatalFailure())
            return;
        MainModel::dispatchOnUnload(); // the controller makes the program's plug-ins
        shared = std::shared_ptr<MainModel>(model.get(), [](MainModel*) {});
        controller = std::make_unique<MainViewController>(view, shared);
    }
    void TearDown() override
    {
        controller.reset();
        Model::TearDown();
    }
    void tick() { app::fireEvent(view->onTick, view.get()); }
    // Ticks until the condition holds (at most 10 s), as the window's timer would.
    template <typename F> bool tickUntil(F condition)
    {
        return testsupport::waitUntil(condition, std::chrono::seconds(10), std::chrono::milliseconds(2),
                                      [this] { tick(); });
    }
    MainModel::DevicePtr openWithTab(const std::wstring& name)
    {
        auto d = open(name);
        const auto before = view->tabs.size();
        EXPECT_TRUE(tickUntil([&] { return view->tabs.size() > before; }));
        return d;
    }

    std::shared_ptr<TabbedView> view = std::make_shared<TabbedView>();
    std::shared_ptr<MainModel> shared;
    std::unique_ptr<MainViewController> controller;
};

TEST_F(Controller, ConstructionSetsUpTheWindowAndThePlugins)
{
    EXPECT_EQ(view->title, L"Vantrel 4.2");
    EXPECT_EQ(view->size.x, 960);
    EXPECT_EQ(MainModel::getPlugins().size(), 6u);
    const auto* host = dynamic_cast<app::Plugin::HostPluginContext*>(app::Plugin::currentPluginContext());
    ASSERT_TRUE(host);
    EXPECT_EQ(host->mainController(), controller.get());
    EXPECT_FALSE(view->captureControlsEnabled) << "no device yet";
    const std::vector<size_t> counts = {view->onTick.size(), view->onClose.size(), view->onZoomFitAll.size(),
                                        view->onLiveViewsChanged.size(), view->onKeyUp.size()};
    EXPECT_EQ(counts, std::vector<size_t>(5, 1u));
    EXPECT_EQ(view->onLoad.size(), 2u) << "the print, then the start-up handler";
}

TEST_F(Controller, AnOpenedDeviceGetsATabThatFollowsItsViewState)
{
    auto a = open(L"VC-1 11");
    fake(a).flip.rotation = 90;
    fake(a).flip.horizontal_flip = true;
    ASSERT_TRUE(tickUntil([&] { return view->tabs.size() == 1; }));
    EXPECT_EQ(view->names, std::vector<std::wstring>{L"VC-1 11"});
    auto lv = controller->getLiveViewController(a->deviceInfo());
    ASSERT_TRUE(lv);
    EXPECT_EQ(lv->rotation(), 90.0f);
    EXPECT_TRUE(lv->isFlipHorizontal());
    EXPECT_EQ(controller->activeLiveView(), view->tabs[0].get());
    EXPECT_TRUE(view->captureControlsEnabled);

    // Rotate left four times: back at 0, the stored rotation following each step.
    std::vector<float> stored;
    for (int i = 0; i < 4; ++i) {
        app::fireEvent(view->onRotateLeft, view.get());
        stored.push_back(fake(a).flip.rotation);
    }
    EXPECT_EQ(stored, (std::vector<float>{0, 270, 180, 90}));
    app::fireEvent(view->onFlipVertical, view.get());
    EXPECT_TRUE(fake(a).flip.vertical_flip);

    // Keys go to the active live view.
    app::fireEvent(view->onKeyDown, view.get(), orvix::KEY_Q);
    EXPECT_EQ(view->tabs[0]->keys, std::vector<int>{orvix::KEY_Q});
}

TEST_F(Controller, ZoomsUseBothDimensionsAndTheRotationAndNeverDivideByZero)
{
    auto a = openWithTab(L"VC-1 11");
    auto lv = controller->getLiveViewController(a->deviceInfo());
    // The arithmetic has its own table (ZoomFitTest): here each kind of fit gets the camera's size and rotation.
    struct Case {
        float viewW, viewH;
        int64_t imageW, imageH;
        float rotation;
        bool fit, fill;
        float zoom;
    };
    const std::vector<Case> cases = {
        {1280, 968, 640, 480, 0, false, false, 1.0f},
        {1280, 480, 640, 480, 0, false, true, 2.0f},
        {480, 1280, 640, 480, 90, true, false, 1.0f},
    };
    for (const auto& c : cases) {
        view->tabs[0]->viewSize = {c.viewW, c.viewH};
        fake(a).format = videoFormat(c.imageW, c.imageH, "Mono8");
        fake(a).flip = {};
        fake(a).flip.rotation = c.rotation;
        controller->fitZoom(a->deviceInfo(), lv, c.fit, c.fill);
        EXPECT_FLOAT_EQ(lv->zoom(), c.zoom) << c.viewW << "x" << c.viewH << " " << c.imageW << "x" << c.imageH;
    }
    const float before = lv->zoom();
    fake(a).format = videoFormat(0, 0, "Mono8");
    controller->fitZoom(a->deviceInfo(), lv, true, false);
    app::fireEvent(view->onZoomFit, view.get());
    app::fireEvent(view->onZoomFill, view.get());
    EXPECT_EQ(lv->zoom(), before) << "no picture size: the zoom stays";

    // The "Fit" and "Fill" commands keep an 8-pixel margin.
    fake(a).format = videoFormat(1920, 1080, "Mono8");
    fake(a).flip = {};
    view->tabs[0]->viewSize = {968, 548};
    app::fireEvent(view->onZoomFit, view.get());
    EXPECT_FLOAT_EQ(lv->zoom(), 0.5f);
    EXPECT_EQ(controller->statusItems().getString(L"Zoom"), L"50%");
    view->tabs[0]->viewSize = {1928, 2000};
    app::fireEvent(view->onZoomFill, view.get());
    EXPECT_FLOAT_EQ(lv->zoom(), 1992.0f / 1080);

    fake(a).format = videoFormat(640, 480, "Mono8");
    app::fireEvent(view->onZoomFactor, view.get(), 0.5f);
    EXPECT_EQ(controller->statusItems().getString(L"Zoom"), L"50%");
    EXPECT_TRUE(fake(a).flip.changed);
    EXPECT_EQ(fake(a).flip.zoom, 0.5f);
    app::fireEvent(view->onZoomIn, view.get());
    EXPECT_EQ(fake(a).flip.zoom, 0.625f);
}

// A new view is fitted before it is laid out: once it has its size it is fitted again, and so is a view at its fit
// whose size changes (docks, the window), until it is zoomed another way. The status bar tells the zoom from the
// start, and the program's own refits leave the camera's zoom unchanged by the user.
TEST_F(Controller, AViewAtItsFitIsFittedAgainWhenItsSizeChanges)
{
    auto a = open(L"VC-1 11");
    fake(a).format = videoFormat(1920, 1080, "Mono8");
    ASSERT_TRUE(tickUntil([&] { return view->tabs.size() == 1; }));
    FakeLiveView& tab = *view->tabs[0];
    auto lv = controller->getLiveViewController(a->deviceInfo());
    ASSERT_EQ(model->selectedDevice(), a);
    EXPECT_FLOAT_EQ(lv->zoom(), 1272.0f / 1920);
    EXPECT_EQ(controller->statusItems().getString(L"Zoom"), L"66%");
    auto resize = [&](float w, float h) {
        tab.viewSize = {w, h};
        app::fireEvent(tab.onResize, &tab, int(w), int(h));
    };
    resize(968, 548);
    EXPECT_FLOAT_EQ(lv->zoom(), 0.5f) << "laid out smaller, the new view shows its picture whole";
    EXPECT_EQ(controller->statusItems().getString(L"Zoom"), L"50%");
    EXPECT_FALSE(fake(a).flip.changed);
    resize(3848, 2168);
    EXPECT_FLOAT_EQ(lv->zoom(), 1.0f) << "the opening fit shows 1:1 at most";

    // The Fit command's rule is kept: no limit, 8 pixels to spare.
    resize(968, 548);
    app::fireEvent(view->onZoomFit, view.get());
    EXPECT_FLOAT_EQ(lv->zoom(), 0.5f);
    resize(3848, 2168);
    EXPECT_FLOAT_EQ(lv->zoom(), 2.0f);

    // Zoomed by a step, or by the wheel, the view keeps its zoom whatever its size.
    app::fireEvent(view->onZoomIn, view.get());
    const float stepped = lv->zoom();
    resize(968, 548);
    EXPECT_EQ(lv->zoom(), stepped);
    app::fireEvent(view->onZoomFit, view.get());
    app::fireEvent(tab.onZoomIn, &tab, orvix::Vec2<float>{10, 10});
    const float wheeled = lv->zoom();
    resize(1928, 1088);
    EXPECT_EQ(lv->zoom(), wheeled);
}

// Three cameras of different sizes in views side by side: a camera that reports its size (as one does while its
// configuration is applied on opening, before its view is the active one) leaves every other view's zoom alone,
// and a camera whose view the user works in refits only that view.
TEST_F(Controller, EveryViewKeepsItsOwnZoomWhileOtherCamerasOpenOrChangeSize)
{
    view->activateAddedViews = false;
    struct Camera {
        const wchar_t* name;
        int64_t width, height;
    };
    const Camera cameras[] = {{L"VC-1 11", 800, 600}, {L"VC-2 22", 1920, 1080}, {L"VC-3 33", 2048, 2048}};
    std::vector<MainModel::DevicePtr> devices;
    std::vector<std::shared_ptr<app::LiveViewController>> views;
    for (const auto& c : cameras) {
        auto d = open(c.name);
        fake(d).format = videoFormat(c.width, c.height, "Mono8");
        fake(d).deviceEvents.resolutionChanged(*d);
        ASSERT_TRUE(tickUntil([&] { return view->tabs.size() == devices.size() + 1; }));
        tick(); // the work the size report queued
        devices.push_back(d);
        views.push_back(controller->getLiveViewController(d->deviceInfo()));
        if (devices.size() == 1)
            app::fireEvent(view->onLiveViewActivated, view->tabs[0].get());
    }
    ASSERT_EQ(model->selectedDevice(), devices[2]);
    ASSERT_EQ(controller->activeLiveView(), view->tabs[0].get());
    // Each fits its own picture into its 1280 x 968 view, 1:1 at most, 8 pixels to spare.
    EXPECT_FLOAT_EQ(views[0]->zoom(), 1.0f);
    EXPECT_FLOAT_EQ(views[1]->zoom(), 1272.0f / 1920);
    EXPECT_FLOAT_EQ(views[2]->zoom(), 960.0f / 2048);

    // The second camera halves its picture by binning while the first one's view is active: no view changes.
    fake(devices[1]).format = videoFormat(960, 540, "Mono8");
    fake(devices[1]).deviceEvents.binningSkippingChanged(*devices[1]);
    tick();
    EXPECT_FLOAT_EQ(views[0]->zoom(), 1.0f);
    EXPECT_FLOAT_EQ(views[1]->zoom(), 1272.0f / 1920);
    // Once its view is the active one, its next report refits that view alone, 15 pixels to spare.
    app::fireEvent(view->onLiveViewActivated, view->tabs[1].get());
    fake(devices[1]).deviceEvents.resolutionChanged(*devices[1]);
    tick();
    EXPECT_FLOAT_EQ(views[0]->zoom(), 1.0f);
    EXPECT_FLOAT_EQ(views[1]->zoom(), 1265.0f / 960);
    EXPECT_FLOAT_EQ(views[2]->zoom(), 960.0f / 2048);

    // A zoom step on the active view is stored for its own camera, not for the one selected before.
    app::fireEvent(view->onLiveViewActivated, view->tabs[0].get());
    model->select_device(devices[2]->deviceInfo());
    const float thirdStored = fake(devices[2]).flip.zoom;
    app::fireEvent(view->onZoomOut, view.get());
    EXPECT_LT(views[0]->zoom(), 1.0f);
    EXPECT_EQ(fake(devices[0]).flip.zoom, views[0]->zoom());
    EXPECT_EQ(fake(devices[2]).flip.zoom, thirdStored);
    EXPECT_FLOAT_EQ(views[2]->zoom(), 960.0f / 2048);
}

TEST_F(Controller, CloseActsOnTheDeviceSelectedAtTheClick)
{
    auto a = openWithTab(L"VC-1 11");
    auto b = openWithTab(L"VC-2 22");
    app::fireEvent(view->onCloseDevice, view.get());                // b is selected
    app::fireEvent(view->onCloseDevice, view.get());                // a second click before the close ran
    app::fireEvent(view->onLiveViewActivated, view->tabs[0].get()); // and a switch to a's tab
    ASSERT_TRUE(tickUntil([&] { return model->getDevices().size() == 1; }));
    for (int i = 0; i < 30; ++i) {
        tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(model->getDevices(), std::vector<MainModel::DevicePtr>{a});
    EXPECT_EQ(view->tabs.size(), 1u);
    EXPECT_FALSE(controller->getLiveViewController(b->deviceInfo()));
}

TEST_F(Controller, ALostDeviceIsReportedAndItsTabGoes)
{
    auto a = openWithTab(L"VC-1 11");
    auto b = openWithTab(L"VC-2 22");
    fake(b).lost = true;
    tick();
    ASSERT_EQ(view->messages.size(), 1u);
    EXPECT_NE(view->messages[0].find(L"VC-2 (22)"), std::wstring::npos);
    EXPECT_EQ(view->tabs.size(), 1u);
    EXPECT_EQ(model->selectedDevice(), a);
    EXPECT_EQ(controller->activeLiveView(), view->tabs[0].get());
}

// What a plug-in did for a closing device (a recording it finished) joins the lost box, one box for the loss; a
// device the user closed has no box, and the note shows in the status bar.
TEST_F(Controller, APluginsNoteOnAClosedDeviceJoinsTheLostBoxOrTheStatusBar)
{
    auto a = openWithTab(L"VC-1 11");
    auto b = openWithTab(L"VC-2 22");
    model->deviceClosedEvents.push_back([this](app::IViewBase*, const vyn::DeviceInfo& info) {
        controller->tellOnClose(info, L"Saved " + helper::toWide(info.serial()) + L".mp4.");
    });
    fake(b).lost = true;
    tick();
    ASSERT_EQ(view->messages.size(), 1u);
    EXPECT_NE(view->messages[0].find(L"VC-2 (22)"), std::wstring::npos);
    EXPECT_NE(view->messages[0].find(L"\n\nSaved 22.mp4."), std::wstring::npos) << helper::toUtf8(view->messages[0]);
    for (int i = 0; i < 5; ++i)
        tick();
    EXPECT_TRUE(view->statusMessages.empty()) << "told twice";

    app::fireEvent(view->onCloseDevice, view.get());
    ASSERT_TRUE(tickUntil([&] { return !view->statusMessages.empty(); }));
    EXPECT_EQ(view->statusMessages, std::vector<std::wstring>{L"Saved 11.mp4."});
    EXPECT_EQ(view->messages.size(), 1u) << "no box for a close the user asked for";
    (void)a;
}

// A failure that ends an open recording is told with the recording's stop, in one box with every failure of it and
// the frames it dropped, counted once they are final; a failure of a recording that never opened is told at once.
TEST_F(Controller, ARecordingFailureIsToldWithItsStopAndTheFramesItDropped)
{
    auto a = openWithTab(L"VC-1 11");
    FakeDevice& d = fake(a);
    std::thread([&] { d.deviceEvents.recordingFailed(d, "no writer"); }).join();
    tick();
    EXPECT_EQ(view->messages, std::vector<std::wstring>{L"Error: Video Recording Failed: \nno writer"});

    view->messages.clear();
    d.recordingOpen = true;
    d.recordingDropped = 3; // still counting
    std::thread([&] {
        d.deviceEvents.recordingFailed(d, "Writing 'x.mp4' failed: No space left on device; 'x.mp4' keeps its first "
                                          "29.0 s (1682 frames)");
        d.deviceEvents.recordingFailed(d, "cut back");
    }).join();
    for (int i = 0; i < 3; ++i)
        tick();
    EXPECT_TRUE(view->messages.empty()) << "told before the recording's counts are final";
    std::thread([&] {
        d.recordingDropped = 37;
        d.recordingOpen = false;
        d.deviceEvents.recordingStopped(d);
        d.recordingDropped = 0; // the next recording's count
    }).join();
    tick();
    const std::wstring dropped =
        Localization::fillIn(Localization::getString("Messages/RecordingFramesDropped", false), L"37");
    EXPECT_EQ(view->messages, std::vector<std::wstring>{L"Error: Video Recording Failed: \nWriting 'x.mp4' failed: No "
                                                        L"space left on device; 'x.mp4' keeps its first 29.0 s (1682 "
                                                        L"frames)\ncut back\n" +
                                                        dropped});

    // A stop without a failure has no box.
    d.recordingOpen = true;
    std::thread([&] { d.deviceEvents.recordingStopped(d); }).join();
    tick();
    EXPECT_EQ(view->messages.size(), 1u);
}

TEST_F(Controller, AfterALossOrACloseTheSelectionIsTheCameraWhoseViewIsShown)
{
    view->lastTabShownAfterRemoval = true;
    auto a = openWithTab(L"VC-1 11");
    auto b = openWithTab(L"VC-2 22");
    auto c = openWithTab(L"VC-3 33");
    ASSERT_EQ(model->selectedDevice(), c);
    fake(c).lost = true;
    tick();
    ASSERT_EQ(view->tabs.size(), 2u);
    EXPECT_EQ(controller->activeLiveView(), view->tabs[1].get());
    EXPECT_EQ(model->selectedDevice(), b) << "the menus and docks name the camera the view commands act on";
    ASSERT_TRUE(tickUntil([&] { return view->statusInfo.text1 == L"VC-2 (22)"; }))
        << helper::toUtf8(view->statusInfo.text1);
    app::fireEvent(view->onRotateRight, view.get());
    EXPECT_EQ(fake(b).flip.rotation, 90.0f);
    EXPECT_EQ(fake(a).flip.rotation, 0.0f);

    view->lastTabShownAfterRemoval = false;
    app::fireEvent(view->onCloseDevice, view.get());
    ASSERT_TRUE(tickUntil([&] { return view->tabs.size() == 1; }));
    EXPECT_EQ(model->selectedDevice(), a);
    EXPECT_EQ(controller->activeLiveView(), view->tabs[0].get());
    ASSERT_TRUE(tickUntil([&] { return view->statusInfo.text1 == L"VC-1 (11)"; }));
}

TEST_F(Controller, ALossIsHandledWhileABoxIsOpenAndReplacesTheCamerasNoImagesBox)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int argc = 1;
    char name[] = "app_controller_tests";
    char* argv[] = {name, nullptr};
    QApplication widgets(argc, argv);
    auto a = openWithTab(L"VC-1 11");
    auto b = openWithTab(L"VC-2 22");
    fake(b).silent = true;
    // Inside the no-images box the camera is found lost: handled there and then, not after the user's answer.
    view->whileBoxOpen = [&] {
        fake(b).silent = false;
        fake(b).lost = true;
        tick();
        EXPECT_EQ(view->tabs.size(), 1u);
        EXPECT_EQ(model->getDevices(), std::vector<MainModel::DevicePtr>{a});
    };
    tick();
    ASSERT_EQ(view->messages.size(), 2u);
    EXPECT_NE(view->messages[0].find(L"VC-2 22"), std::wstring::npos) << helper::toUtf8(view->messages[0]);
    EXPECT_NE(view->messages[1].find(L"VC-2 (22)"), std::wstring::npos) << helper::toUtf8(view->messages[1]);
    const std::wstring noImagesText = view->messages[0].substr(view->messages[0].find(L": ") + 2);
    EXPECT_EQ(view->closedBoxes, std::vector<std::wstring>{noImagesText})
        << "the no-images box of the lost camera is answered for the user";
    for (int i = 0; i < 5; ++i)
        tick();
    EXPECT_EQ(view->messages.size(), 2u) << "one loss, one message";
}

// The camera's part of the open of a device chosen in "Select Device" (its formats, rates and notifications read:
// hundreds of milliseconds of round trips over a network) runs off the GUI thread: the window goes on meanwhile,
// and the device is added and started once it is open.
TEST_F(Controller, ADeviceChosenInTheDialogOpensOffTheGuiThread)
{
    std::mutex mutex;
    std::condition_variable cv;
    bool inOpen = false, released = false, waitedOut = false;
    factory->prepare = [&](FakeDevice& d) {
        d.whileOpening = [&] {
            std::unique_lock lock(mutex);
            inOpen = true;
            cv.notify_all();
            waitedOut = !cv.wait_for(lock, std::chrono::seconds(3), [&] { return released; });
        };
    };
    vyn::DeviceInfo camera;
    vyn::Error err(vyn::ErrorMode::Record);
    for (const auto& d : vyn::DeviceEnum::enumerateDevices(err))
        if (d.uniqueName() == "VC-1 11")
            camera = d;
    ASSERT_FALSE(camera.isEmpty());
    controller->setDeviceChooser([&](std::function<bool(const vyn::DeviceInfo&)>) {
        auto grabber = std::make_shared<vyn::Grabber>();
        grabber->deviceOpen(camera);
        return grabber;
    });
    app::fireEvent(view->onOpenDevice, view.get(), std::wstring());
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return inOpen; }));
        EXPECT_TRUE(model->getDevices().empty()) << "added before it was open";
        released = true;
        cv.notify_all();
    }
    ASSERT_TRUE(tickUntil([&] { return model->getDevices().size() == 1; }));
    EXPECT_FALSE(waitedOut) << "the open held the GUI thread";
    const auto calls = fake(model->getDevices().front()).calls;
    EXPECT_NE(std::find(calls.begin(), calls.end(), "start"), calls.end());
}

// The user's close of a camera whose settings read waits (each read of a camera gone silent waits out the network's
// timeouts): the camera and its tab go at once and the window's ticks run on; its settings file is written once the
// read ended, and the camera chosen again meanwhile opens only after that, with that file.
TEST_F(Controller, ACloseWhoseSettingsReadWaitsHoldsNeitherTheWindowNorTheReopenOfItsFile)
{
    auto a = openWithTab(L"VC-1 11");
    const fs::path file = userFile(helper::toUtf8(MainModel::deviceStateFileName(a)) + ".json");
    ASSERT_FALSE(fs::exists(file));
    std::mutex mutex;
    std::condition_variable cv;
    bool reading = false, released = false, waitedOut = false;
    fake(a).savedState = R"({"Gain":7})";
    fake(a).whileSavingState = [&] {
        std::unique_lock lock(mutex);
        reading = true;
        cv.notify_all();
        waitedOut = !cv.wait_for(lock, std::chrono::seconds(10), [&] { return released; });
    };
    const auto isReading = [&] {
        std::lock_guard lock(mutex);
        return reading;
    };
    app::fireEvent(view->onCloseDevice, view.get());
    ASSERT_TRUE(tickUntil(isReading));
    ASSERT_TRUE(tickUntil([&] { return view->tabs.empty(); }));
    EXPECT_TRUE(model->getDevices().empty());
    EXPECT_FALSE(model->selectedDevice());
    EXPECT_FALSE(fs::exists(file)) << "written before the read ended";

    vyn::DeviceInfo camera = a->deviceInfo();
    controller->setDeviceChooser([&](std::function<bool(const vyn::DeviceInfo&)>) {
        auto grabber = std::make_shared<vyn::Grabber>();
        grabber->deviceOpen(camera);
        return grabber;
    });
    app::fireEvent(view->onOpenDevice, view.get(), std::wstring());
    for (int i = 0; i < 5; ++i)
        tick();
    EXPECT_TRUE(model->getDevices().empty()) << "reopened before its settings were written";
    {
        std::lock_guard lock(mutex);
        released = true;
        cv.notify_all();
    }
    ASSERT_TRUE(tickUntil([&] { return model->getDevices().size() == 1; }));
    EXPECT_FALSE(waitedOut) << "the close held the GUI thread";
    EXPECT_EQ(helper::readFile(file.wstring()), R"({"Gain":7})");
    const auto calls = fake(model->getDevices().front()).calls;
    EXPECT_NE(std::find(calls.begin(), calls.end(), R"(loadDeviceState {"Gain":7})"), calls.end());
    const auto closing = fake(a).calls;
    EXPECT_NE(std::find(closing.begin(), closing.end(), "closeDevice"), closing.end());
}

TEST_F(Controller, AFailedStartOfANewDeviceIsShownOnceItsTabExists)
{
    factory->prepare = [](FakeDevice& d) { d.failStart = true; };
    auto a = open(L"VC-1 11");
    model->start();
    EXPECT_TRUE(view->messages.empty()) << "shown at the next pass, not inside the open command";
    ASSERT_TRUE(tickUntil([&] { return !view->messages.empty(); }));
    EXPECT_EQ(view->messages[0].rfind(L"VC-1 (11): ", 0), 0u);
    EXPECT_EQ(fake(a).calls.back(), "stop") << "OK stops the device for the format dialog";

    // A device closed before the pass gets no message.
    view->messages.clear();
    auto b = open(L"VC-2 22");
    model->start();
    model->close_device(b, true, true);
    for (int i = 0; i < 5; ++i)
        tick();
    EXPECT_TRUE(view->messages.empty());
}

TEST_F(Controller, FramesReachTheLiveViewExceptWhileMinimizedOrWhileTheRecordingIsBehind)
{
    auto a = openWithTab(L"VC-1 11");
    auto lv = controller->getLiveViewController(a->deviceInfo());
    int64_t clock = 0;
    lv->frameClockNs = [&clock] { return clock += 1'000'000'000; }; // a second between frames: none throttled
    std::thread([&] {
        fake(a).deliver();
        fake(a).deliver();
    }).join();
    EXPECT_EQ(lv->throttle().shownCount, 2);
    view->minimized = true;
    tick();
    std::thread([&] { fake(a).deliver(); }).join();
    EXPECT_EQ(lv->throttle().shownCount, 2);
    view->minimized = false;
    tick();
    // The recording's encoder falls behind: the live view gives way until it caught up.
    fake(a).recording = true;
    fake(a).recordingBehind = true;
    std::thread([&] { fake(a).deliver(); }).join();
    EXPECT_EQ(lv->throttle().shownCount, 2);
    fake(a).recordingBehind = false;
    std::thread([&] { fake(a).deliver(); }).join();
    EXPECT_EQ(lv->throttle().shownCount, 3);
    fake(a).recording = false;

    // Frames keep arriving while the GUI thread closes the device: the map is never read while it changes.
    std::atomic<bool> stop{false};
    std::thread frames([&] {
        while (!stop)
            fake(a).deliver();
    });
    model->close_device(a, true, true);
    stop = true;
    frames.join();
    EXPECT_TRUE(view->tabs.empty());
}

// A camera's frame thread is inside the live view's update when the controller goes: the end waits for it to
// leave, and refuses the frames that come meanwhile, before anything the update uses is freed.
TEST_F(Controller, TheControllerGoesOnlyOnceAFrameInsideItHasLeft)
{
    auto a = openWithTab(L"VC-1 11");
    auto lv = controller->getLiveViewController(a->deviceInfo());
    int64_t clock = 0;
    lv->frameClockNs = [&clock] { return clock += 1'000'000'000; };
    static thread_local bool held = false;
    std::atomic<bool> inside{false}, release{false}, left{false};
    fake(a).whileTriggerModeRead = [&] {
        if (!held)
            return;
        inside = true;
        while (!release)
            std::this_thread::yield();
        left = true;
    };
    std::thread heldFrame([&] {
        held = true;
        fake(a).deliver();
    });
    ASSERT_TRUE(testsupport::waitUntil([&] { return inside.load(); }, std::chrono::seconds(10)));
    // Frames from another thread reach the view until the end has begun; the first one refused lets the held
    // frame go on.
    std::thread frames([&] {
        for (;;) {
            const auto shown = lv->throttle().shownCount;
            fake(a).deliver();
            if (lv->throttle().shownCount == shown)
                break;
        }
        release = true;
    });
    controller.reset();
    EXPECT_TRUE(left) << "the controller went while a frame was inside it";
    heldFrame.join();
    frames.join();
    fake(a).whileTriggerModeRead = nullptr;
}

TEST_F(Controller, ClosingTheWindowSavesEverythingBeforeThePluginsUnload)
{
    openWithTab(L"VC-1 11");
    std::vector<std::string> order;
    auto spy = std::make_shared<Recorder>(&context, "spy", order);
    MainModel::registerPlugin(spy);
    app::fireEvent(view->onClose, view.get());
    EXPECT_EQ(order, (std::vector<std::string>{"spy.deviceClosed VC-1 11", "spy.onUnload"}));
    EXPECT_TRUE(fs::exists(userFile("window_settings.json")));
    std::ifstream in(userFile("configuration.json"));
    EXPECT_EQ(nlohmann::json::parse(in)["devices"][0]["name"], "VC-1 11");
    EXPECT_TRUE(MainModel::getPlugins().empty());
}

// The window's close with a camera whose settings read waits (a camera gone silent): the reads run off the GUI thread,
// and the close ends only once every file was written, so that a file that could not be written is still told.
TEST_F(Controller, ClosingTheWindowWaitsForTheSettingsFilesWrittenOffTheGuiThreadAndTellsTheirFailures)
{
    auto a = openWithTab(L"VC-1 11");
    auto b = openWithTab(L"VC-2 22");
    const auto fileOf = [&](const MainModel::DevicePtr& d) {
        return userFile(helper::toUtf8(MainModel::deviceStateFileName(d)) + ".json");
    };
    // A folder in the place of b's file: its write fails.
    fs::create_directories(fileOf(b));
    fake(a).savedState = R"({"Gain":7})";
    fake(b).savedState = R"({"Gain":9})";
    std::mutex mutex;
    std::condition_variable cv;
    bool reading = false, released = false;
    std::thread::id readOn;
    fake(a).whileSavingState = [&] {
        std::unique_lock lock(mutex);
        reading = true;
        readOn = std::this_thread::get_id();
        cv.notify_all();
        cv.wait_for(lock, std::chrono::seconds(10), [&] { return released; });
    };
    std::thread releaser([&] {
        std::unique_lock lock(mutex);
        cv.wait_for(lock, std::chrono::seconds(10), [&] { return reading; });
        released = true;
        cv.notify_all();
    });
    app::fireEvent(view->onClose, view.get());
    releaser.join();
    EXPECT_NE(readOn, std::this_thread::get_id()) << "the settings were read on the GUI thread";
    EXPECT_EQ(helper::readFile(fileOf(a).wstring()), R"({"Gain":7})") << "the close ended before the file was written";
    ASSERT_FALSE(view->messages.empty()) << "the failed file is not told";
    EXPECT_EQ(view->messages.back().rfind(L"Error: Your settings could not be saved:", 0), 0u) << view->messages.back();
    EXPECT_NE(view->messages.back().find(fileOf(b).filename().wstring()), std::wstring::npos) << view->messages.back();
    EXPECT_TRUE(MainModel::getPlugins().empty());
}

TEST_F(Controller, ClosingTheWindowWithTwoCamerasSelectsNoneOfTheClosedOnes)
{
    openWithTab(L"VC-1 11");
    openWithTab(L"VC-2 22");
    log->clear();
    // Each closed tab shows a neighbour whose camera is closing too: it must not be selected.
    app::fireEvent(view->onClose, view.get());
    EXPECT_TRUE(view->tabs.empty());
    EXPECT_FALSE(model->selectedDevice());
    for (const auto& line : log->texts("error"))
        EXPECT_EQ(line.find("select_device"), std::string::npos) << line;
}

TEST_F(Controller, ThePluginContextForwardsToTheWindowAndTheModel)
{
    auto* context = app::Plugin::currentPluginContext();
    EXPECT_TRUE(context->openDevices().empty());
    auto a = open(L"VC-1 11");
    EXPECT_EQ(context->openDevices(), std::vector<std::shared_ptr<app::IPluginDevice>>{a});
    auto* button = context->addMenuButton(L"Tab", L"Group", L"Item");
    EXPECT_EQ(button, view->ribbon.button(L"Item"));
    EXPECT_EQ(context->addMenuButton(L"Tab", L"Group", L"Item"), button);
    context->removeMenuButton(L"Tab", L"Group", L"Item");
    EXPECT_TRUE(view->ribbon.deviceItems().empty());
}

} // namespace

namespace {

TEST_F(Controller, TheTickShowsStreamStatisticsAtMostTenTimesASecond)
{
    auto a = openWithTab(L"VC-1 11");
    fake(a).statistics = {0, 2, 3, 0, 0, 0, 1234, 0, 0};
    ASSERT_TRUE(
        tickUntil([&] { return controller->statusItems().getString(L"Frames Delivered/Dropped") == L"1234/5"; }));
    const int reads = fake(a).statisticsReads;
    tick();
    EXPECT_EQ(fake(a).statisticsReads, reads) << "the next tick comes well within 100 ms";
    const std::string breakdown = "Frames Delivered: 1234\nFrames Dropped: \n  Device Transmission Error: 2\n"
                                  "  Driver Transform Underrun: 3\n  Driver Underrun: 0";
    EXPECT_EQ(MainViewController::formatStatistics(fake(a).statistics), breakdown);
    std::wstring toolTip;
    for (const auto& p : controller->statusItems().getParameters())
        if (p->getName() == L"Frames Delivered/Dropped")
            toolTip = p->getDescription();
    EXPECT_EQ(toolTip, helper::toWide(breakdown)) << "the status bar shows the breakdown as the item's tool tip";

    // Closed, the camera's counts leave the status bar with it.
    model->close_device(a, true, true);
    ASSERT_TRUE(tickUntil([&] { return controller->statusItems().getString(L"Frames Delivered/Dropped").empty(); }));
    EXPECT_TRUE(controller->statusItems().getString(L"Zoom").empty());
}

// The recorded frames dropped show while the selected camera records; after a recording that dropped frames they
// stay, with the frames its file keeps, until the next recording starts; after one that dropped none they leave.
TEST_F(Controller, TheSelectedDevicesDroppedRecordedFramesShowWhileItRecordsAndStayUntilTheNextRecording)
{
    auto a = openWithTab(L"VC-1 11");
    const std::wstring item = Localization::getString("AviCapture/FramesDropped", false);
    auto toolTip = [&] {
        for (const auto& p : controller->statusItems().getParameters())
            if (p->getName() == L"Frames Delivered/Dropped")
                return p->getDescription();
        return std::wstring();
    };
    fake(a).statistics = {0, 0, 0, 0, 0, 0, 300, 0, 0};
    ASSERT_TRUE(
        tickUntil([&] { return controller->statusItems().getString(L"Frames Delivered/Dropped") == L"300/0"; }));
    EXPECT_TRUE(controller->statusItems().getString(item).empty()) << "no recording: no item";
    EXPECT_EQ(toolTip().find(item), std::wstring::npos);

    fake(a).recording = true;
    fake(a).recordingDropped = 7;
    ASSERT_TRUE(tickUntil([&] { return controller->statusItems().getString(item) == L"7"; }));
    EXPECT_NE(toolTip().find(L"\n" + item + L": 7"), std::wstring::npos) << helper::toUtf8(toolTip());

    fake(a).recordingKept = 93;
    fake(a).recording = false;
    const std::wstring ended = Localization::fillIn(
        Localization::fillIn(Localization::getString("AviCapture/FramesDroppedAtEnd", false), L"7"), L"93");
    ASSERT_TRUE(tickUntil([&] { return controller->statusItems().getString(item) == ended; }))
        << helper::toUtf8(controller->statusItems().getString(item));
    EXPECT_NE(toolTip().find(L"\n" + item + L": " + ended), std::wstring::npos) << helper::toUtf8(toolTip());
    // The same after another camera was selected and this one again.
    auto b = openWithTab(L"VC-2 22");
    ASSERT_TRUE(tickUntil([&] { return controller->statusItems().getString(item).empty(); }));
    model->select_device(a->deviceInfo());
    ASSERT_TRUE(tickUntil([&] { return controller->statusItems().getString(item) == ended; }));

    fake(a).recordingDropped = 0;
    fake(a).recordingKept = 0;
    fake(a).recording = true;
    ASSERT_TRUE(tickUntil([&] { return controller->statusItems().getString(item) == L"0"; }));
    fake(a).recordingKept = 300;
    fake(a).recording = false;
    ASSERT_TRUE(tickUntil([&] { return controller->statusItems().getString(item).empty(); }));
    EXPECT_EQ(toolTip().find(item), std::wstring::npos);
    (void)b;
}

// Every status field is the selected camera's: another camera's view leaves them alone, and a switch shows the
// new camera's at once. Here the switch comes with the loss of the camera that records, whose box holds up the
// ticks while it is open.
TEST_F(Controller, StatusFieldsAreTheSelectedCamerasFromTheSwitchOn)
{
    auto a = openWithTab(L"VC-1 11");
    auto b = openWithTab(L"VC-2 22");
    ASSERT_EQ(model->selectedDevice(), b);
    const std::wstring recorded = Localization::getString("AviCapture/FramesDropped", false);
    const std::vector<std::wstring> names = {L"Frames Delivered/Dropped", recorded, L"Zoom"};
    auto fields = [&] {
        std::vector<std::wstring> values;
        for (const auto& name : names)
            values.push_back(controller->statusItems().getString(name));
        return values;
    };
    fake(a).statistics = {0, 0, 0, 0, 0, 0, 100, 0, 0};
    fake(b).statistics = {0, 4, 0, 0, 0, 0, 900, 0, 0};
    fake(b).recording = true;
    fake(b).recordingDropped = 7;
    app::fireEvent(view->onZoomFactor, view.get(), 2.0f);
    const std::vector<std::wstring> ofB = {L"900/4", L"7", L"200%"};
    ASSERT_TRUE(tickUntil([&] { return fields() == ofB; })) << helper::toUtf8(fields()[0]);

    auto viewOfA = controller->getLiveViewController(a->deviceInfo());
    ASSERT_TRUE(viewOfA);
    fake(a).format = videoFormat(640, 480, "Mono8");
    view->tabs[0]->viewSize = {328, 488};
    controller->fitZoom(a->deviceInfo(), viewOfA, false, false);
    ASSERT_FLOAT_EQ(viewOfA->zoom(), 0.5f);
    EXPECT_EQ(fields(), ofB) << "the zoom of a camera that is not selected";

    std::vector<std::wstring> whileBoxOpen;
    std::wstring cameraWhileBoxOpen;
    view->whileBoxOpen = [&] {
        whileBoxOpen = fields();
        cameraWhileBoxOpen = view->statusInfo.text1;
    };
    fake(b).lost = true;
    tick();
    ASSERT_EQ(model->selectedDevice(), a);
    ASSERT_EQ(view->messages.size(), 1u);
    const std::vector<std::wstring> ofA = {L"100/0", L"", L"50%"};
    EXPECT_EQ(whileBoxOpen, ofA) << helper::toUtf8(whileBoxOpen.empty() ? L"" : whileBoxOpen[0]);
    EXPECT_EQ(cameraWhileBoxOpen, L"VC-1 (11)");
    const int reads = fake(a).statisticsReads;
    ASSERT_TRUE(tickUntil([&] { return fake(a).statisticsReads > reads; })) << "the ticks read on";
    EXPECT_EQ(fields(), ofA);
}

TEST_F(Controller, AFrameRateTheCameraHasNotToldYetIsNotShown)
{
    auto a = openWithTab(L"VC-1 11");
    fake(a).currentRate = -1; // what the device controller holds until the camera's rate has been read
    ASSERT_TRUE(tickUntil([&] { return view->statusInfo.rate1 != 30.0f; }));
    EXPECT_EQ(view->statusInfo.rate1, 0.0f);
    EXPECT_EQ(view->statusInfo.rate2, 29.5f);
    fake(a).currentRate = 30;
    ASSERT_TRUE(tickUntil([&] { return view->statusInfo.rate1 == 30.0f; }));
}

TEST_F(Controller, TheStatisticsPageOpensFromTheDialogsMenuAndFollowsTheCounters)
{
    auto a = openWithTab(L"VC-1 11");
    fake(a).statistics = {0, 2, 3, 4, 0, 0, 1234, 0, 0};
    auto* dialogs = view->ribbon.lists[L"Dialogs"].get();
    ASSERT_TRUE(dialogs);
    ASSERT_TRUE(dialogs->entry(L"Statistics"));
    EXPECT_FALSE(dialogs->entry(L"Statistics")->checked);
    auto rows = [&](fakeview::PropertyView& page) {
        std::vector<std::wstring> shown;
        for (const auto& r : page.rows)
            shown.push_back(r->page + L"/" + r->heading + L"|" + r->label + L"=" + r->text);
        return shown;
    };

    dialogs->toggle(L"Statistics", true);
    tick();
    ASSERT_EQ(view->pages.size(), 1u);
    EXPECT_EQ(view->pageTitles[0], L"Statistics");
    auto& page = *view->pages[0];
    EXPECT_EQ(rows(page), (std::vector<std::wstring>{
                              L"General/General|Frames Delivered=1234", L"General/General|Device Transmission Error=2",
                              L"General/General|Driver Transform Underrun=3", L"General/General|Driver Underrun=4"}));
    EXPECT_EQ(page.expandAlls, 1);
    ASSERT_TRUE(tickUntil([&] { return dialogs->entry(L"Statistics") && dialogs->entry(L"Statistics")->checked; }));

    // The tick's refresh reaches the open page.
    fake(a).statistics[6] = 2000;
    fake(a).statistics[3] = 7;
    ASSERT_TRUE(tickUntil([&] { return page.row(L"Frames Delivered")->text == L"2000"; }));
    EXPECT_EQ(page.row(L"Driver Underrun")->text, L"7");
    EXPECT_EQ(controller->statusItems().getString(L"Frames Delivered/Dropped"), L"2000/12");

    // Checking again raises the open page; unchecking closes it and the menu follows.
    dialogs->toggle(L"Statistics", true);
    tick();
    EXPECT_EQ(view->pages.size(), 1u);
    dialogs->toggle(L"Statistics", false);
    tick();
    EXPECT_TRUE(page.closed);
    EXPECT_FALSE(dialogs->entry(L"Statistics")->checked);

    // A page closed by the user is forgotten; the last camera closing closes an open page.
    dialogs->toggle(L"Statistics", true);
    tick();
    ASSERT_EQ(view->pages.size(), 2u);
    view->pages[1]->closeView();
    tick();
    EXPECT_FALSE(dialogs->entry(L"Statistics")->checked);
    dialogs->toggle(L"Statistics", true);
    tick();
    ASSERT_EQ(view->pages.size(), 3u);
    model->close_device(a, true, true);
    EXPECT_TRUE(view->pages[2]->closed);
    controller->showStatisticsView();
    EXPECT_EQ(view->pages.size(), 3u) << "no camera, no page";
}

} // namespace

namespace {

// The application context of this test program: a save dialog that runs a callable and answers with a file.
class DialogContext : public testsupport::FakeApplicationContext {
public:
    bool show_save_image_dialog(const std::wstring&, std::wstring& file, std::wstring& folder,
                                std::wstring& extension) override
    {
        if (whileOpen)
            whileOpen();
        if (answer.empty())
            return false;
        file = answer;
        folder = L"/chosen";
        extension = L".png";
        return true;
    }

    bool show_save_file_dialog(const std::wstring&, const std::wstring&,
                               std::vector<std::pair<std::wstring, std::wstring>>, std::wstring& file,
                               std::wstring&) override
    {
        file = answer;
        return !answer.empty();
    }
    bool show_open_file_dialog(const std::wstring&, const std::wstring&,
                               std::vector<std::pair<std::wstring, std::wstring>>, std::wstring& file,
                               std::wstring&) override
    {
        file = answer;
        return !answer.empty();
    }

    bool open_file(const std::wstring& path) override
    {
        opened.push_back(path);
        return browser;
    }

    void exit(int code) override { exits.push_back(code); }

    std::wstring answer;
    std::function<void()> whileOpen;
    bool browser = true;
    std::vector<std::wstring> opened;
    std::vector<int> exits;
};

std::shared_ptr<DialogContext> dialogContext()
{
    static auto context = std::make_shared<DialogContext>();
    return context;
}

std::vector<uint8_t> pixelsOf(const kelpix::image_descriptor& d)
{
    std::vector<uint8_t> bytes;
    for (uint32_t r = 0; r < d.height; ++r)
        bytes.insert(bytes.end(), kelpix::picture_row(d, r), kelpix::picture_row(d, r) + d.width);
    return bytes;
}

class Snapshot : public Controller {
protected:
    void SetUp() override
    {
        application::set_application_context_factory(
            []() -> std::shared_ptr<application::IApplicationContext> { return dialogContext(); });
        Controller::SetUp();
        if (HasFatalFailure())
            return;
        model->setImageWriter([this](std::shared_ptr<orvix::IImageBuffer> image, std::wstring file, int quality,
                                     app::save_image_thread::Answer) {
            written.push_back({image, file, quality});
            return accept;
        });
        dialogContext()->answer.clear();
        dialogContext()->whileOpen = nullptr;
    }
    struct Written {
        std::shared_ptr<orvix::IImageBuffer> image;
        std::wstring file;
        int quality;
    };
    std::vector<Written> written;
    bool accept = true;
};

// The controller with this program's application context, as the plug-ins' dialogs meet it.
class PluginDialogs : public Snapshot {};

// The dialogs a plug-in opens are the application's; a restart closes the window as the user would, then ends
// the event loop asking for the new process.
TEST_F(PluginDialogs, ThePluginContextAsksTheApplicationAndRestartsAfterTheWindowClosed)
{
    auto* plugins = app::Plugin::currentPluginContext();
    const app::Plugin::PluginContext::FileFilters filters{{L"Lua source file", L".lua"}};
    std::wstring file, folder = L"/start";
    EXPECT_FALSE(plugins->showOpenFileDialog(L"Import", L"All", filters, file, folder)) << "cancelled";
    dialogContext()->answer = L"/chosen/a.lua";
    EXPECT_TRUE(plugins->showOpenFileDialog(L"Import", L"All", filters, file, folder));
    EXPECT_EQ(file, L"/chosen/a.lua");
    file.clear();
    EXPECT_TRUE(plugins->showSaveFileDialog(L"Save", L"All", filters, file, folder));
    EXPECT_EQ(file, L"/chosen/a.lua");
    dialogContext()->opened.clear();
    EXPECT_TRUE(plugins->openFile(L"/scripts/count.lua"));
    EXPECT_EQ(dialogContext()->opened, std::vector<std::wstring>{L"/scripts/count.lua"});
    std::wstring text = L"kept";
    EXPECT_FALSE(plugins->askText(L"Title", L"Label", text)) << "the input dialog was cancelled";
    EXPECT_EQ(text, L"kept");
    EXPECT_FALSE(plugins->isLiveViewFocused()) << "the application's answer, not the default";

    openWithTab(L"VC-1 11");
    std::vector<std::string> order;
    MainModel::registerPlugin(std::make_shared<Recorder>(&context, "spy", order));
    dialogContext()->exits.clear();
    plugins->restartProgram();
    EXPECT_EQ(order, (std::vector<std::string>{"spy.deviceClosed VC-1 11", "spy.onUnload"}));
    EXPECT_TRUE(fs::exists(userFile("configuration.json")));
    EXPECT_EQ(dialogContext()->exits, std::vector<int>{-1});
}

TEST_F(Snapshot, SavesTheImageTakenAtTheClickTurnedLikeItsView)
{
    auto a = openWithTab(L"VC-1 11");
    fake(a).flip.rotation = 90;
    fake(a).flip.horizontal_flip = true;
    dialogContext()->answer = L"/chosen/shot.png";
    // While the dialog is open the device delivers other pixels, turns back and is closed.
    dialogContext()->whileOpen = [&] {
        std::fill(std::begin(fake(a).pixels), std::end(fake(a).pixels), 0);
        fake(a).flip = {};
        model->close_device(a, true, true);
    };
    const std::vector<uint8_t> original = {1, 2, 3, 4, 5, 6};
    app::fireEvent(view->onSnap, view.get());
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].file, L"/chosen/shot.png");
    EXPECT_EQ(written[0].quality, 100);
    const auto saved = ImageUtil::lock_image_descriptor(written[0].image);
    EXPECT_EQ(std::vector<uint32_t>({saved.width, saved.height}), std::vector<uint32_t>({2, 3}));
    std::vector<uint8_t> source = original;
    std::shared_ptr<orvix::IImageBuffer> expected;
    ImageUtil::rotate_flip_image({4, 3, 2, 3, false, source.data(), false}, 90, false, true, expected);
    EXPECT_EQ(pixelsOf(saved), pixelsOf(ImageUtil::lock_image_descriptor(expected)));
    EXPECT_EQ(model->imageDirectory(), L"/chosen");
    EXPECT_EQ(model->imageType(), L".png");
}

TEST_F(Snapshot, NoFrameCancelAndARefusedWriteEachTellTheUserOrDoNothing)
{
    app::fireEvent(view->onSnap, view.get());
    EXPECT_TRUE(view->messages.empty()) << "no device: nothing happens";

    auto a = openWithTab(L"VC-1 11");
    fake(a).snapshot = {};
    app::fireEvent(view->onSnap, view.get());
    EXPECT_EQ(view->messages, std::vector<std::wstring>{L"Error: Failed to snap Image. No images received so yet. "});

    view->messages.clear();
    fake(a).snapshot = {4, 3, 2, 3, false, fake(a).pixels, false};
    app::fireEvent(view->onSnap, view.get()); // the dialog is cancelled
    EXPECT_TRUE(written.empty());
    EXPECT_TRUE(view->messages.empty());

    accept = false; // the writer's queue is full
    dialogContext()->answer = L"/chosen/shot.png";
    app::fireEvent(view->onSnap, view.get());
    EXPECT_TRUE(view->messages.empty()) << "the message comes at the next pass";
    ASSERT_TRUE(tickUntil([&] { return !view->messages.empty(); }));
    ASSERT_EQ(view->messages.size(), 1u);
    EXPECT_NE(view->messages[0].find(L"\nThe image was not saved: /chosen/shot.png"), std::wstring::npos)
        << "the message names the reason";
}

} // namespace

namespace {

class ContextMenu : public Snapshot {
protected:
    void showMenu() { app::fireEvent(view->onContextMenu, view.get(), 10, 20); }
};

TEST_F(ContextMenu, OffersItsEntriesOnlyWithADeviceOutsideFullScreen)
{
    struct MenuView : TabbedView {
        void showContextMenu(int, int, std::vector<app::ContextMenuEntry> e) override { entries = e; }
        std::vector<app::ContextMenuEntry> entries;
    };
    auto menuView = std::make_shared<MenuView>();
    controller.reset();
    MainModel::dispatchOnUnload(); // the new controller makes the program's plug-ins anew
    view = menuView;
    controller = std::make_unique<MainViewController>(view, shared);
    showMenu();
    EXPECT_TRUE(menuView->entries.empty());
    openWithTab(L"VC-1 11");
    menuView->fullScreen = true;
    showMenu();
    EXPECT_TRUE(menuView->entries.empty());
    menuView->fullScreen = false;
    // A measurement tool other than the selection tool owns the right click.
    std::shared_ptr<app::PluginMeasure> measure;
    for (const auto& p : MainModel::getPlugins())
        if (auto m = std::dynamic_pointer_cast<app::PluginMeasure>(p); m && !measure)
            measure = m;
    ASSERT_TRUE(measure);
    measure->setCurrentTool(std::make_shared<Measure::Tool>(1));
    showMenu();
    EXPECT_TRUE(menuView->entries.empty());
    measure->setCurrentTool(std::make_shared<Measure::SelectTool>());
    showMenu();
    std::vector<std::string> texts;
    for (const auto& e : menuView->entries)
        texts.push_back(e.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"Show Settings", "Show GenICam Settings", "-", "Reset Properties", "-",
                                               "Export Device State..."}));
}

TEST_F(ContextMenu, ExportLeavesTheStreamAsItWas)
{
    auto a = openWithTab(L"VC-1 11");
    dialogContext()->answer = L"/chosen/state.json";
    struct Case {
        bool running, recording;
        std::vector<std::string> calls;
    };
    const std::vector<Case> cases = {
        {true, false, {"stop", "saveDeviceStateToFile", "start"}},
        {false, false, {"saveDeviceStateToFile"}},
        {true, true, {"saveDeviceStateToFile"}},
    };
    for (const auto& c : cases) {
        fake(a).running = c.running;
        fake(a).recording = c.recording;
        fake(a).calls.clear();
        app::fireEvent(view->onContextMenuAction, view.get(), std::string("Export Device State..."), true);
        EXPECT_EQ(fake(a).calls, c.calls);
        EXPECT_EQ(fake(a).running, c.running);
    }
    EXPECT_TRUE(view->messages.empty());
    fake(a).savedState.clear(); // the library cannot write the state
    app::fireEvent(view->onContextMenuAction, view.get(), std::string("Export Device State..."), true);
    ASSERT_EQ(view->messages.size(), 1u);
    EXPECT_NE(view->messages[0].find(L"/chosen/state.json"), std::wstring::npos);
}

} // namespace

namespace {

using Menus = Controller;

TEST_F(Menus, ControlsFollowWhatTheSelectedDeviceOffers)
{
    controller->updateUI();
    EXPECT_TRUE(view->ribbon.deviceItems().empty()) << "no device, no device menus";
    EXPECT_FALSE(view->ribbon.buttons[L"Menu/Items/Histogram"]->enabled) << "the histogram needs a device";
    factory->prepare = [](FakeDevice& d) { d.norms = {"PAL", "NTSC"}; };
    auto a = openWithTab(L"VC-1 11");
    tick();
    auto& r = view->ribbon;
    EXPECT_EQ(r.deviceItems(),
              (std::vector<std::wstring>{L"Dialogs", L"Menu/Items/Framerate", L"Menu/Items/Pixelformat",
                                         L"Menu/Items/Resolution", L"Menu/Items/SelectDevice", L"Menu/Items/Videonorms",
                                         L"Menu/Items/Pause"}));
    EXPECT_TRUE(r.buttons[L"Menu/Items/Histogram"]->enabled);
    EXPECT_EQ(r.lists[L"Menu/Items/Pixelformat"]->items, (std::vector<std::wstring>{L"Mono8", L"RGB8"}));
    EXPECT_EQ(r.lists[L"Menu/Items/Pixelformat"]->checkedText, L"Mono8");
    EXPECT_EQ(r.lists[L"Dialogs"]->items, (std::vector<std::wstring>{L"GenICam Settings", L"Statistics"}));
    EXPECT_EQ(r.lists[L"Menu/Items/Resolution"]->items, (std::vector<std::wstring>{L"640x480", L"1920x1080"}));
    EXPECT_EQ(r.lists[L"Menu/Items/Framerate"]->items, (std::vector<std::wstring>{L"15.00", L"30.00"}));
    EXPECT_EQ(r.lists[L"Menu/Items/Framerate"]->checkedText, L"30.00");
    EXPECT_EQ(r.buttons[L"Menu/Items/Pause"]->text, L"Menu/Items/Stop");

    // A recording disables what would break it; the video norm stays.
    fake(a).recording = true;
    controller->updateUI();
    EXPECT_FALSE(r.lists[L"Menu/Items/Pixelformat"]->enabled);
    EXPECT_FALSE(r.buttons[L"Menu/Items/Pause"]->enabled);
    EXPECT_TRUE(r.lists[L"Menu/Items/Videonorms"]->enabled);
    fake(a).recording = false;

    model->close_device(a, true, true);
    EXPECT_TRUE(r.deviceItems().empty());
}

TEST_F(Menus, AChoiceAppliesOnceAndTheMenuIsRebuiltAfterItsHandler)
{
    auto a = openWithTab(L"VC-1 11");
    for (int i = 0; i < 3; ++i)
        controller->updateUI();
    auto* pixelformats = view->ribbon.lists[L"Menu/Items/Pixelformat"].get();
    fake(a).paused = true;
    fake(a).calls.clear();
    pixelformats->choose(1);
    EXPECT_FALSE(fake(a).paused) << "a paused stream is resumed before the change";
    EXPECT_EQ(fake(a).calls,
              (std::vector<std::string>{"setPixelformat RGB8", "setResolution 640x480", "setFramerate 30"}));
    EXPECT_EQ(pixelformats->checkedText, L"Mono8") << "rebuilt at the next pass, not inside its own handler";
    tick();
    EXPECT_EQ(pixelformats->checkedText, L"RGB8");

    fake(a).calls.clear();
    pixelformats->choose(1); // the current one
    pixelformats->choose(7); // gone from the list meanwhile
    EXPECT_TRUE(fake(a).calls.empty());
    EXPECT_EQ(log->texts("error").back(), "cmdPixelformat->selected_index_changed: Invalid index 7");

    view->ribbon.lists[L"Menu/Items/Resolution"]->choose(1);
    EXPECT_EQ(fake(a).format.width, 1024) << "the device's correction of the width is applied";
}

TEST_F(Menus, TheDeviceListOffersTheSelectedAndTheUnopenedCameras)
{
    openWithTab(L"VC-1 11");
    auto b = openWithTab(L"VC-2 22");
    auto* devices = view->ribbon.lists[L"Menu/Items/SelectDevice"].get();
    app::fireEvent(devices->onAboutToShow, devices);
    EXPECT_EQ(devices->items, (std::vector<std::wstring>{L"VC-2 (22)", L"VC-3 (33)"}));
    EXPECT_EQ(devices->checkedText, L"VC-2 (22)");
    // A camera plugged in while the list is open does not shift the choice.
    configure(R"({"devices":[{"model":"VC-0","serial":"0","unique_name":"VC-0 0"},
                             {"model":"VC-1","serial":"11","unique_name":"VC-1 11"},
                             {"model":"VC-2","serial":"22","unique_name":"VC-2 22"},
                             {"model":"VC-3","serial":"33","unique_name":"VC-3 33"}]})");
    app::fireEvent(devices->onEntryChosen, devices, std::wstring(L"VC-3 (33)"), 1);
    // Opened off the GUI thread, the camera replaces the selected one at a later pass.
    ASSERT_TRUE(
        tickUntil([&] { return model->selectedDevice() && model->selectedDevice()->deviceName() != "VC-2 22"; }));
    EXPECT_EQ(model->selectedDevice()->deviceName(), "VC-3 33");
    EXPECT_EQ(model->getDevices().size(), 2u);
    EXPECT_EQ(view->tabs.size(), 2u) << "the new camera took over the tab of the one it replaced";
    EXPECT_EQ(MainViewController::formatFramerate(7.5f), "7.50");
}

TEST_F(Menus, ACameraChosenFromTheListTakesOverTheTabWithItsFrames)
{
    auto a = openWithTab(L"VC-1 11");
    auto lv = controller->getLiveViewController(a->deviceInfo());
    ASSERT_TRUE(lv);
    int64_t clock = 0;
    lv->frameClockNs = [&clock] { return clock += 1'000'000'000; }; // a second between frames: none throttled
    std::thread([&] { fake(a).deliver(); }).join();
    ASSERT_EQ(lv->throttle().shownCount, 1);

    auto* devices = view->ribbon.lists[L"Menu/Items/SelectDevice"].get();
    app::fireEvent(devices->onAboutToShow, devices);
    ASSERT_EQ(devices->items, (std::vector<std::wstring>{L"VC-1 (11)", L"VC-2 (22)", L"VC-3 (33)"}));
    app::fireEvent(devices->onEntryChosen, devices, std::wstring(L"VC-3 (33)"), 2);
    ASSERT_TRUE(tickUntil([&] { return model->selectedDevice() && model->selectedDevice() != a; }));
    auto c = model->selectedDevice();
    ASSERT_TRUE(c);
    ASSERT_EQ(c->deviceName(), "VC-3 33");
    EXPECT_EQ(controller->getLiveViewController(c->deviceInfo()), lv);
    EXPECT_FALSE(controller->getLiveViewController(a->deviceInfo()));
    ASSERT_EQ(view->tabs.size(), 1u);
    EXPECT_EQ(view->tabs[0]->deviceInfo, c->deviceInfo()) << "the tab names the camera it shows now";
    // The frame path looks its target up again: the new camera's frames reach the tab it took over.
    std::thread([&] {
        fake(c).deliver();
        fake(c).deliver();
    }).join();
    EXPECT_EQ(lv->throttle().shownCount, 3);
}

// A camera chosen from the list whose open by name waits (for its last connection to end, which a silent camera holds
// for the transport's retries): the choice returns at once and the window's ticks run on, the camera shown stays, a
// second choice meanwhile is not taken; once the open ends the camera takes over the tab. When the camera to be
// replaced was closed meanwhile, the opened one gets a tab of its own.
TEST_F(Menus, ACameraWhoseOpenWaitsIsChosenWithoutHoldingTheWindow)
{
    auto a = openWithTab(L"VC-1 11");
    std::mutex mutex;
    std::condition_variable cv;
    bool released = false, waiting = false;
    factory->prepare = [&](FakeDevice& d) {
        d.whileOpeningByName = [&] {
            std::unique_lock lock(mutex);
            waiting = true;
            cv.notify_all();
            EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return released; }));
        };
    };
    const auto release = [&] {
        std::lock_guard lock(mutex);
        released = true;
        cv.notify_all();
    };
    const auto opening = [&] {
        std::lock_guard lock(mutex);
        return waiting;
    };
    auto* devices = view->ribbon.lists[L"Menu/Items/SelectDevice"].get();
    const auto chooseEntry = [&](const std::wstring& text) {
        app::fireEvent(devices->onAboutToShow, devices);
        const auto at = std::find(devices->items.begin(), devices->items.end(), text);
        ASSERT_NE(at, devices->items.end());
        app::fireEvent(devices->onEntryChosen, devices, text, int(at - devices->items.begin()));
    };
    const auto began = std::chrono::steady_clock::now();
    chooseEntry(L"VC-3 (33)");
    ASSERT_TRUE(tickUntil(opening));
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5)) << "the choice waited for the open";
    for (int i = 0; i < 5; ++i)
        tick();
    EXPECT_EQ(model->selectedDevice(), a);
    EXPECT_FALSE(fake(a).closed) << "the camera shown stays until the open ended";
    chooseEntry(L"VC-2 (22)");
    for (int i = 0; i < 3; ++i)
        tick();
    EXPECT_EQ(factory->made.size(), 2u) << "a second open started while one waits";
    release();
    ASSERT_TRUE(tickUntil([&] { return model->selectedDevice() != a; }));
    EXPECT_EQ(model->selectedDevice()->deviceName(), "VC-3 33");
    EXPECT_EQ(model->getDevices().size(), 1u);
    ASSERT_EQ(view->tabs.size(), 1u);
    EXPECT_EQ(view->tabs[0]->deviceInfo, model->selectedDevice()->deviceInfo());
    EXPECT_TRUE(fake(model->selectedDevice()).running);

    // The camera to be replaced goes while the open waits.
    {
        std::lock_guard lock(mutex);
        released = waiting = false;
    }
    auto c = model->selectedDevice();
    chooseEntry(L"VC-2 (22)");
    ASSERT_TRUE(tickUntil(opening));
    model->close_device(c, true, true);
    ASSERT_TRUE(tickUntil([&] { return view->tabs.empty(); }));
    release();
    ASSERT_TRUE(tickUntil([&] { return view->tabs.size() == 1; }));
    ASSERT_TRUE(model->selectedDevice());
    EXPECT_EQ(model->selectedDevice()->deviceName(), "VC-2 22");
    EXPECT_EQ(view->tabs[0]->deviceInfo, model->selectedDevice()->deviceInfo());
}

} // namespace

namespace {

TEST_F(Menus, ControlsACameraCouldNotGiveWhileItOpenedAreBuiltWhenItSendsFrames)
{
    factory->prepare = [](FakeDevice& d) { d.ready = false; };
    auto a = openWithTab(L"VC-1 11");
    for (int i = 0; i < 3; ++i)
        tick();
    auto& r = view->ribbon;
    EXPECT_TRUE(r.deviceItems().empty()) << "a camera not valid yet offers nothing";
    fake(a).ready = true;
    std::thread([&] { fake(a).deliver(); }).join();
    tick();
    EXPECT_EQ(r.deviceItems(),
              (std::vector<std::wstring>{L"Dialogs", L"Menu/Items/Framerate", L"Menu/Items/Pixelformat",
                                         L"Menu/Items/Resolution", L"Menu/Items/SelectDevice", L"Menu/Items/Pause"}));

    // A read that fails costs that control only, until the next frame.
    factory->prepare = [](FakeDevice& d) {
        d.ratesAnswer = false;
        d.rates = {10, 20};
        d.norms = {"PAL"};
    };
    auto b = openWithTab(L"VC-2 22");
    tick();
    ASSERT_TRUE(r.lists.count(L"Menu/Items/Videonorms")) << "the controls after the failed one are built";
    EXPECT_EQ(r.lists[L"Menu/Items/Videonorms"]->checkedText, L"PAL");
    fake(b).ratesAnswer = true;
    std::thread([&] { fake(b).deliver(); }).join();
    tick();
    ASSERT_TRUE(r.lists.count(L"Menu/Items/Framerate"));
    EXPECT_EQ(r.lists[L"Menu/Items/Framerate"]->items, (std::vector<std::wstring>{L"10.00", L"20.00"}));
    // Built, the menus are not rebuilt at every frame.
    fake(b).format = videoFormat(640, 480, "RGB8");
    std::thread([&] { fake(b).deliver(); }).join();
    tick();
    EXPECT_EQ(r.lists[L"Menu/Items/Pixelformat"]->checkedText, L"Mono8");
}

TEST_F(Menus, DeviceReportsRebuildTheMenusAtTheNextPass)
{
    auto a = openWithTab(L"VC-1 11");
    EXPECT_EQ(fake(a).deviceEventInstalls, 1);
    auto* pixelformats = view->ribbon.lists[L"Menu/Items/Pixelformat"].get();
    fake(a).pixelFormats = {"Mono8", "Mono16"};
    events.clear();
    std::thread([&] { fake(a).deviceEvents.pixelformatChanged(fake(a)); }).join();
    EXPECT_EQ(pixelformats->items, (std::vector<std::wstring>{L"Mono8", L"RGB8"})) << "not rebuilt on that thread";
    tick();
    EXPECT_EQ(pixelformats->items, (std::vector<std::wstring>{L"Mono8", L"Mono16"}));

    std::thread([&] { fake(a).deviceEvents.recordingFailed(fake(a), "disk full"); }).join();
    EXPECT_TRUE(view->messages.empty());
    tick();
    EXPECT_EQ(view->messages, std::vector<std::wstring>{L"Error: Video Recording Failed: \ndisk full"});
}

} // namespace

namespace {

TEST_F(Controller, TheFormatDialogAfterAFailedStartActsOnTheCameraThatFailed)
{
    for (bool accept : {true, false}) {
        SCOPED_TRACE(accept);
        factory->prepare = [](FakeDevice& d) { d.failStart = true; };
        auto a = open(L"VC-1 11");
        model->start();
        ASSERT_TRUE(tickUntil([&] { return view->dialog != nullptr; }));
        EXPECT_EQ(view->dialog->title, "VC-1(11)");
        EXPECT_EQ(view->dialog->formats, (std::vector<std::string>{"Mono8", "RGB8"}));
        EXPECT_FALSE(fake(a).running);
        // Meanwhile the user opened and selected another camera.
        factory->prepare = nullptr;
        auto b = open(L"VC-2 22");
        fake(a).failStart = false;
        fake(a).calls.clear();
        app::fireEvent(view->dialog->dialogFinished, view->dialog.get(), accept);
        if (accept) {
            EXPECT_EQ(model->selectedDevice(), a);
            EXPECT_EQ(fake(a).calls, (std::vector<std::string>{"setPixelformat RGB8", "setResolution 640x480",
                                                               "setFramerate 30", "setFramerate 15", "start"}));
            EXPECT_TRUE(fake(b).calls.empty() || fake(b).calls.back() != "start");
        } else {
            EXPECT_EQ(model->getDevices(), std::vector<MainModel::DevicePtr>{b}) << "Cancel closes the failed camera";
        }
        model->closeAllDevices();
        view->dialog.reset();
        view->messages.clear();
        tick();
    }
}

} // namespace

namespace {

using ConfigurationCommands = Snapshot;

TEST_F(ConfigurationCommands, AFailedSaveOrLoadTellsTheUserAndABrokenFileChangesNothing)
{
    openWithTab(L"VC-1 11");
    dialogContext()->answer = (home.path() / "no folder" / "mine.json").wstring();
    app::fireEvent(view->onSaveConfig, view.get());
    ASSERT_EQ(view->messages.size(), 1u);
    EXPECT_EQ(view->messages[0].rfind(L"Error: Failed to save the configuration", 0), 0u);

    view->messages.clear();
    const auto broken = home.path() / "broken.json";
    std::ofstream(broken) << "{ not json";
    dialogContext()->answer = broken.wstring();
    app::fireEvent(view->onLoadConfig, view.get());
    ASSERT_EQ(view->messages.size(), 1u);
    EXPECT_EQ(view->messages[0].rfind(L"Error: Failed to load the configuration", 0), 0u);
    EXPECT_FALSE(view->progressShown) << "the progress dialog is hidden again";
    EXPECT_EQ(model->getDevices().size(), 1u) << "the open camera stays";
    EXPECT_EQ(view->tabs.size(), 1u);

    // A good file replaces the open cameras by its own.
    view->messages.clear();
    const auto good = home.path() / "good.json";
    std::ofstream(good) << R"({"devices": [{"name": "VC-2 22"}]})";
    dialogContext()->answer = good.wstring();
    app::fireEvent(view->onLoadConfig, view.get());
    EXPECT_TRUE(view->messages.empty());
    ASSERT_EQ(model->getDevices().size(), 1u);
    EXPECT_EQ(model->getDevices()[0]->deviceName(), "VC-2 22");
    ASSERT_TRUE(tickUntil([&] { return view->tabs.size() == 1 && view->names.back() == L"VC-2 22"; }));
}

// The Help button: the page in the desktop's browser, or its path in a box when it cannot be shown.
TEST_F(Snapshot, HelpOpensThePageOrGivesItsPath)
{
    testsupport::TempDir folder;
    const fs::path page = folder.path() / "doc" / "index.html";
    fs::create_directories(page.parent_path());
    std::ofstream(page) << "<html></html>";
    struct Case {
        fs::path page;
        bool browser;
        std::wstring box; // none when the page opens
    };
    const Case cases[] = {
        {page, true, L""},
        {page, false,
         L"Help: No web browser could be started for the help page. Open it in a browser of your choice:\n" +
             page.wstring()},
        {folder.path() / "missing.html", true,
         L"Error: The help page \"" + (folder.path() / "missing.html").wstring() + L"\" is not installed."},
        {folder.path() / "doc", true,
         L"Error: The help page \"" + (folder.path() / "doc").wstring() + L"\" is not installed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page.string() + (c.browser ? " with a browser" : " without a browser"));
        view->messages.clear();
        dialogContext()->opened.clear();
        dialogContext()->browser = c.browser;
        controller->showHelpPage(c.page);
        EXPECT_EQ(view->messages, c.box.empty() ? std::vector<std::wstring>{} : std::vector<std::wstring>{c.box});
        const bool handedOn = c.page == page;
        EXPECT_EQ(dialogContext()->opened,
                  handedOn ? std::vector<std::wstring>{page.wstring()} : std::vector<std::wstring>{});
    }
    dialogContext()->browser = true;

    // The button looks beside the program, where this test program has no guide.
    view->messages.clear();
    app::fireEvent(view->onHelp, view.get());
    ASSERT_EQ(view->messages.size(), 1u);
    EXPECT_NE(view->messages[0].find(L"/doc/index.html\" is not installed."), std::wstring::npos)
        << helper::toUtf8(view->messages[0]);
}

} // namespace
