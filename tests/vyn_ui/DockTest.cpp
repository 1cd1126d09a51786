// The GenICam property dock on a virtual camera, with screenshots of each visibility level in the build folder.
#include "DockTestSupport.h"

#include "vyn_ui/PropIntControl.h"
#include "vyn_ui_records/DockFeatureNames.h"

#include <QTest>

using namespace vyn::ui;

TEST_F(DockTest, HiddenFeaturesNeverShow)
{
    // Index 2 is the guru level, the highest the combo box offers. A name absent here is therefore
    // held back for another reason than its visibility level.
    auto dock = makeDock();
    dock->visibilityCombo->setCurrentIndex(2);
    const auto names = shownFeatures(dock->proxy);
    EXPECT_TRUE(names.count("Width"));
    for (const char* hidden : {"DeviceReset", "AcquisitionStart", "AcquisitionStop", "AcquisitionMode"})
        EXPECT_FALSE(names.count(hidden)) << hidden;
    // The typed text is part of the name AcquisitionStart, so a name filter alone would let that
    // row through. It must stay out even when searched for.
    dock->filterEdit->setText("Acquisition");
    EXPECT_FALSE(shownFeatures(dock->proxy).count("AcquisitionStart"));
    EXPECT_EQ(dock->windowTitle(), "GenICam Properties");
    EXPECT_EQ(dock->minimumWidth(), 432);
    EXPECT_EQ(dock->maximumSize(), QSize(2160, 2160));
    EXPECT_EQ(dock->allowedAreas(), Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
    EXPECT_EQ(dock->contextMenuPolicy(), Qt::PreventContextMenu);
}

TEST_F(DockTest, WhileRecordingRestartableFeaturesDisappearAtOnce)
{
    // The stream runs before the dock is built, so Width and PixelFormat appear below because a
    // restart may be made for them, not because the camera is idle.
    startStream();
    auto dock = makeDock();
    dock->setGrabber(grabber.get());
    dock->visibilityCombo->setCurrentIndex(2);
    auto names = shownFeatures(dock->proxy);
    EXPECT_TRUE(names.count("Width")) << "restartable while no recording runs";
    EXPECT_TRUE(names.count("PixelFormat"));
    // Each count is 0 or 1, so the sum is zero only if both names are absent.
    EXPECT_FALSE(names.count("ProcessedPixelFormatsEnable") + names.count("AcquisitionMode"));

    // The main controller says a recording started and then hands the same grabber again.
    dock->setRecordingActive(true);
    // The rows are read straight after this call, with no settle in between: the filter has to
    // react within the two calls. Handing over the same grabber must not bring the restartable
    // rows back.
    dock->setGrabber(grabber.get());
    names = shownFeatures(dock->proxy);
    EXPECT_FALSE(names.count("Width"));
    EXPECT_FALSE(names.count("PixelFormat"));
    // Gain shows that the recording state removes certain rows and does not simply empty the tree.
    EXPECT_TRUE(names.count("Gain"));
    dock->setRecordingActive(false);
    EXPECT_TRUE(shownFeatures(dock->proxy).count("Width"));
}

TEST_F(DockTest, AFeatureOfTheRestartListIsWrittenFromTheDockAroundAStreamRestart)
{
    startStream();
    int restarts = 0;
    auto settings = dockSettings();
    // Replaces the handler from dockSettings before the dock is constructed, which is why makeDock
    // is not used here. It counts the calls and hands the restart information back unchanged.
    settings.streamRestartHandler = [&](vyn::Grabber&, const StreamRestartInfo& i) {
        ++restarts;
        return i;
    };
    app::QtView::GenICamPropertyDialog dock(features().findCategory("Root"), grabber.get(), settings, nullptr);
    dock.setGrabber(grabber.get());
    dock.visibilityCombo->setCurrentIndex(2);
    const auto names = shownFeatures(dock.proxy);
    // The dock reads the list the device controller keeps: every feature of it the camera has stays in reach.
    int offered = 0;
    for (const std::string& name : vyn::ui::dockRestartableFeatureNames()) {
        // A camera may lack a name of the list. The recording error object lets the loop skip such
        // a name.
        vyn::Error err(vyn::ErrorMode::Record);
        if (features().find(name, err).isEmpty() || err.isError())
            continue;
        ++offered;
        EXPECT_TRUE(names.count(name)) << name;
    }
    // Keeps the loop from passing without having checked anything, as it would if the camera had
    // none of the listed features.
    EXPECT_GE(offered, 4);

    ASSERT_TRUE(settle(dock));
    // Looked up after settle, because the controls are not there at once. A hidden row gives null,
    // and the cast keeps it null, so the assertion below covers both a missing and a wrong
    // control.
    QWidget* editor = editorOf(dock, "Width");
    auto* width = dynamic_cast<PropIntControl*>(editor);
    ASSERT_NE(width, nullptr);
    dock.show();
    const auto before = features().findInteger("Width").getValue();
    // One increment lower differs from the current value and stays on the feature's step grid: 640
    // with an increment of 16 would give 624. Width must be above its minimum for this.
    const auto wanted = before - width->increment;
    width->spinBox->setFocus();
    // With the old number selected, the typed digits replace it instead of being inserted into it.
    width->spinBox->selectAll();
    QTest::keyClicks(width->spinBox, QString::number(wanted));
    QTest::keyClick(width->spinBox, Qt::Key_Return);
    EXPECT_EQ(features().findInteger("Width").getValue(), wanted);
    EXPECT_EQ(restarts, 1);
    EXPECT_TRUE(grabber->isStreaming());
    EXPECT_TRUE(grabber->isAcquisitionActive());
}

TEST_F(DockTest, TheSameDeviceIsShownOnceAndAClearedDockFillsAgain)
{
    auto dock = makeDock();
    dock->setGrabber(grabber.get()); // the first call rebuilds once
    // The model's address stands for the tree's identity: a rebuild would make another model and
    // lose the state that goes with it.
    PropertyTreeModel* first = dock->model;
    dock->filterEdit->setText("Gain");
    dock->setGrabber(grabber.get());
    EXPECT_EQ(dock->model, first) << "the same device keeps its tree";
    EXPECT_EQ(dock->filterEdit->text(), "Gain");

    dock->clearProperties();
    EXPECT_EQ(dock->model, nullptr);
    EXPECT_FALSE(dock->treeView->isEnabled());
    // The device has not changed since the last call, so comparing devices is not enough for
    // setGrabber: it also has to notice that the tree was cleared.
    dock->setGrabber(grabber.get());
    ASSERT_NE(dock->model, nullptr) << "the cleared dock fills again for the same device";
    EXPECT_TRUE(dock->treeView->isEnabled());
    EXPECT_TRUE(shownFeatures(dock->proxy).count("Gain"));

    vyn::Grabber empty;
    dock->setGrabber(&empty);
    EXPECT_NE(dock->model, nullptr) << "a grabber without device changes nothing";
}

TEST_F(DockTest, ClosingEmptiesTheDockBeforeTheHandlersRun)
{
    auto dock = makeDock();
    dock->show();
    bool emptyWhenCalled = false;
    dock->onClosed.push_back([&](app::IViewBase* v) {
        // The state is recorded inside the handler, since a check after close could not tell
        // whether the dock was emptied before or after the handlers ran.
        emptyWhenCalled = v == static_cast<app::IViewBase*>(dock.get()) && dock->model == nullptr;
    });
    EXPECT_TRUE(static_cast<app::IGenICamPropertyView*>(dock.get())->close());
    EXPECT_TRUE(emptyWhenCalled);
    EXPECT_FALSE(dock->isVisible());
}

TEST_F(DockTest, ScreenshotsOfEachVisibilityLevel)
{
    // Declared before the dock so that it is destroyed after it. Docking makes the window the
    // dock's parent, and a window destroyed first would delete a dock that the unique_ptr still
    // owns.
    QMainWindow window;
    auto dock = makeDock();
    ASSERT_TRUE(showDocked(window, *dock));
    ASSERT_TRUE(settle(*dock));
    int rows = 0, missing = 0, failed = 0;
    countEditors(*dock, QModelIndex(), rows, missing, failed);
    // With no rows, the two zero counts below would hold without proving anything.
    EXPECT_GT(rows, 0);
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(failed, 0);
    screenshots(window, *dock, "genicam-dock-virtual");
    // The representations of integer and float features side by side.
    dock->filterEdit->setText("Gev|UserOutput|Throughput|Clock|Exposure");
    EXPECT_TRUE(settle(*dock));
    EXPECT_TRUE(window.grab().save(screenshotPath("genicam-dock-virtual-representations.png")));
    window.removeDockWidget(dock.get());
}

TEST_F(DockTest, EveryVirtualCameraGetsAControlForEachFeature)
{
    forEachVirtualCamera([&](const vyn::DeviceInfo& camera) {
        // makeDock works from the fixture's grabber and features; the camera parameter serves to
        // name the device in failure messages.
        auto dock = makeDock();
        dock->visibilityCombo->setCurrentIndex(2);
        // A failed assertion returns from this lambda, not from the test body.
        ASSERT_TRUE(settle(*dock));
        int rows = 0, missing = 0, failed = 0;
        countEditors(*dock, QModelIndex(), rows, missing, failed);
        EXPECT_GT(rows, 50) << camera.modelName();
        EXPECT_EQ(missing, 0) << camera.modelName();
        EXPECT_EQ(failed, 0) << camera.modelName();
    });
}
