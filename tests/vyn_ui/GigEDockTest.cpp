// The GenICam dock on Aravis's fake GigE Vision camera on 127.0.0.1, through Aravis's GenICam node map.
#include "DockTestSupport.h"

#include "support/FakeGigECamera.h"
#include "support/GenICamDescriptions.h"
#include "support/TempHome.h"

#include "vyn/DeviceEnum.h"
#include "vyn/DeviceInterface.h"

#include <QTest>

using namespace vyn::ui;
using app::QtView::GenICamPropertyDialog;

class GigEDockTest : public DockTest {
protected:
    // Opens the fake camera, served with the given description or its own, on the grabber.
    void openFakeCamera(const std::string& description = {})
    {
        grabber.reset();
        const std::string file = description.empty()
                                     ? std::string()
                                     : testsupport::writeDescription(dir.path(), "camera.xml", description).string();
        fake = std::make_unique<testsupport::FakeGigECamera>(file);
        ASSERT_TRUE(fake->running());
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
    }
    // The proxy row of the feature or category name below parent, searched among the rows already read.
    static QModelIndex rowOf(GenICamPropertyDialog& dock, const QString& name, const QModelIndex& parent)
    {
        for (int r = 0; r < dock.proxy.rowCount(parent); ++r)
            if (const QModelIndex i = dock.proxy.index(r, 0, parent); dock.proxy.nodeOf(i)->name == name)
                return i;
        return {};
    }

    testsupport::TempDir dir;
    std::unique_ptr<testsupport::FakeGigECamera> fake;
};

TEST_F(GigEDockTest, TheFakeGigECameraFillsTheTreeThroughItsNodeMap)
{
    if (!testsupport::FakeGigECamera::available())
        GTEST_SKIP() << "arv-fake-gv-camera-0.8 is not installed";
    openFakeCamera();
    if (HasFatalFailure())
        return;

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

// A category of 100 000 features is read when it is expanded, not before, and then only the rows in view get
// their controls; the features after it are reached by scrolling.
TEST_F(GigEDockTest, AHugeCategoryIsReadWhenExpandedAndGivesControlsToTheRowsInView)
{
    if (!testsupport::FakeGigECamera::available())
        GTEST_SKIP() << "arv-fake-gv-camera-0.8 is not installed";
    openFakeCamera(testsupport::hugeCategoryDescription(100000));
    if (HasFatalFailure())
        return;
    QMainWindow window;
    auto dock = makeDock();
    ASSERT_TRUE(showDocked(window, *dock));
    const QModelIndex root = dock->treeView->rootIndex();
    const QModelIndex format = rowOf(*dock, "ImageFormatControl", root);
    const QModelIndex huge = rowOf(*dock, "Huge", root);
    ASSERT_TRUE(format.isValid());
    ASSERT_TRUE(huge.isValid());
    EXPECT_TRUE(dock->treeView->isExpanded(format)) << "a category of common size opens expanded";
    EXPECT_TRUE(dock->treeView->indexWidget(rowOf(*dock, "Width", format).siblingAtColumn(1)));
    PropertyTreeNode* hugeNode = dock->proxy.nodeOf(huge);
    EXPECT_FALSE(dock->treeView->isExpanded(huge));
    EXPECT_FALSE(hugeNode->populated) << "nothing of a collapsed category is read";
    EXPECT_TRUE(dock->proxy.hasChildren(huge));

    dock->treeView->expand(huge);
    EXPECT_TRUE(hugeNode->populated);
    EXPECT_EQ(hugeNode->children.size(), 100000u);
    ASSERT_EQ(dock->proxy.rowCount(huge), 100000);
    const auto controls = [&] {
        return dock->treeView->viewport()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).size();
    };
    const QModelIndex first = dock->proxy.index(0, 1, huge);
    EXPECT_TRUE(waitUntil([&] { return dock->treeView->indexWidget(first) != nullptr; }));
    EXPECT_LT(controls(), 500) << "controls for the rows in view, not for the whole category";

    const QModelIndex last = dock->proxy.index(99999, 0, huge);
    dock->treeView->scrollTo(last, QAbstractItemView::PositionAtBottom);
    EXPECT_TRUE(waitUntil([&] { return dock->treeView->indexWidget(last.siblingAtColumn(1)) != nullptr; }));
    EXPECT_LT(controls(), 1000);
    EXPECT_TRUE(window.grab().save(screenshotPath("genicam-dock-huge-category-end.png")));
    window.removeDockWidget(dock.get());
    dock.reset();
    grabber.reset();
}

// Categories 10 000 deep open expanded only a few levels down; the levels below are read as they are expanded.
TEST_F(GigEDockTest, ADeepCategoryTreeOpensAFewLevelsDeepAndReadsTheRestOnExpansion)
{
    if (!testsupport::FakeGigECamera::available())
        GTEST_SKIP() << "arv-fake-gv-camera-0.8 is not installed";
    openFakeCamera(testsupport::deepCategoryDescription(10000));
    if (HasFatalFailure())
        return;
    QMainWindow window;
    auto dock = makeDock();
    ASSERT_TRUE(showDocked(window, *dock));
    // Down the chain of categories as the view shows them: expanded levels, then the first collapsed one.
    QModelIndex level = rowOf(*dock, "Level0", dock->treeView->rootIndex());
    int expanded = 0;
    while (level.isValid() && dock->treeView->isExpanded(level)) {
        EXPECT_TRUE(rowOf(*dock, "Value" + QString::number(expanded), level).isValid());
        level = rowOf(*dock, "Level" + QString::number(++expanded), level);
    }
    ASSERT_TRUE(level.isValid());
    EXPECT_GE(expanded, 3);
    EXPECT_LE(expanded, 10);
    EXPECT_FALSE(dock->proxy.nodeOf(level)->populated);

    dock->treeView->expand(level);
    const QModelIndex value = rowOf(*dock, "Value" + QString::number(expanded), level);
    ASSERT_TRUE(value.isValid());
    dock->treeView->scrollTo(value);
    EXPECT_TRUE(waitUntil([&] { return dock->treeView->indexWidget(value.siblingAtColumn(1)) != nullptr; }));
    EXPECT_TRUE(window.grab().save(screenshotPath("genicam-dock-deep-categories.png")));
    window.removeDockWidget(dock.get());
    dock.reset();
    grabber.reset();
}
