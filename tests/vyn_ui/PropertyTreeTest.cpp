// The tree model, the filter proxy and the tree widget built from a virtual camera's feature tree.
#include "DockTestSupport.h"
#include "UiTestSupport.h"

#include "vyn_ui/FeatureNameList.h"
#include "vyn_ui/PropControlFactory.h"
#include "vyn_ui/PropIntControl.h"
#include "vyn_ui/PropertyTreeWidget.h"
#include "vyn_ui/UiStyle.h"

#include "vyn/PropCommand.h"
#include "vyn/PropEnumeration.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QHeaderView>
#include <QPushButton>
#include <QSignalSpy>
#include <QSplitter>
#include <QTest>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

using namespace vyn::ui;

namespace {

// Every feature name the proxy shows below parent, depth first.
void collect(const QAbstractItemModel& model, const QModelIndex& parent, std::set<std::string>& names,
             std::set<std::string>* categories = nullptr)
{
    // Asking for the row count of a category is enough to have its features read, so this walk
    // loads every category the proxy shows. It only ends if the model never nests a category below
    // itself without limit.
    for (int r = 0; r < model.rowCount(parent); ++r) {
        const QModelIndex i = model.index(r, 0, parent);
        // The node hangs on the source model's index; a proxy index carries the proxy's own
        // internal pointer, so it must be mapped first. The casts are unchecked: model has to be a
        // sort/filter proxy over a PropertyTreeModel.
        auto* node = static_cast<PropertyTreeNode*>(
            static_cast<const QSortFilterProxyModel&>(model).mapToSource(i).internalPointer());
        // Categories go only into their own set, so an empty names set means that no feature is
        // shown, even if a category were.
        if (node->isCategory()) {
            if (categories)
                categories->insert(node->name.toStdString());
        } else {
            names.insert(node->name.toStdString());
        }
        collect(model, i, names, categories);
    }
}

// Starts at the invalid index, so the top category is part of the walk. The result is a set: a
// feature listed under two categories appears once, and row order is lost.
std::set<std::string> shown(FilterPropertiesProxy& proxy, std::set<std::string>* categories = nullptr)
{
    std::set<std::string> names;
    collect(proxy, QModelIndex(), names, categories);
    return names;
}

// What the proxy shows once the availabilities of the rows it showed were read (each row counts as available
// until then) and have reached it.
std::set<std::string> shownSettled(FilterPropertiesProxy& proxy, std::set<std::string>* categories = nullptr)
{
    auto* model = static_cast<PropertyTreeModel*>(proxy.sourceModel());
    // Repeats until two passes agree, because showing rows causes their availabilities to be read,
    // and those can change which rows show. For example, the first pass lists TriggerSoftware, the
    // second no longer does, the third equals the second and is returned.
    for (std::set<std::string> before = shown(proxy);;) {
        // EXPECT rather than ASSERT, since ASSERT needs a function returning void. A timeout is
        // therefore recorded as a failure and the loop goes on.
        EXPECT_TRUE(waitUntil([&] { return model->settled(); }));
        // collect only inserts, so categories left from an earlier pass have to be dropped or they
        // would stay in the answer after disappearing from the proxy.
        if (categories)
            categories->clear();
        std::set<std::string> now = shown(proxy, categories);
        if (now == before)
            return now;
        before = std::move(now);
    }
}

} // namespace

class TreeTest : public UiCameraTest {
protected:
    // Looked up anew on each call, so a test that reopens the camera gets the category of the
    // camera now open.
    vyn::PropCategory root() const { return features().findCategory("Root"); }
};

TEST_F(TreeTest, TheModelIsTheCategoryWithItsFeaturesLoadedOnDemand)
{
    PropertyTreeModel model(root());
    // Checks the model's consistency on its own while the test uses it. In Warning mode a
    // violation is logged and does not fail the test.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
    ASSERT_EQ(model.rowCount(), 1);
    const QModelIndex top = model.index(0, 0);
    EXPECT_EQ(model.nodeFromIndex(top), model.topNode());
    EXPECT_FALSE(model.parent(top).isValid());
    EXPECT_EQ(model.columnCount(top), 2);
    // Children hang on column 0 only. The value column of the same row must report none, or a view
    // would find the subtree twice.
    EXPECT_EQ(model.rowCount(model.index(0, 1)), 0);

    // Rows are numbered without gaps; the register LUTValueAll gets none.
    bool sawLut = false;
    // No fetchMore is called in this test: rowCount by itself reads the category, and the loops
    // rely on that.
    for (int r = 0; r < model.rowCount(top); ++r) {
        const QModelIndex cat = model.index(r, 0, top);
        auto* node = model.nodeFromIndex(cat);
        // The row stored in the node must equal its position in the model. A skipped register must
        // not use up a number, or the rows after it would be off by one.
        EXPECT_EQ(node->row, r);
        for (int c = 0; c < model.rowCount(cat); ++c) {
            auto* child = model.nodeFromIndex(model.index(c, 0, cat));
            EXPECT_EQ(child->row, c);
            EXPECT_GE(child->type, 1);
            EXPECT_LE(child->type, 7);
            EXPECT_NE(child->name, "LUTValueAll");
            sawLut |= child->name == "LUTIndex";
        }
    }
    EXPECT_TRUE(sawLut);
}

// A view reads a category when it expands it (fetchMore), once, announcing the rows; until then the category
// only says that it may have rows, to the model's views and through the filter alike.
TEST_F(TreeTest, ACategoryIsReadOnceWhenFetchedAndNotBefore)
{
    PropertyTreeModel model(root());
    const QModelIndex top = model.index(0, 0);
    EXPECT_TRUE(model.hasChildren(top));
    EXPECT_TRUE(model.canFetchMore(top));
    EXPECT_FALSE(model.topNode()->populated);
    // The spy has to exist before fetchMore, because the rows are announced during that call.
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    model.fetchMore(top);
    ASSERT_EQ(inserted.count(), 1);
    const int rows = static_cast<int>(model.topNode()->children.size());
    EXPECT_GT(rows, 3);
    // The arguments of rowsInserted are parent, first and last, with last inclusive: n rows are
    // announced as 0 to n - 1.
    EXPECT_EQ(inserted[0][1].toInt(), 0);
    EXPECT_EQ(inserted[0][2].toInt(), rows - 1);
    EXPECT_FALSE(model.canFetchMore(top));
    // A second fetch must announce nothing; inserting the same rows again would duplicate them in
    // attached views.
    model.fetchMore(top);
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(model.rowCount(top), rows);

    FilterPropertiesProxy proxy;
    proxy.setSourceModel(&model);
    proxy.setFilter(QString(), 2);
    const QModelIndex proxyTop = proxy.mapFromSource(model.topIndex());
    // The filter has to accept these categories without looking into them, since looking would
    // read them from the camera before anyone expands them.
    ASSERT_GT(proxy.rowCount(proxyTop), 0);
    for (int r = 0; r < proxy.rowCount(proxyTop); ++r) {
        const QModelIndex category = proxy.index(r, 0, proxyTop);
        PropertyTreeNode* node = proxy.nodeOf(category);
        ASSERT_TRUE(node->isCategory()) << node->name.toStdString();
        // True although nothing below has been read, so that a view can offer to expand the
        // category. The check on populated after it shows that asking did not trigger the read.
        EXPECT_TRUE(proxy.hasChildren(category));
        EXPECT_FALSE(node->populated) << node->name.toStdString() << " was read before it was expanded";
    }
}

TEST_F(TreeTest, AlignmentAndToolTipsFollowTheNodes)
{
    PropertyTreeModel model(root());
    const QModelIndex top = model.index(0, 0);
    // A category is left-aligned before its features are read (a collapsed one never reads them) and after.
    EXPECT_EQ(model.data(top, Qt::TextAlignmentRole).toInt(), 129);
    // Called for its side effect: it reads the features, so the next line tests the same category
    // in its populated state.
    model.rowCount(top);
    EXPECT_EQ(model.data(top, Qt::TextAlignmentRole).toInt(), 129);
    for (int r = 0; r < model.rowCount(top); ++r) {
        const QModelIndex cat = model.index(r, 0, top);
        for (int c = 0; c < model.rowCount(cat); ++c) {
            const QModelIndex i = model.index(c, 0, cat);
            auto* node = model.nodeFromIndex(i);
            if (node->name == "Gain") {
                EXPECT_EQ(model.data(i, Qt::TextAlignmentRole).toInt(), 130);
                EXPECT_EQ(model.data(i, Qt::ToolTipRole).toString(), "Amplification of the video signal in dB.");
                // Both columns of a row give the same tooltip, so it does not matter which half
                // the mouse rests on.
                EXPECT_EQ(model.data(model.index(c, 1, cat), Qt::ToolTipRole), model.data(i, Qt::ToolTipRole));
                EXPECT_EQ(model.data(i, Qt::DisplayRole).toString(), "Gain");
                // The value column has no text of its own, because the view places the control
                // there as an index widget.
                EXPECT_FALSE(model.data(model.index(c, 1, cat), Qt::DisplayRole).isValid());
                // Leaving here is the success path; the FAIL after the loops is reached only if no
                // category held Gain.
                return;
            }
        }
    }
    FAIL() << "Gain not found";
}

TEST_F(TreeTest, AnAvailabilityChangeReachesTheViewsOnce)
{
    auto map = features();
    PropertyTreeModel model(root());
    FilterPropertiesProxy proxy;
    proxy.setSourceModel(&model);
    proxy.setFilter(QString(), 2);
    // Settling first matters for the count below: the first reading of availabilities may itself
    // change rows, and those signals must be over before the spy is attached.
    EXPECT_EQ(shownSettled(proxy).count("TriggerSoftware"), 0u) << "unavailable while the trigger is off";
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
    map.findEnumeration("TriggerMode").setValue("On");
    ASSERT_TRUE(waitUntil([&] { return changes.count() >= 1; }));
    // Waiting for the first signal alone would miss a repeat. The extra 200 ms give a second one
    // time to arrive before the count is required to be exactly 1.
    QTest::qWait(200);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(shown(proxy).count("TriggerSoftware"), 1u);
}

TEST_F(TreeTest, ModelsTornDownWhileTheCameraNotifiesUseNoFreedMemory)
{
    // The dock rebuilds its model while the camera may change availabilities on its own thread; under the
    // sanitizers a notification reaching a half-destroyed model is a report, otherwise often a crash.
    auto map = features();
    // Shared with the toggling thread, which captures it and map by reference. Both must outlive
    // the thread, so it is joined before the test ends.
    std::atomic<bool> stop{false};
    std::thread toggler([&] {
        auto mode = map.findEnumeration("TriggerMode");
        for (bool on = true; !stop.load(); on = !on)
            mode.setValue(on ? "On" : "Off", vyn::Error::ignoreError());
    });
    for (int i = 0; i < 40; ++i) {
        auto model = std::make_unique<PropertyTreeModel>(root());
        FilterPropertiesProxy proxy;
        proxy.setSourceModel(model.get());
        proxy.setFilter(QString(), 2);
        // Besides the check, this walks all shown categories, so the model holds loaded nodes when
        // it is destroyed rather than just its unread top.
        EXPECT_FALSE(shown(proxy).empty());
        QCoreApplication::processEvents();
        // The proxy lets go of the model before the model is deleted, so only the camera's
        // notifications can still be aimed at it.
        proxy.setSourceModel(nullptr);
        // The moment under test: the toggler is still writing TriggerMode while the model goes
        // away.
        model.reset();
    }
    stop = true;
    // Destroying a thread that is still joinable would terminate the program, and the checks in
    // the loop are EXPECTs so that none of them can return before this join.
    toggler.join();
    // Runs whatever the toggler left in the event queue, now that all 40 models are gone.
    QCoreApplication::processEvents();
}

TEST_F(TreeTest, TheProxyFiltersByLevelSearchAndAvailability)
{
    PropertyTreeModel model(root());
    FilterPropertiesProxy proxy;
    proxy.setSourceModel(&model);

    proxy.setFilter(QString(), 2);
    std::set<std::string> categories;
    // Uses shown, not shownSettled: level and search are tested here, and unread rows counting as
    // available do not disturb that.
    const auto guru = shown(proxy, &categories);
    EXPECT_TRUE(guru.count("LUTIndex"));
    EXPECT_TRUE(guru.count("SensorWidth"));
    EXPECT_FALSE(guru.count("DeviceRegistersValid")) << "invisible features never show";
    EXPECT_TRUE(categories.count("LUTControl"));

    proxy.setFilter(QString(), 0);
    categories.clear();
    const auto beginner = shown(proxy, &categories);
    EXPECT_TRUE(beginner.count("Gain"));
    EXPECT_FALSE(beginner.count("SensorWidth"));
    EXPECT_FALSE(beginner.count("LUTIndex"));
    EXPECT_FALSE(categories.count("LUTControl")) << "a category without visible features goes with them";

    // Row by row until the names of every feature have reached the proxy through the event loop, then through them.
    for (const char* path : {"row by row", "names list"}) {
        // Nothing before this has run the event loop, so the first round has to work without the
        // names list. Waiting here makes the second round use it, and both must give the same
        // answers.
        if (std::string(path) == "names list") {
            ASSERT_TRUE(waitUntil([&] { return model.settled() && proxy.appliedSearch(); }));
        }
        proxy.setFilter("gain", 2);
        const auto gain = shown(proxy);
        EXPECT_TRUE(gain.count("Gain")) << path;
        EXPECT_TRUE(gain.count("GainAuto")) << path;
        EXPECT_FALSE(gain.count("ExposureTime")) << path;
        // The display name has a space and the feature name has none, so each anchored pattern can
        // match through only one of the two. The anchors also keep out GainAutoLowerLimit and
        // GainAutoUpperLimit.
        proxy.setFilter("^gain auto$", 2);
        EXPECT_EQ(shown(proxy), std::set<std::string>{"GainAuto"}) << path << ": by its display name";
        proxy.setFilter("^gainauto$", 2);
        EXPECT_EQ(shown(proxy), std::set<std::string>{"GainAuto"}) << path << ": by its name";
        proxy.setFilter("GAINAUTO", 2);
        // Without anchors the text matches anywhere in a name, so the two limits come along with
        // GainAuto.
        EXPECT_EQ(shown(proxy), (std::set<std::string>{"GainAuto", "GainAutoLowerLimit", "GainAutoUpperLimit"}))
            << path << ": plain text in another case";

        proxy.setFilter("AnalogControl", 2);
        EXPECT_TRUE(shown(proxy).empty()) << path << ": a category's own name finds nothing";

        // An unclosed bracket is not a valid expression. It shows nothing, and the valid pattern
        // after it must work again.
        proxy.setFilter("[", 2);
        EXPECT_TRUE(shown(proxy).empty()) << path;
        proxy.setFilter("[G]ain", 2);
        EXPECT_TRUE(shown(proxy).count("Gain")) << path;
    }

    // The search "[G]ain" is still set, so Gain passes the text and the level and only this extra
    // filter can remove it.
    proxy.setPropertyFilter([](const vyn::Property& p) { return p.name() != "Gain"; });
    EXPECT_FALSE(shown(proxy).count("Gain"));

    for (int r = 0; r < proxy.rowCount(); ++r)
        EXPECT_FALSE(proxy.flags(proxy.index(r, 0)) & Qt::ItemIsSelectable);
}

TEST_F(TreeTest, PlainTextFindsWhatTheSameTextAsAnExpressionFinds)
{
    const auto names = FeatureNameList::read(root());
    ASSERT_TRUE(names);
    // Text only in a display name ("Stream Channel Destination Address"), in names and display names, in another
    // case, one letter, none.
    for (const QString text : {"destination", "CHANNEL", "gain", "e", "zzz"}) {
        // Case insensitivity alone lets the search treat the text as plain. The second search adds
        // DontCaptureOption, which changes no match here, as these texts contain no groups, but
        // sends it through the expression engine.
        FeatureSearch plain(names, QRegularExpression(text, QRegularExpression::CaseInsensitiveOption), 2);
        // The same text, but through the expression's engine.
        FeatureSearch expression(
            names,
            QRegularExpression(text, QRegularExpression::CaseInsensitiveOption | QRegularExpression::DontCaptureOption),
            2);
        // advance works up to a deadline and returns whether it has finished. With the latest
        // possible time point one call does the whole list.
        ASSERT_TRUE(plain.advance(std::chrono::steady_clock::time_point::max()));
        ASSERT_TRUE(expression.advance(std::chrono::steady_clock::time_point::max()));
        int found = 0;
        for (int i = 0; i < static_cast<int>(names->entries.size()); ++i) {
            const FeatureNameList::Entry& e = names->entries[i];
            EXPECT_EQ(plain.matchedAt(i), expression.matchedAt(i))
                << text.toStdString() << ": " << e.name.toStdString();
            // Entries of type 7 are compared above but do not count as found, so a text matching
            // only those would still count as finding nothing.
            found += plain.matchedAt(i) && e.type != 7;
        }
        // Guards against both searches agreeing merely because neither finds anything: every text
        // but "zzz" must hit at least one entry.
        EXPECT_EQ(found > 0, text != "zzz") << text.toStdString();
        EXPECT_TRUE(plain.showsTheSameAs(expression)) << text.toStdString();
    }
}

TEST_F(TreeTest, ACategoryLoopOfABrokenCameraEnds)
{
    // Must come before root() is called, since the tree has to be built from the reopened camera.
    reopenWith(R"({"serial": "C1", "cyclic_category": true})");
    PropertyTreeWidget::Settings settings;
    settings.visibilityLevel = 2;
    PropertyTreeWidget widget(root(), grabber.get(), settings, nullptr);
    std::set<std::string> categories;
    // The walk would itself recurse without end if the model kept repeating the loop, so returning
    // at all is part of the test. The checks after it show that both categories and ordinary
    // features survive.
    const auto names = shown(widget.proxy, &categories);
    EXPECT_TRUE(categories.count("CyclicControl"));
    EXPECT_TRUE(categories.count("CyclicSubControl"));
    EXPECT_TRUE(names.count("DeviceUserID"));
}

class TreeWidgetTest : public TreeTest {
protected:
    // The proxy index of a feature's row (column 0), searched depth first.
    static QModelIndex rowOf(PropertyTreeWidget& w, const QString& name, const QModelIndex& parent = {})
    {
        // Compares the feature name, not the display name, and returns the first match. If there
        // is none the index is invalid, which callers have to check before using it.
        for (int r = 0; r < w.proxy.rowCount(parent); ++r) {
            const QModelIndex i = w.proxy.index(r, 0, parent);
            if (w.proxy.nodeOf(i)->name == name)
                return i;
            if (QModelIndex found = rowOf(w, name, i); found.isValid())
                return found;
        }
        return {};
    }
    static QWidget* editorOf(PropertyTreeWidget& w, const QString& name)
    {
        const QModelIndex row = rowOf(w, name);
        // Null has two meanings here: the row is not shown, or its control has not been made yet.
        // Tests therefore wait for settled() before asking.
        return row.isValid() ? w.treeView->indexWidget(row.siblingAtColumn(1)) : nullptr;
    }
    // Every feature row of the view with its editor.
    static int countEditors(PropertyTreeWidget& w, const QModelIndex& parent)
    {
        int n = 0;
        for (int r = 0; r < w.proxy.rowCount(parent); ++r) {
            if (w.treeView->indexWidget(w.proxy.index(r, 1, parent)))
                ++n;
            // Descends through column 0, because the value column has no children.
            n += countEditors(w, w.proxy.index(r, 0, parent));
        }
        return n;
    }
    static int countRows(PropertyTreeWidget& w, const QModelIndex& parent)
    {
        // Counts categories as well as features: one category with three features gives 4.
        // Equality with countEditors therefore requires a widget in the value column of category
        // rows too.
        int n = 0;
        for (int r = 0; r < w.proxy.rowCount(parent); ++r)
            n += 1 + countRows(w, w.proxy.index(r, 0, parent));
        return n;
    }
};

TEST_F(TreeWidgetTest, DefaultsShowTheFeaturesOfBeginnersWithAControlEach)
{
    PropertyTreeWidget widget(root(), grabber.get(), {}, nullptr);
    widget.resize(600, 800);
    widget.show();
    ASSERT_NE(widget.visibilityCombo, nullptr);
    ASSERT_NE(widget.filterEdit, nullptr);
    ASSERT_NE(widget.infoBox, nullptr);
    EXPECT_EQ(widget.visibilityCombo->currentText(), "Beginner");
    EXPECT_EQ(widget.filterEdit->placeholderText(), "Search Properties (Ctrl-F)");
    // The view is rooted at the top category, so its contents form the first visible level and the
    // category itself has no visible row.
    EXPECT_EQ(widget.treeView->rootIndex(), widget.proxy.mapFromSource(widget.model->topIndex()));
    // The rows out of view get their controls from the event loop.
    ASSERT_TRUE(waitUntil([&] { return widget.settled(); }));
    const int rows = countRows(widget, QModelIndex());
    EXPECT_GT(rows, 10);
    EXPECT_EQ(countEditors(widget, QModelIndex()), rows) << "every row has its control";

    // Choosing Expert shows Expert features at once, then with controls.
    widget.visibilityCombo->setCurrentIndex(1);
    // Checked before any waiting: the filter must react within the combo box's change, while the
    // controls may follow later.
    EXPECT_TRUE(shown(widget.proxy).count("SensorWidth"));
    ASSERT_TRUE(waitUntil([&] { return widget.settled(); }));
    EXPECT_EQ(countEditors(widget, QModelIndex()), countRows(widget, QModelIndex()));
    widget.filterEdit->setText("width");
    const auto names = shown(widget.proxy);
    EXPECT_TRUE(names.count("Width"));
    EXPECT_FALSE(names.count("Gain"));
    widget.filterEdit->clear();
    EXPECT_TRUE(shown(widget.proxy).count("Gain"));
}

// The filter decides on a category again whenever it is read, however the tree came to read it: at every level a
// category shows exactly when a feature below it does, on both virtual cameras.
TEST_F(TreeWidgetTest, AtEveryLevelACategoryShowsOnlyWithAFeatureBelowIt)
{
    // root() and grabber are read inside the lambda, once for each camera, so every run uses the
    // tree of the camera it was called for.
    forEachVirtualCamera([&](const vyn::DeviceInfo& camera) {
        expectEveryLevelAsTheCameraSays(root(), grabber.get(),
                                        "genicam-tree-" + QString::fromStdString(camera.serial()));
    });
}

TEST_F(TreeWidgetTest, ClickingARowDescribesItAndFocusInAControlToo)
{
    PropertyTreeWidget widget(root(), grabber.get(), {}, nullptr);
    widget.resize(600, 800);
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    ASSERT_TRUE(waitUntil([&] { return widget.settled(); }));
    const QModelIndex gainIndex = rowOf(widget, "Gain");
    ASSERT_TRUE(gainIndex.isValid());
    // Calls the slot directly, so the test does not depend on where the row lies on screen.
    widget.onItemClicked(gainIndex);
    EXPECT_TRUE(widget.infoBox->toPlainText().startsWith("Gain"));
    // An invalid index stands for no row and must empty the box, not leave Gain's text in it.
    widget.onItemClicked(QModelIndex());
    EXPECT_TRUE(widget.infoBox->toPlainText().isEmpty());

    // Focus in the Width control names Width.
    auto* control = dynamic_cast<PropIntControl*>(editorOf(widget, "Width"));
    ASSERT_NE(control, nullptr);
    QFocusEvent focusIn(QEvent::FocusIn, Qt::TabFocusReason);
    // The event is sent straight to the spin box and handled before the call returns, so no active
    // window is needed and the box can be checked at once.
    QApplication::sendEvent(control->spinBox, &focusIn);
    EXPECT_TRUE(widget.infoBox->toPlainText().startsWith("Width"));
}

// A control shows the values the tree's worker read for it; a change the camera reported after that read makes the
// control read the feature again, so that it never stays behind the camera.
TEST_F(TreeWidgetTest, AControlMadeFromValuesReadBeforeAChangeShowsTheChange)
{
    auto width = features().findInteger("Width");
    width.setValue(320);
    PropertyTreeWidget widget(root(), grabber.get(), {}, nullptr);
    widget.resize(600, 800);
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    ASSERT_TRUE(waitUntil([&] { return widget.settled(); }));
    // Persistent, because the event loop runs while the index is in use and a plain index would
    // not follow rows that move.
    const QPersistentModelIndex value = rowOf(widget, "Width").siblingAtColumn(1);
    ASSERT_TRUE(value.isValid());
    PropertyTreeNode* node = widget.proxy.nodeOf(value);
    auto* first = dynamic_cast<PropIntControl*>(widget.treeView->indexWidget(value));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->value, 320);

    // Values read as the tree's worker reads them, then the camera changes before a control is made from them.
    node->controlValues = std::make_shared<const ControlValues>(readControlValues(node->prop));
    // Notes the change count that belongs to the values just read. The write below raises the
    // node's count past it, which is how values from before a change can be told apart.
    node->controlValuesChanges = node->changes.load();
    width.setValue(480);
    // The control must be made only after the change has been counted; otherwise it would be
    // tested with values that are still current.
    ASSERT_TRUE(waitUntil([&] { return node->changes.load() != node->controlValuesChanges; }));
    // Made by the delegate itself, not through the view. The unique_ptr is declared after widget,
    // so the editor is deleted before its parent viewport and not twice.
    std::unique_ptr<QWidget> editor(widget.itemDelegate.createEditor(widget.treeView->viewport(), {}, value));
    auto* next = dynamic_cast<PropIntControl*>(editor.get());
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->value, 320) << "made from the values read";
    // The values serve one control only; a later one cannot pick up the same old 320 from the
    // node.
    EXPECT_EQ(node->controlValues, nullptr) << "taken by the control";
    EXPECT_TRUE(waitUntil([&] { return next->value == 480; }));
}

TEST_F(TreeWidgetTest, TheDescriptionFollowsTheValueAndLeavesWithTheDevice)
{
    auto gain = features().findFloat("Gain");
    gain.setValue(0);
    PropertyTreeWidget widget(root(), grabber.get(), {}, nullptr);
    // Fixes the number format, so the texts compared below do not depend on the machine's language
    // settings.
    widget.infoBox->setLocale(QLocale::c());
    widget.resize(600, 800);
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    widget.treeView->scrollTo(rowOf(widget, "Gain"));
    widget.onItemClicked(rowOf(widget, "Gain"));
    // The line break is part of the match: without it "Value: 0" would also accept 0.5, and
    // "Value: 48" would accept 480.
    EXPECT_TRUE(widget.infoBox->toPlainText().contains("Value: 0\n"));

    // Written elsewhere (a script, another control): the box shows the camera's value, not the one clicked.
    gain.setValue(48);
    EXPECT_TRUE(waitUntil([&] { return widget.infoBox->toPlainText().contains("Value: 48\n"); }))
        << widget.infoBox->toPlainText().toStdString();
    EXPECT_TRUE(widget.grab().save(screenshotPath("genicam-tree-description-follows-value.png")));

    // Another camera's tree (the selection moved after a loss or a close), then no tree at all: nothing of the
    // previous feature stays, and later changes of it do not bring it back.
    widget.setModel(root());
    EXPECT_TRUE(widget.infoBox->toPlainText().isEmpty());
    widget.onItemClicked(rowOf(widget, "Gain"));
    EXPECT_FALSE(widget.infoBox->toPlainText().isEmpty());
    widget.clearModel();
    EXPECT_TRUE(widget.infoBox->toPlainText().isEmpty());
    EXPECT_TRUE(widget.infoBox->shownProperty().isEmpty());
    // Changes the feature after its tree is gone; the events processed next give a leftover
    // connection the chance to fill the box again.
    gain.setValue(12);
    QCoreApplication::processEvents();
    EXPECT_TRUE(widget.infoBox->toPlainText().isEmpty());
}

TEST_F(TreeWidgetTest, SettingsChooseRootFilterRowAndInfoBox)
{
    PropertyTreeWidget::Settings settings;
    settings.showRootCategory = true;
    settings.showFilterControls = false;
    settings.showInfoBox = false;
    settings.filterText = "Gain";
    settings.visibilityLevel = 2;
    PropertyTreeWidget widget(root(), grabber.get(), settings, nullptr);
    // Parts that are switched off are not created at all, so their pointers stay null and other
    // code has to check them before use.
    EXPECT_EQ(widget.visibilityCombo, nullptr);
    EXPECT_EQ(widget.filterEdit, nullptr);
    EXPECT_EQ(widget.infoBox, nullptr);
    EXPECT_EQ(widget.findChild<QSplitter*>(), nullptr);
    // An invalid root index makes the view start above the top category, which is why Root appears
    // as the single top row below.
    EXPECT_FALSE(widget.treeView->rootIndex().isValid());
    ASSERT_EQ(widget.proxy.rowCount(), 1);
    EXPECT_EQ(widget.proxy.index(0, 0).data().toString(), "Root");
    const auto names = shown(widget.proxy);
    EXPECT_TRUE(names.count("Gain"));
    EXPECT_FALSE(names.count("Width"));
    widget.onItemClicked(widget.proxy.index(0, 0)); // without a box nothing happens
}

TEST_F(TreeWidgetTest, CtrlFPutsTheCursorIntoTheSearchField)
{
    PropertyTreeWidget widget(root(), grabber.get(), {}, nullptr);
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    QApplication::setActiveWindow(&widget); // Xvfb has no window manager to activate it
    // The key goes to the tree widget, not to the search field, so the shortcut has to work while
    // the field has no focus.
    QTest::keyClick(&widget, Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(waitUntil([&] { return widget.filterEdit->hasFocus(); }, 2000));
}

TEST_F(TreeWidgetTest, ClosingReleasesTheModelBeforeTheHandlersRun)
{
    // Created with new and deleted at the end, because it is examined after close(), which must
    // not delete it. The checks are EXPECTs, so the delete is always reached.
    auto* widget = new PropertyTreeWidget(root(), grabber.get(), {}, nullptr);
    widget->show();
    app::IViewBase* sender = nullptr;
    bool emptyWhenCalled = false;
    // Records the state at the moment of the call; looking at the widget after close() could not
    // tell whether the model went before or after the handlers ran.
    widget->onClosed.push_back([&](app::IViewBase* v) {
        sender = v;
        emptyWhenCalled = widget->model == nullptr && widget->proxy.rowCount() == 0;
    });
    widget->close();
    // Compared as IViewBase pointers, because the base part of an object may lie at a different
    // address than the widget itself.
    EXPECT_EQ(sender, static_cast<app::IViewBase*>(widget));
    EXPECT_TRUE(emptyWhenCalled);
    EXPECT_FALSE(widget->treeView->isEnabled());
    EXPECT_FALSE(widget->filterEdit->isEnabled());
    delete widget;
}

TEST_F(TreeWidgetTest, CommandsNotYetDoneDisableTheirButtonUntilTheyFinish)
{
    auto map = features();
    // With the trigger off TriggerSoftware is unavailable and its row would be filtered out,
    // leaving no button to test.
    map.findEnumeration("TriggerMode").setValue("On");
    PropertyTreeWidget widget(root(), grabber.get(), {}, nullptr);
    ASSERT_TRUE(waitUntil([&] { return widget.settled(); }));
    QWidget* editor = editorOf(widget, "TriggerSoftware");
    ASSERT_NE(editor, nullptr);
    auto* button = editor->findChild<QPushButton*>();
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isEnabled());
    button->click(); // no stream: the trigger waits for a frame
    // Checked without running the event loop: the button must be disabled within the click, so
    // that a second click cannot send the command again.
    EXPECT_FALSE(button->isEnabled());
    // Once the stream runs, a frame can take the trigger and the command finishes; the button
    // comes back through the event loop, hence the wait.
    startStream();
    EXPECT_TRUE(waitUntil([&] { return button->isEnabled(); }));
}
