// The GenICam dock on Aravis's fake GigE Vision camera on 127.0.0.1, through Aravis's GenICam node map.
#include "DockTestSupport.h"

#include "support/CameraSizeDescription.h"
#include "support/FakeGigECamera.h"
#include "support/GenICamDescriptions.h"
#include "support/GuiWatch.h"
#include "support/TempHome.h"

#include "vyn/DeviceEnum.h"
#include "vyn/DeviceInterface.h"

#include "vyn_ui/PropControls.h"
#include "vyn_ui/PropIntControl.h"

#include <QPainter>
#include <QImage>
#include <QKeyEvent>
#include <QPointer>
#include <QScrollBar>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

using namespace vyn::ui;
using app::QtView::GenICamPropertyDialog;
using testsupport::Thaw;

class GigEDockTest : public DockTest {
protected:
    // Opens the fake camera, served with the given description or its own, on the grabber.
    void openFakeCamera(const std::string& description = {})
    {
        grabber.reset();
        fake.reset(); // the port is the next camera's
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
    // The dock on the fake camera serving the description, shown in the window and settled; null on a failure.
    std::unique_ptr<GenICamPropertyDialog> settledDock(QMainWindow& window, const std::string& description)
    {
        openFakeCamera(description);
        if (HasFatalFailure())
            return nullptr;
        auto dock = makeDock();
        if (!showDocked(window, *dock) || !settle(*dock)) {
            ADD_FAILURE() << "the dock did not show and settle";
            return nullptr;
        }
        return dock;
    }
    // The proxy row of the feature or category name below parent, searched among the rows already read.
    static QModelIndex rowOf(GenICamPropertyDialog& dock, const QString& name, const QModelIndex& parent)
    {
        for (int r = 0; r < dock.proxy.rowCount(parent); ++r)
            if (const QModelIndex i = dock.proxy.index(r, 0, parent); dock.proxy.nodeOf(i)->name == name)
                return i;
        return {};
    }

    // The value cells of the feature rows in view, with their controls or without.
    static std::vector<QPersistentModelIndex> featureRowsInView(GenICamPropertyDialog& dock)
    {
        std::vector<QPersistentModelIndex> rows;
        const int bottom = dock.treeView->viewport()->height();
        for (QModelIndex row = dock.treeView->indexAt(QPoint(1, 1));
             row.isValid() && dock.treeView->visualRect(row).top() < bottom; row = dock.treeView->indexBelow(row))
            if (!dock.proxy.nodeOf(row)->isCategory())
                rows.emplace_back(row.siblingAtColumn(1));
        return rows;
    }

    // The control of the feature's row, scrolled into view, once the dock settled with it; null if none came.
    template <typename Control> static Control* controlOf(GenICamPropertyDialog& dock, const QString& name)
    {
        std::function<QModelIndex(const QModelIndex&)> find = [&](const QModelIndex& parent) -> QModelIndex {
            for (int r = 0; r < dock.proxy.rowCount(parent); ++r) {
                const QModelIndex i = dock.proxy.index(r, 0, parent);
                if (dock.proxy.nodeOf(i)->name == name)
                    return i;
                if (const QModelIndex below = find(i); below.isValid())
                    return below;
            }
            return {};
        };
        const QPersistentModelIndex value = find(QModelIndex()).siblingAtColumn(1);
        if (!value.isValid())
            return nullptr;
        dock.treeView->scrollTo(value);
        Control* control = nullptr;
        if (!waitUntil([&] { return (control = dynamic_cast<Control*>(dock.treeView->indexWidget(value))); }, 30000) ||
            !settle(dock))
            return nullptr;
        return control;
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
    ASSERT_TRUE(settle(*dock));
    const auto guru = shownFeatures(dock->proxy);
    EXPECT_TRUE(guru.count("Width"));
    EXPECT_TRUE(guru.count("ExposureTimeAbs"));
    EXPECT_TRUE(guru.count("DeviceVendorName"));
    EXPECT_FALSE(guru.count("AcquisitionStart"));
    dock->visibilityCombo->setCurrentIndex(0);
    ASSERT_TRUE(settle(*dock));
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
    ASSERT_TRUE(settle(*dock));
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

// The tree widget on the fake camera with its own description (a category of expert features among them) and with
// one of a real camera's size, most of whose categories the tree does not read at open: at every level a category
// shows exactly when a feature below it does.
TEST_F(GigEDockTest, AtEveryLevelACategoryShowsOnlyWithAFeatureBelowIt)
{
    if (!testsupport::FakeGigECamera::available())
        GTEST_SKIP() << "arv-fake-gv-camera-0.8 is not installed";
    const struct {
        const char* name;
        std::string description;
    } cases[] = {{"genicam-tree-gige", {}}, {"genicam-tree-gige-5000", testsupport::cameraSizeDescription(5000)}};
    for (const auto& c : cases) {
        openFakeCamera(c.description);
        if (HasFatalFailure())
            return;
        expectEveryLevelAsTheCameraSays(features().findCategory("Root"), grabber.get(), c.name);
    }
    grabber.reset();
}

// A category of 100 000 features is read when it is expanded, not before, and off the GUI thread, and then only
// the rows in view get their controls; the features after it are reached by scrolling.
TEST_F(GigEDockTest, AHugeCategoryIsReadWhenExpandedAndGivesControlsToTheRowsInView)
{
    if (!testsupport::FakeGigECamera::available())
        GTEST_SKIP() << "arv-fake-gv-camera-0.8 is not installed";
    QMainWindow window;
    auto dock = settledDock(window, testsupport::hugeCategoryDescription(100000));
    if (!dock)
        return;
    // Kept across the event loop, where the filter may look at every row again.
    const QPersistentModelIndex root = dock->treeView->rootIndex();
    const QPersistentModelIndex format = rowOf(*dock, "ImageFormatControl", root);
    const QPersistentModelIndex huge = rowOf(*dock, "Huge", root);
    ASSERT_TRUE(format.isValid());
    ASSERT_TRUE(huge.isValid());
    EXPECT_TRUE(dock->treeView->isExpanded(format)) << "a category of common size opens expanded";
    EXPECT_TRUE(dock->treeView->indexWidget(rowOf(*dock, "Width", format).siblingAtColumn(1)));
    PropertyTreeNode* hugeNode = dock->proxy.nodeOf(huge);
    EXPECT_FALSE(dock->treeView->isExpanded(huge));
    EXPECT_FALSE(hugeNode->populated) << "nothing of a collapsed category is read";
    EXPECT_TRUE(dock->proxy.hasChildren(huge));

    dock->treeView->expand(huge);
    // Read off the GUI thread: its rows come in once they are read.
    ASSERT_TRUE(waitUntil([&] { return hugeNode->populated && !hugeNode->reading; }, 60000));
    EXPECT_EQ(hugeNode->children.size(), 100000u);
    ASSERT_EQ(dock->proxy.rowCount(huge), 100000);
    const auto controls = [&] {
        return dock->treeView->viewport()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).size();
    };
    const QPersistentModelIndex first = dock->proxy.index(0, 1, huge);
    EXPECT_TRUE(waitUntil([&] { return dock->treeView->indexWidget(first) != nullptr; }, 60000));
    EXPECT_LT(controls(), 500) << "controls for the rows in view, not for the whole category";

    const QPersistentModelIndex last = dock->proxy.index(99999, 0, huge);
    dock->treeView->scrollTo(last, QAbstractItemView::PositionAtBottom);
    EXPECT_TRUE(waitUntil([&] { return dock->treeView->indexWidget(last.sibling(last.row(), 1)) != nullptr; }, 60000));
    EXPECT_LT(controls(), 1000);
    EXPECT_TRUE(window.grab().save(screenshotPath("genicam-dock-huge-category-end.png")));
    window.removeDockWidget(dock.get());
    dock.reset();
    grabber.reset();
}

// A search typed over one that shows every row of a huge category while the category's rows still arrive (10 000
// a turn of the event loop), key by key with the user's pauses, again and again until every row is there: each key's
// filter replaces the last while the filter judges the rows coming in. It then shows what the last search finds.
TEST_F(GigEDockTest, ASearchTypedWhileAHugeCategorysRowsArriveShowsWhatItFinds)
{
    if (!testsupport::FakeGigECamera::available())
        GTEST_SKIP() << "arv-fake-gv-camera-0.8 is not installed";
    QMainWindow window;
    auto dock = settledDock(window, testsupport::hugeCategoryDescription(100000));
    if (!dock)
        return;
    PropertyTreeNode* hugeNode = nullptr;
    int keysWhileArriving = 0;
    // Each key, then one turn of the event loop, then the user's pause while the window waits.
    const auto typeOver = [&](const QString& text) {
        dock->filterEdit->setFocus();
        QTest::keyClick(dock->filterEdit, Qt::Key_A, Qt::ControlModifier);
        for (const QChar c : text) {
            keysWhileArriving += hugeNode && hugeNode->reading && !hugeNode->children.empty() ? 1 : 0;
            QTest::keyClick(dock->filterEdit, c.toLatin1());
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
    };
    typeOver(QStringLiteral("Featur"));
    ASSERT_TRUE(settle(*dock));
    const QPersistentModelIndex huge = rowOf(*dock, "Huge", dock->treeView->rootIndex());
    ASSERT_TRUE(huge.isValid());
    hugeNode = dock->proxy.nodeOf(huge);
    dock->treeView->expand(huge);
    ASSERT_TRUE(waitUntil([&] { return !hugeNode->children.empty(); }, 60000)) << "the first rows arrived";
    int rounds = 0;
    for (; rounds == 0 || hugeNode->reading; ++rounds) {
        typeOver(QStringLiteral("ure999"));
        typeOver(QStringLiteral("Featur"));
    }
    typeOver(QStringLiteral("ure999"));
    ASSERT_TRUE(settle(*dock));

    // Again on a loaded machine: each turn in which the model hands on what it read takes long, and the keys, 40 ms
    // apart, wait for the window meanwhile as a keyboard's do.
    hugeNode = nullptr;
    dock.reset();
    dock = makeDock();
    ASSERT_TRUE(showDocked(window, *dock));
    ASSERT_TRUE(settle(*dock));
    typeOver(QStringLiteral("Featur"));
    ASSERT_TRUE(settle(*dock));
    struct SlowTurns : QObject {
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::MetaCall)
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            return false;
        }
    } slowTurns;
    const QPersistentModelIndex again = rowOf(*dock, "Huge", dock->treeView->rootIndex());
    ASSERT_TRUE(again.isValid());
    hugeNode = dock->proxy.nodeOf(again);
    dock->model->installEventFilter(&slowTurns);
    dock->treeView->expand(again);
    ASSERT_TRUE(waitUntil([&] { return !hugeNode->children.empty(); }, 60000)) << "the first rows arrived";
    std::atomic<bool> typed{false};
    std::thread keyboard([&, edit = QPointer<QLineEdit>(dock->filterEdit)] {
        const auto press = [&](int key, Qt::KeyboardModifiers modifiers, const QString& text) {
            for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease})
                QCoreApplication::postEvent(edit, new QKeyEvent(type, key, modifiers, text));
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        };
        for (int round = 0; round < 4; ++round)
            for (const QString& text : {QStringLiteral("ure999"), QStringLiteral("Featur")}) {
                press(Qt::Key_A, Qt::ControlModifier, {});
                for (const QChar c : text)
                    press(c.toUpper().unicode(), Qt::NoModifier, QString(c));
            }
        press(Qt::Key_A, Qt::ControlModifier, {});
        for (const QChar c : QStringLiteral("ure999"))
            press(c.toUpper().unicode(), Qt::NoModifier, QString(c));
        typed = true;
    });
    dock->filterEdit->setFocus();
    const bool done = waitUntil([&] { return typed.load(); }, 120000);
    keyboard.join();
    ASSERT_TRUE(done);
    dock->model->removeEventFilter(&slowTurns);
    ASSERT_TRUE(settle(*dock));
    EXPECT_EQ(dock->filterEdit->text(), QStringLiteral("ure999"));
    std::set<std::string> found;
    for (int i = 0; i < 10; ++i) {
        found.insert("Feature999" + std::to_string(i));
        for (int j = 0; j < 10; ++j)
            found.insert("Feature999" + std::to_string(i) + std::to_string(j));
    }
    found.insert("Feature999");
    EXPECT_EQ(shownFeatures(dock->proxy), found);
    EXPECT_GT(keysWhileArriving, 0) << "keys typed while the rows arrived";
    window.removeDockWidget(dock.get());
    dock.reset();
    grabber.reset();
}

// The dock of a sound camera of a real camera's size and larger reads the rows in view first, before the names of
// every feature that its search reads: the dock opens on a camera that does not answer, says in the value column of
// each row in view that its values are being read, and once the camera answers the rows in view have their controls
// while the names are still being read.
TEST_F(GigEDockTest, TheRowsInViewAreReadFirstAndSayTheyAreBeingRead)
{
    if (!testsupport::FakeGigECamera::available())
        GTEST_SKIP() << "arv-fake-gv-camera-0.8 is not installed";
    for (const int features : {1000, 3000, 5000}) {
        SCOPED_TRACE(features);
        openFakeCamera(testsupport::cameraSizeDescription(features));
        if (HasFatalFailure())
            return;
        QMainWindow window;
        testsupport::GuiWatch watch(testsupport::guiPatience());
        watch.step("the dock opens on a silent camera");
        fake->freeze();
        Thaw thaw(*fake, 3 * testsupport::guiPatience());
        auto dock = makeDock();
        ASSERT_TRUE(showDocked(window, *dock));
        const auto rowsInView = [&] { return featureRowsInView(*dock); };
        const auto withControls = [&] {
            const auto rows = rowsInView();
            return std::count_if(rows.begin(), rows.end(),
                                 [&](const QPersistentModelIndex& i) { return dock->treeView->indexWidget(i); });
        };
        ASSERT_TRUE(waitUntil([&] { return rowsInView().size() > 5; }));
        const auto asked = watch.asked();
        EXPECT_TRUE(waitUntil([&] { return watch.answeredSince(asked); }, 2 * int(testsupport::guiPatience().count())))
            << "the window answered";
        EXPECT_EQ(withControls(), 0);
        if (features == 1000) {
            EXPECT_TRUE(window.grab().save(screenshotPath("genicam-dock-reading.png")));
        }
        // What the value column says, as the delegate paints it for a row without its control, against the cell
        // as an item delegate paints it.
        const auto inView = rowsInView();
        ASSERT_FALSE(inView.empty());
        const QPersistentModelIndex firstInView = inView.front();
        QStyleOptionViewItem option;
        option.initFrom(dock->treeView);
        option.widget = dock->treeView;
        option.rect = QRect(0, 0, 200, 30);
        option.palette.setColor(QPalette::Text, Qt::white);
        const auto cell = [&](bool plain) {
            QImage image(option.rect.size(), QImage::Format_ARGB32);
            image.fill(Qt::black);
            QPainter painter(&image);
            if (plain)
                dock->itemDelegate.QStyledItemDelegate::paint(&painter, option, firstInView);
            else
                dock->itemDelegate.paint(&painter, option, firstInView);
            return image;
        };
        EXPECT_TRUE(cell(false) != cell(true))
            << "a row without its control says so";

        // Rows the view laid out whose availability is not read yet, in view or not.
        const auto rowsWaiting = [&] {
            size_t waiting = 0;
            std::vector<PropertyTreeNode*> pending{dock->model->topNode()};
            while (!pending.empty()) {
                PropertyTreeNode* node = pending.back();
                pending.pop_back();
                for (const auto& child : node->children) {
                    waiting += child->availabilityAsked && !child->availabilityRead ? 1 : 0;
                    pending.push_back(child.get());
                }
            }
            return waiting;
        };
        thaw.now();
        bool othersWaiting = false;
        ASSERT_TRUE(waitUntil(
            [&] {
                othersWaiting = dock->model->featureNames() == nullptr || rowsWaiting() > 0;
                return static_cast<size_t>(withControls()) == rowsInView().size();
            },
            60000));
        EXPECT_TRUE(othersWaiting) << "the rows in view were read after every other row and every feature's names";
        ASSERT_TRUE(settle(*dock));
        if (features == 1000) {
            EXPECT_TRUE(window.grab().save(screenshotPath("genicam-dock-read.png")));
        }
        const auto stalls = watch.stalls();
        EXPECT_TRUE(stalls.empty()) << "the window did not answer during " << stalls.front();
        window.removeDockWidget(dock.get());
        dock.reset();
    }
    grabber.reset();
}

// A row asked for later that then comes into view is read ahead of the others, and only then: its later read would
// only repeat it, a network round trip per feature for a camera of thousands.
TEST_F(GigEDockTest, ARowAskedForLaterAndThenShownIsReadOnceAheadOfTheOthers)
{
    if (!testsupport::FakeGigECamera::available())
        GTEST_SKIP() << "arv-fake-gv-camera-0.8 is not installed";
    openFakeCamera(testsupport::cameraSizeDescription(3000));
    if (HasFatalFailure())
        return;
    PropertyTreeModel model(features().findCategory("Root"));
    std::vector<PropertyTreeNode*> leaves;
    std::vector<PropertyTreeNode*> pending{model.topNode()};
    while (!pending.empty()) {
        PropertyTreeNode* node = pending.back();
        pending.pop_back();
        for (int r = 0; r < node->childCount(); ++r) {
            PropertyTreeNode* child = node->child(r);
            (child->isCategory() ? pending : leaves).push_back(child);
        }
    }
    ASSERT_GE(leaves.size(), 3000u);
    for (PropertyTreeNode* node : leaves)
        model.askControlValues(node, false);
    PropertyTreeNode* shown = leaves.back();
    model.askControlValues(shown, true);

    int shownReads = 0;
    size_t othersReadFirst = 0;
    std::shared_ptr<const ControlValues> seen;
    QObject::connect(&model, &PropertyTreeModel::controlValuesRead, [&] {
        if (shown->controlValues == seen)
            return;
        seen = shown->controlValues;
        if (++shownReads == 1)
            othersReadFirst = size_t(std::count_if(leaves.begin(), leaves.end(), [](PropertyTreeNode* n) {
                return n->controlValuesAsked == ValuesAsked::No;
            }));
    });
    ASSERT_TRUE(waitUntil([&] { return model.settled(); }, 120000));
    EXPECT_EQ(shownReads, 1);
    EXPECT_LT(othersReadFirst, leaves.size() / 2) << "the row in view waited for the others";
    EXPECT_TRUE(std::all_of(leaves.begin(), leaves.end(),
                            [](PropertyTreeNode* n) { return n->controlValuesAsked == ValuesAsked::No; }));
}

// The controls of rows scrolled into view show what the model's worker read: while the camera does not answer, the
// window does, and the controls come once the camera answers again, with the camera's values.
TEST_F(GigEDockTest, ControlsOfRowsComingIntoViewShowValuesReadOffTheGuiThread)
{
    if (!testsupport::FakeGigECamera::available())
        GTEST_SKIP() << "arv-fake-gv-camera-0.8 is not installed";
    QMainWindow window;
    auto dock = settledDock(window, testsupport::cameraSizeDescription(1000));
    if (!dock)
        return;
    QScrollBar* bar = dock->treeView->verticalScrollBar();
    ASSERT_GT(bar->maximum(), bar->value() + bar->pageStep()) << "rows far below the view";
    const auto rowsInView = [&] { return featureRowsInView(*dock); };

    testsupport::GuiWatch watch(testsupport::guiPatience());
    watch.step("rows scrolled into view of a silent camera");
    fake->freeze();
    Thaw thaw(*fake);
    bar->setValue(bar->maximum());
    QCoreApplication::processEvents();
    const auto asked = watch.asked();
    const bool answered = waitUntil([&] { return watch.answeredSince(asked); }, 2000);
    const auto silent = rowsInView();
    const bool withoutControl = std::any_of(silent.begin(), silent.end(), [&](const QPersistentModelIndex& i) {
        return dock->treeView->indexWidget(i) == nullptr;
    });
    thaw.now();
    EXPECT_TRUE(answered) << "the window answered while the camera was silent";
    EXPECT_TRUE(withoutControl) << "no control read the silent camera";

    ASSERT_TRUE(waitUntil(
        [&] {
            const auto rows = rowsInView();
            return !rows.empty() && std::all_of(rows.begin(), rows.end(), [&](const QPersistentModelIndex& i) {
                return dock->treeView->indexWidget(i) != nullptr;
            });
        },
        60000));
    ASSERT_TRUE(settle(*dock));
    EXPECT_TRUE(window.grab().save(screenshotPath("genicam-dock-values-after-silence.png")));
    int integers = 0;
    for (const QPersistentModelIndex& i : rowsInView())
        if (auto* control = dynamic_cast<PropIntControl*>(dock->treeView->indexWidget(i))) {
            vyn::Error err(vyn::ErrorMode::Record);
            const int64_t value = control->property().getValue(err);
            ASSERT_FALSE(err.isError()) << err.message();
            EXPECT_EQ(control->value, value) << dock->proxy.nodeOf(i)->name.toStdString();
            ++integers;
        }
    EXPECT_GT(integers, 0);
    const auto stalls = watch.stalls();
    EXPECT_TRUE(stalls.empty()) << "the window did not answer during " << stalls.front();
    window.removeDockWidget(dock.get());
    dock.reset();
    grabber.reset();
}

// A write the camera refuses, on a camera whose binning and decimation lock each other: the user is told why, and
// the field shows the camera's value again, read off the GUI thread ahead of the rows the tree still reads (a huge
// category just expanded), not after them.
TEST_F(GigEDockTest, ARefusedWriteShowsTheCamerasValueAndWhyAtOnce)
{
    if (!testsupport::FakeGigECamera::available())
        GTEST_SKIP() << "arv-fake-gv-camera-0.8 is not installed";
    QMainWindow window;
    auto dock = settledDock(window, testsupport::mutualLockBesideHugeCategoryDescription(20000));
    if (!dock)
        return;
    const QPersistentModelIndex huge = rowOf(*dock, "Huge", dock->treeView->rootIndex());
    ASSERT_TRUE(huge.isValid());
    PropertyTreeNode* hugeNode = dock->proxy.nodeOf(huge);
    // Rows of the category the view asked for whose availability is not read yet.
    const auto rowsWaiting = [&] {
        return std::count_if(hugeNode->children.begin(), hugeNode->children.end(), [](const auto& c) {
            return c->availabilityAsked && !c->availabilityRead;
        });
    };
    dock->treeView->expand(huge);
    ASSERT_TRUE(waitUntil([&] { return hugeNode->populated && !hugeNode->reading; }, 60000));
    // The rows the view laid out are being read. The control's row stays in view above the category.
    ASSERT_GT(rowsWaiting(), 0);
    const QPersistentModelIndex row =
        rowOf(*dock, "DecimationHorizontal", dock->treeView->rootIndex()).siblingAtColumn(1);
    ASSERT_TRUE(row.isValid());
    QPointer<PropIntControl> decimation;
    ASSERT_TRUE(waitUntil(
        [&] { return (decimation = dynamic_cast<PropIntControl*>(dock->treeView->indexWidget(row))) != nullptr; },
        60000));
    ASSERT_TRUE(decimation->spinBox);
    // The binning locks the decimation: the control, made before, learns it when its write is refused.
    features().findInteger("BinningHorizontal").setValue(2);
    const long long cameraValue = features().findInteger("DecimationHorizontal").getValue();
    ASSERT_NE(cameraValue, 2);
    ASSERT_GT(rowsWaiting(), 0);

    BoxCatcher boxes;
    decimation->spinBox->setFocus();
    QTest::keyClick(decimation->spinBox, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(decimation->spinBox, QStringLiteral("2"));
    QTest::keyClick(decimation->spinBox, Qt::Key_Return);
    const QString shown = decimation->spinBox->textFromValue(cameraValue);
    bool rowsStillRead = false;
    EXPECT_TRUE(waitUntil(
        [&] {
            rowsStillRead = rowsWaiting() > 0;
            return decimation && decimation->spinBox->text() == shown;
        },
        60000))
        << (decimation ? decimation->spinBox->text().toStdString() : "no control");
    EXPECT_TRUE(rowsStillRead) << "the camera's value came only after every row was read";
    EXPECT_EQ(features().findInteger("DecimationHorizontal").getValue(), cameraValue);
    EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("Feature 'DecimationHorizontal' is locked")});
    ASSERT_TRUE(settle(*dock));
    EXPECT_TRUE(decimation->spinBox->isReadOnly()) << "the control shows the lock it learnt";
    EXPECT_TRUE(window.grab().save(screenshotPath("genicam-dock-refused-write.png")));
    window.removeDockWidget(dock.get());
    dock.reset();
    grabber.reset();
}

// A control refreshed after a change notification shows what the model's worker read: while the camera does not
// answer, the window does, and once it answers the control shows the value written.
TEST_F(GigEDockTest, AControlRefreshedAfterAChangeShowsValuesReadOffTheGuiThread)
{
    if (!testsupport::FakeGigECamera::available())
        GTEST_SKIP() << "arv-fake-gv-camera-0.8 is not installed";
    QMainWindow window;
    auto dock = settledDock(window, {});
    if (!dock)
        return;
    auto* control = controlOf<PropIntControl>(*dock, "Width");
    ASSERT_TRUE(control);
    vyn::PropInteger feature = control->property();
    const long long wanted = control->value - control->increment >= control->minimum
                                 ? control->value - control->increment
                                 : control->value + control->increment;

    // The camera falls silent as the library reports the change, before the window saw the report.
    struct Silence {
        std::mutex mutex;
        std::condition_variable cv;
        bool armed = false, frozen = false;
    };
    auto silence = std::make_shared<Silence>();
    testsupport::FakeGigECamera* camera = fake.get();
    const auto token = feature.eventAddNotification(
        [silence, camera](vyn::Property&) {
            std::lock_guard lock(silence->mutex);
            if (silence->armed && !std::exchange(silence->frozen, true)) {
                camera->freeze();
                silence->cv.notify_all();
            }
        },
        vyn::Error::ignoreError());
    ASSERT_NE(token, nullptr);
    {
        std::lock_guard lock(silence->mutex);
        silence->armed = true;
    }
    vyn::Error err(vyn::ErrorMode::Record);
    ASSERT_TRUE(feature.setValue(wanted, err)) << err.message();
    bool frozen = false;
    {
        // Without the event loop: the control's refresh waits until the camera is silent.
        std::unique_lock lock(silence->mutex);
        frozen = silence->cv.wait_for(lock, std::chrono::seconds(30), [&] { return silence->frozen; });
        silence->armed = false;
    }
    Thaw thaw(*camera);
    testsupport::GuiWatch watch(testsupport::guiPatience());
    watch.step("a control refreshed while the camera is silent");
    const auto asked = watch.asked();
    const bool answered = waitUntil([&] { return watch.answeredSince(asked); }, 2000);
    const bool shownWhileSilent = control->value == wanted;
    thaw.now();
    ASSERT_TRUE(frozen) << "the change was not reported";
    EXPECT_TRUE(answered) << "the window answered while the camera was silent";
    EXPECT_FALSE(shownWhileSilent) << "the value came before the camera answered";
    EXPECT_TRUE(waitUntil([&] { return control->value == wanted; }, 30000)) << control->value << " != " << wanted;
    EXPECT_TRUE(window.grab().save(screenshotPath("genicam-dock-refreshed-after-silence.png")));
    feature.eventRemoveNotification(token, vyn::Error::ignoreError());
    const auto stalls = watch.stalls();
    EXPECT_TRUE(stalls.empty()) << "the window did not answer during " << stalls.front();
    window.removeDockWidget(dock.get());
    dock.reset();
    grabber.reset();
}

// Escape in an edited control puts back the camera's value as a refresh reads it, off the GUI thread: while the
// camera does not answer, the window does, and once it answers the control shows the value again.
TEST_F(GigEDockTest, EscapeInAnEditedControlShowsTheValueReadOffTheGuiThread)
{
    if (!testsupport::FakeGigECamera::available())
        GTEST_SKIP() << "arv-fake-gv-camera-0.8 is not installed";
    QMainWindow window;
    auto dock = settledDock(window, {});
    if (!dock)
        return;
    dock->visibilityCombo->setCurrentIndex(2);
    ASSERT_TRUE(settle(*dock));
    auto* control = controlOf<PropStringControl>(*dock, "DeviceVendorName");
    ASSERT_TRUE(control);
    const QString value = control->lineEdit->text();
    ASSERT_FALSE(value.isEmpty());
    control->lineEdit->setText(value + "?"); // an edit not committed

    fake->freeze();
    Thaw thaw(*fake);
    testsupport::GuiWatch watch(testsupport::guiPatience());
    watch.step("Escape in a control while the camera is silent");
    QTest::keyClick(control->lineEdit, Qt::Key_Escape);
    const auto asked = watch.asked();
    const bool answered = waitUntil([&] { return watch.answeredSince(asked); }, 2000);
    const bool shownWhileSilent = control->lineEdit->text() == value;
    thaw.now();
    EXPECT_TRUE(answered) << "the window answered while the camera was silent";
    EXPECT_FALSE(shownWhileSilent) << "the value came before the camera answered";
    EXPECT_TRUE(waitUntil([&] { return control->lineEdit->text() == value; }, 30000))
        << control->lineEdit->text().toStdString();
    const auto stalls = watch.stalls();
    EXPECT_TRUE(stalls.empty()) << "the window did not answer during " << stalls.front();
    window.removeDockWidget(dock.get());
    dock.reset();
    grabber.reset();
}

// Categories 10 000 deep open expanded only a few levels down; the levels below are read as they are expanded.
TEST_F(GigEDockTest, ADeepCategoryTreeOpensAFewLevelsDeepAndReadsTheRestOnExpansion)
{
    if (!testsupport::FakeGigECamera::available())
        GTEST_SKIP() << "arv-fake-gv-camera-0.8 is not installed";
    QMainWindow window;
    auto dock = settledDock(window, testsupport::deepCategoryDescription(10000));
    if (!dock)
        return;
    // Down the chain of categories as the view shows them: expanded levels, then the first collapsed one.
    QPersistentModelIndex level = rowOf(*dock, "Level0", dock->treeView->rootIndex());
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
    const QPersistentModelIndex value = rowOf(*dock, "Value" + QString::number(expanded), level);
    ASSERT_TRUE(value.isValid());
    dock->treeView->scrollTo(value);
    EXPECT_TRUE(waitUntil([&] { return dock->treeView->indexWidget(value.sibling(value.row(), 1)) != nullptr; }));
    EXPECT_TRUE(window.grab().save(screenshotPath("genicam-dock-deep-categories.png")));
    window.removeDockWidget(dock.get());
    dock.reset();
    grabber.reset();
}

// The window keeps answering while the dock of a camera of a real camera's size (register-backed features), or
// of a huge one, opens, finds a feature of a category it has not read, is expanded, lets the library read again
// every feature it watches after a write, is scrolled to its end and closes. A watchdog thread asks the window
// all along; every question must be answered within the watchdog's patience.
TEST_F(GigEDockTest, TheWindowKeepsAnsweringWhileTheDockOpensSearchesAndCloses)
{
    if (!testsupport::FakeGigECamera::available())
        GTEST_SKIP() << "arv-fake-gv-camera-0.8 is not installed";
    const struct {
        std::string name;
        std::string description;
        QString unread;      // a feature of a category the dock does not read at open
        const char* written; // a feature whose write changes others
    } cases[] = {
        {"registers", testsupport::cameraSizeDescription(5000),
         QString::fromStdString(testsupport::cameraSizeFeature(98, 49)), "Mode3"},
        {"plain", testsupport::hugeCategoryDescription(100000), QStringLiteral("Feature99999"), "Feature7"},
        {"enumeration", testsupport::hugeEnumerationDescription(100000), QStringLiteral("Huge"), "HugeValue"},
    };
    for (const auto& c : cases) {
        openFakeCamera(c.description);
        if (HasFatalFailure())
            return;
        testsupport::GuiWatch watch(testsupport::guiPatience());
        watch.step(c.name + ": open");
        QMainWindow window;
        auto dock = makeDock();
        ASSERT_TRUE(showDocked(window, *dock));
        ASSERT_TRUE(settle(*dock));
        EXPECT_TRUE(window.grab().save(screenshotPath(QString::fromStdString("genicam-dock-" + c.name + ".png"))));

        watch.step(c.name + ": search");
        // Every category the tree shows, expanded or not, and the rows of those expanded.
        const auto shows = [&](const QString& name) {
            std::vector<QModelIndex> pending{dock->treeView->rootIndex()};
            while (!pending.empty()) {
                const QModelIndex p = pending.back();
                pending.pop_back();
                for (int r = 0; r < dock->proxy.rowCount(p); ++r) {
                    const QModelIndex row = dock->proxy.index(r, 0, p);
                    if (dock->proxy.nodeOf(row)->name == name)
                        return true;
                    if (dock->treeView->isExpanded(row))
                        pending.push_back(row);
                }
            }
            return false;
        };
        for (int k = 1; k <= c.unread.size(); ++k) {
            dock->filterEdit->setText(c.unread.left(k));
            QCoreApplication::processEvents();
        }
        EXPECT_TRUE(waitUntil([&] { return shows(c.unread); }, 60000)) << c.name;
        for (int k = static_cast<int>(c.unread.size()) - 1; k >= 0; --k) {
            dock->filterEdit->setText(c.unread.left(k));
            QCoreApplication::processEvents();
        }
        ASSERT_TRUE(settle(*dock));

        watch.step(c.name + ": expand");
        for (bool more = true; more;) {
            more = false;
            std::vector<QPersistentModelIndex> pending{dock->treeView->rootIndex()};
            while (!pending.empty()) {
                const QPersistentModelIndex p = pending.back();
                pending.pop_back();
                for (int r = 0; r < dock->proxy.rowCount(p); ++r) {
                    const QPersistentModelIndex row = dock->proxy.index(r, 0, p);
                    if (!dock->proxy.nodeOf(row)->isCategory())
                        continue;
                    if (!dock->treeView->isExpanded(row)) {
                        dock->treeView->expand(row);
                        QCoreApplication::processEvents();
                        more = true;
                    }
                    pending.push_back(row);
                }
            }
            ASSERT_TRUE(settle(*dock));
        }

        watch.step(c.name + ": write and scroll");
        auto written = features().findInteger(c.written);
        written.setValue(written.getValue() == 0 ? 1 : 0);
        QScrollBar* bar = dock->treeView->verticalScrollBar();
        for (int i = 1; i <= 20; ++i) {
            bar->setValue(bar->maximum() * i / 20);
            QCoreApplication::processEvents();
        }
        EXPECT_EQ(bar->value(), bar->maximum());
        ASSERT_TRUE(settle(*dock));

        watch.step(c.name + ": close");
        dock->close();
        window.removeDockWidget(dock.get());
        dock.reset();
        QCoreApplication::processEvents();
        const auto stalls = watch.stalls();
        EXPECT_TRUE(stalls.empty()) << "the window did not answer during " << stalls.front();
    }
    grabber.reset();
}
