// The GenICam property dock on a virtual camera and on Aravis's fake GigE Vision camera, with screenshots of each
// visibility level in the build folder.
#include "UiTestSupport.h"

#include "vyn_ui/GenICamPropertyDialog.h"
#include "vyn_ui/UiStyle.h"

#include "vyn/DeviceEnum.h"
#include "vyn/DeviceInterface.h"
#include "vyn/PropEnumeration.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QTest>

#include <csignal>
#include <filesystem>
#include <set>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

using app::QtView::GenICamPropertyDialog;
using namespace vyn::ui;

namespace {

std::set<std::string> shownFeatures(FilterPropertiesProxy& proxy, const QModelIndex& parent = {})
{
    std::set<std::string> names;
    for (int r = 0; r < proxy.rowCount(parent); ++r) {
        const QModelIndex i = proxy.index(r, 0, parent);
        if (auto* node = proxy.nodeOf(i); node && !node->isCategory())
            names.insert(node->name.toStdString());
        names.merge(shownFeatures(proxy, i));
    }
    return names;
}

// Rows without a control, and rows whose control could not be built ("<Error>").
void countEditors(GenICamPropertyDialog& dock, const QModelIndex& parent, int& rows, int& missing, int& failed)
{
    for (int r = 0; r < dock.proxy.rowCount(parent); ++r) {
        ++rows;
        QWidget* editor = dock.treeView->indexWidget(dock.proxy.index(r, 1, parent));
        if (!editor)
            ++missing;
        else if (auto* label = qobject_cast<QLabel*>(editor); label && label->text() == "<Error>")
            ++failed;
        countEditors(dock, dock.proxy.index(r, 0, parent), rows, missing, failed);
    }
}

GenICamPropertyDialog::Settings dockSettings()
{
    GenICamPropertyDialog::Settings settings;
    settings.streamRestartHandler = [](vyn::Grabber&, const StreamRestartInfo& i) { return i; };
    return settings;
}

// The dock in the left area of a main window, as the program shows it.
bool showDocked(QMainWindow& window, GenICamPropertyDialog& dock)
{
    window.addDockWidget(Qt::LeftDockWidgetArea, &dock);
    window.setCentralWidget(new QWidget);
    window.resize(900, 1000);
    window.show();
    return QTest::qWaitForWindowExposed(&window);
}

// Shows the dock in a main window and saves one picture per visibility level, describing the first feature.
void screenshots(QMainWindow& window, GenICamPropertyDialog& dock, const QString& prefix)
{
    const char* levels[] = {"beginner", "expert", "guru"};
    for (int level = 0; level < 3; ++level) {
        dock.visibilityCombo->setCurrentIndex(level);
        const QModelIndex top = dock.treeView->rootIndex();
        dock.onItemClicked(dock.proxy.index(0, 0, dock.proxy.index(0, 0, top)));
        QApplication::processEvents();
        QTest::qWait(50);
        const QString path = screenshotPath(prefix + "-" + levels[level] + ".png");
        EXPECT_TRUE(window.grab().save(path)) << path.toStdString();
    }
}

} // namespace

class DockTest : public UiCameraTest {
protected:
    void SetUp() override
    {
        UiCameraTest::SetUp();
        app::QtView::applyDarkTreeStyle();
    }
    std::unique_ptr<GenICamPropertyDialog> makeDock()
    {
        return std::make_unique<GenICamPropertyDialog>(features().findCategory("Root"), grabber.get(), dockSettings(),
                                                       nullptr);
    }
};

TEST_F(DockTest, HiddenFeaturesNeverShow)
{
    auto dock = makeDock();
    dock->visibilityCombo->setCurrentIndex(2);
    const auto names = shownFeatures(dock->proxy);
    EXPECT_TRUE(names.count("Width"));
    for (const char* hidden : {"DeviceReset", "AcquisitionStart", "AcquisitionStop", "AcquisitionMode"})
        EXPECT_FALSE(names.count(hidden)) << hidden;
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
    startStream();
    auto dock = makeDock();
    dock->setGrabber(grabber.get());
    dock->visibilityCombo->setCurrentIndex(2);
    auto names = shownFeatures(dock->proxy);
    EXPECT_TRUE(names.count("Width")) << "restartable while no recording runs";
    EXPECT_TRUE(names.count("PixelFormat"));
    EXPECT_FALSE(names.count("ProcessedPixelFormatsEnable") + names.count("AcquisitionMode"));

    // The main controller says a recording started and then hands the same grabber again.
    dock->setRecordingActive(true);
    dock->setGrabber(grabber.get());
    names = shownFeatures(dock->proxy);
    EXPECT_FALSE(names.count("Width"));
    EXPECT_FALSE(names.count("PixelFormat"));
    EXPECT_TRUE(names.count("Gain"));
    dock->setRecordingActive(false);
    EXPECT_TRUE(shownFeatures(dock->proxy).count("Width"));
}

TEST_F(DockTest, TheSameDeviceIsShownOnceAndAClearedDockFillsAgain)
{
    auto dock = makeDock();
    dock->setGrabber(grabber.get()); // the first call rebuilds once
    PropertyTreeModel* first = dock->model;
    dock->filterEdit->setText("Gain");
    dock->setGrabber(grabber.get());
    EXPECT_EQ(dock->model, first) << "the same device keeps its tree";
    EXPECT_EQ(dock->filterEdit->text(), "Gain");

    dock->clearProperties();
    EXPECT_EQ(dock->model, nullptr);
    EXPECT_FALSE(dock->treeView->isEnabled());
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
        emptyWhenCalled = v == static_cast<app::IViewBase*>(dock.get()) && dock->model == nullptr;
    });
    EXPECT_TRUE(static_cast<app::IGenICamPropertyView*>(dock.get())->close());
    EXPECT_TRUE(emptyWhenCalled);
    EXPECT_FALSE(dock->isVisible());
}

TEST_F(DockTest, ScreenshotsOfEachVisibilityLevel)
{
    QMainWindow window;
    auto dock = makeDock();
    ASSERT_TRUE(showDocked(window, *dock));
    int rows = 0, missing = 0, failed = 0;
    countEditors(*dock, QModelIndex(), rows, missing, failed);
    EXPECT_GT(rows, 0);
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(failed, 0);
    screenshots(window, *dock, "genicam-dock-virtual");
    window.removeDockWidget(dock.get());
}

namespace {

const char* kFakeCamera = "/usr/bin/arv-fake-gv-camera-0.8";

struct FakeCamera {
    pid_t pid = -1;
    FakeCamera()
    {
        const char* argv[] = {kFakeCamera, "-i", "127.0.0.1", nullptr};
        if (posix_spawn(&pid, kFakeCamera, nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
            pid = -1;
    }
    ~FakeCamera()
    {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
};

} // namespace

TEST_F(DockTest, TheFakeGigECameraFillsTheTreeThroughItsNodeMap)
{
    if (!std::filesystem::exists(kFakeCamera))
        GTEST_SKIP() << "arv-fake-gv-camera-0.8 is not installed";
    grabber.reset();
    FakeCamera fake;
    ASSERT_GT(fake.pid, 0);
    configure(R"({"aravis": true, "devices": []})");
    vyn::DeviceInfo camera;
    ASSERT_TRUE(waitUntil(
        [&] {
            for (const auto& d : devices())
                if (d.getInterface().transportLayerType(vyn::Error::ignoreError()) == 1) {
                    camera = d;
                    return true;
                }
            return false;
        },
        15000));
    grabber = std::make_shared<vyn::Grabber>();
    ASSERT_TRUE(grabber->deviceOpen(camera));

    QMainWindow window;
    auto dock = makeDock();
    ASSERT_TRUE(showDocked(window, *dock));

    dock->visibilityCombo->setCurrentIndex(2);
    const auto guru = shownFeatures(dock->proxy);
    EXPECT_TRUE(guru.count("Width"));
    EXPECT_TRUE(guru.count("ExposureTimeAbs"));
    EXPECT_TRUE(guru.count("DeviceVendorName"));
    EXPECT_FALSE(guru.count("AcquisitionStart"));
    dock->visibilityCombo->setCurrentIndex(0);
    const auto beginner = shownFeatures(dock->proxy);
    EXPECT_LE(beginner.size(), guru.size()); // the fake camera describes most features for beginners
    for (const auto& name : beginner)
        EXPECT_TRUE(guru.count(name)) << name;

    // Every kind the camera offers gets its control.
    std::set<int> kinds;
    std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
        for (int r = 0; r < dock->proxy.rowCount(parent); ++r) {
            const QModelIndex i = dock->proxy.index(r, 0, parent);
            kinds.insert(dock->proxy.nodeOf(i)->type);
            walk(i);
        }
    };
    dock->visibilityCombo->setCurrentIndex(2);
    walk(QModelIndex());
    for (int kind : {1, 2, 3, 5, 6, 7}) // the fake camera's description has no boolean feature
        EXPECT_TRUE(kinds.count(kind)) << kind;
    int rows = 0, missing = 0, failed = 0;
    countEditors(*dock, QModelIndex(), rows, missing, failed);
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(failed, 0);

    dock->filterEdit->setText("^width$");
    EXPECT_EQ(shownFeatures(dock->proxy), std::set<std::string>{"Width"});
    dock->filterEdit->clear();
    screenshots(window, *dock, "genicam-dock-gige");
    window.removeDockWidget(dock.get());
    dock.reset();
    grabber.reset();
}
