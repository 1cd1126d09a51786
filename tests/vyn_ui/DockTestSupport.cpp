/*
 * Walks the property tree behind a dock's filter and compares it with what the camera library
 * reports, and builds the docks and pictures the tests need. The walks go through the proxy, so
 * filtered rows are not seen: column 0 carries the node and its children, column 1 the control.
 * Rows and controls arrive late, so settle has to come before controls are counted or looked up.
 * The comparison fills two maps from category name to row names, one from the library and one from
 * the tree, and checks them for the expanded categories.
 */
#include "DockTestSupport.h"

#include "vyn_ui/UiStyle.h"

#include <QApplication>
#include <QLabel>
#include <QTest>

#include <algorithm>
#include <map>

using app::QtView::GenICamPropertyDialog;
using namespace vyn::ui;

std::set<std::string> shownFeatures(FilterPropertiesProxy& proxy, const QModelIndex& parent)
{
    std::set<std::string> names;
    for (int r = 0; r < proxy.rowCount(parent); ++r) {
        const QModelIndex i = proxy.index(r, 0, parent);
        // Categories are not listed themselves, but the recursion below still enters them.
        if (auto* node = proxy.nodeOf(i); node && !node->isCategory())
            names.insert(node->name.toStdString());
        // A feature listed in several categories ends up in the set once.
        names.merge(shownFeatures(proxy, i));
    }
    return names;
}

void countEditors(GenICamPropertyDialog& dock, const QModelIndex& parent, int& rows, int& missing, int& failed)
{
    for (int r = 0; r < dock.proxy.rowCount(parent); ++r) {
        // Categories count as rows too, so they also need a widget in column 1 to stay out of
        // missing. The counters are added to and never reset: the caller starts them at zero.
        ++rows;
        QWidget* editor = dock.treeView->indexWidget(dock.proxy.index(r, 1, parent));
        if (!editor)
            ++missing;
        else if (auto* label = qobject_cast<QLabel*>(editor); label && label->text() == "<Error>")
            ++failed;
        // Children hang below column 0, so the recursion takes that index and not the one of the
        // control.
        countEditors(dock, dock.proxy.index(r, 0, parent), rows, missing, failed);
    }
}

QWidget* editorOf(GenICamPropertyDialog& dock, const std::string& feature, const QModelIndex& parent)
{
    for (int r = 0; r < dock.proxy.rowCount(parent); ++r) {
        const QModelIndex i = dock.proxy.index(r, 0, parent);
        // The search goes depth first, so a feature listed in several categories gives the control
        // of its first row that has one among different branches.
        if (auto* node = dock.proxy.nodeOf(i); node && !node->isCategory() && node->name.toStdString() == feature)
            return dock.treeView->indexWidget(dock.proxy.index(r, 1, parent));
        if (QWidget* found = editorOf(dock, feature, i))
            return found;
    }
    return nullptr;
}

GenICamPropertyDialog::Settings dockSettings()
{
    GenICamPropertyDialog::Settings settings;
    // Returns the information untouched, for tests in which the restart itself does not matter.
    settings.streamRestartHandler = [](vyn::Grabber&, const StreamRestartInfo& i) { return i; };
    return settings;
}

bool showDocked(QMainWindow& window, GenICamPropertyDialog& dock)
{
    window.addDockWidget(Qt::LeftDockWidgetArea, &dock);
    window.setCentralWidget(new QWidget);
    window.resize(900, 1000);
    window.show();
    return QTest::qWaitForWindowExposed(&window);
}

bool settle(PropertyTreeWidgetBase<QDockWidget>& dock)
{
    return waitUntil([&] { return dock.settled(); }, 60000);
}

namespace {

// The rows of each category by the category's name.
using Rows = std::map<std::string, std::set<std::string>>;

// The rows of category (named name) that show at the level, by the library; whether any does.
bool rowsByCamera(const vyn::Property& category, const std::string& name, int level,
                  std::vector<std::string>& enclosing, Rows& rows)
{
    auto& ignore = vyn::Error::ignoreError();
    bool any = false;
    // enclosing holds the path from the top to this category and is popped on the way out. A
    // category that contains one of its own ancestors is thus skipped instead of recursing without
    // end, while the same name in a sibling branch is still visited.
    enclosing.push_back(name);
    for (const vyn::Property& f : category.castToCategory(ignore).features(ignore)) {
        const int type = static_cast<int>(f.type(ignore));
        const std::string n = f.name(ignore);
        if (type < 1 || type > 7 || std::find(enclosing.begin(), enclosing.end(), n) != enclosing.end())
            continue;
        // Type 7 is a category, which shows when something below it does; the call also fills in
        // that category's own rows. Other types compare levels: at level 1, visibilities 0 and 1
        // pass and 2 does not.
        const bool shows = type == 7 ? rowsByCamera(f, n, level, enclosing, rows)
                                     : f.isAvailable(ignore) && static_cast<int>(f.visibility(ignore)) <= level;
        if (shows)
            rows[name].insert(n);
        // No early exit after the first hit, since the rows of this category must be complete.
        any |= shows;
    }
    enclosing.pop_back();
    return any;
}

// The rows the tree shows below parent (named name), and below each category it shows expanded.
void rowsByTree(PropertyTreeWidgetBase<QWidget>& tree, const QModelIndex& parent, const std::string& name, Rows& rows,
                std::set<std::string>& expanded)
{
    // Entered before the rows are read, so an expanded category without rows is compared as well.
    expanded.insert(name);
    for (int r = 0; r < tree.proxy.rowCount(parent); ++r) {
        const QModelIndex row = tree.proxy.index(r, 0, parent);
        PropertyTreeNode* node = tree.proxy.nodeOf(row);
        const std::string n = node->name.toStdString();
        rows[name].insert(n);
        // A collapsed category counts as a row of its parent, but its own content is left out of
        // the comparison.
        if (node->isCategory() && tree.treeView->isExpanded(row))
            rowsByTree(tree, row, n, rows, expanded);
    }
}

} // namespace

void expectTreeAsTheCameraSays(PropertyTreeWidgetBase<QWidget>& tree, const std::string& what)
{
    ASSERT_TRUE(waitUntil([&] { return tree.settled(); }, 60000)) << what;
    const int level = tree.proxy.visibilityLevel;
    PropertyTreeNode* top = tree.model->topNode();
    std::vector<std::string> enclosing;
    Rows camera, shown;
    // Both walks start under the top node's name, so their keys match.
    rowsByCamera(top->prop, top->name.toStdString(), level, enclosing, camera);
    std::set<std::string> expanded;
    rowsByTree(tree, tree.treeView->rootIndex(), top->name.toStdString(), shown, expanded);
    // Two empty sides would compare equal, so the tree must show something.
    EXPECT_FALSE(shown.empty()) << what;
    // Indexing a map with an unknown category yields an empty set, so a category known to one side
    // alone fails as a difference in rows.
    for (const std::string& category : expanded)
        EXPECT_EQ(shown[category], camera[category]) << what << " at level " << level << ", in " << category;
}

void expectEveryLevelAsTheCameraSays(const vyn::PropCategory& root, vyn::Grabber* grabber, const QString& prefix)
{
    const auto check = [&](PropertyTreeWidget& tree, const char* level) {
        tree.resize(560, 1900);
        tree.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&tree));
        expectTreeAsTheCameraSays(tree, (prefix + " " + level).toStdString());
        // The controls made last lay themselves out through posted events, which a picture does not wait for.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        const QString path = screenshotPath(prefix + "-" + level + ".png");
        EXPECT_TRUE(tree.grab().save(path)) << path.toStdString();
    };
    {
        // One tree goes through the three levels in turn, so switching levels on a living tree is
        // covered too.
        PropertyTreeWidget tree(root, grabber, {}, nullptr);
        const char* levels[] = {"beginner", "expert", "guru"};
        for (int level = 0; level < 3; ++level) {
            tree.visibilityCombo->setCurrentIndex(level);
            check(tree, levels[level]);
        }
    }
    // The combo box offers no level beyond Guru; a tree without filter controls is given it by its settings.
    PropertyTreeWidget::Settings invisible;
    invisible.showFilterControls = false;
    invisible.visibilityLevel = 3;
    PropertyTreeWidget tree(root, grabber, invisible, nullptr);
    check(tree, "invisible");
}

void screenshots(QMainWindow& window, GenICamPropertyDialog& dock, const QString& prefix)
{
    const char* levels[] = {"beginner", "expert", "guru"};
    for (int level = 0; level < 3; ++level) {
        dock.visibilityCombo->setCurrentIndex(level);
        EXPECT_TRUE(settle(dock));
        // Taken after settle, because changing the level changes the rows. The item clicked below
        // is the first child of the first row, and the slot is called directly, without a mouse
        // event.
        const QModelIndex top = dock.treeView->rootIndex();
        dock.onItemClicked(dock.proxy.index(0, 0, dock.proxy.index(0, 0, top)));
        // Lets the description of the clicked item be laid out and painted before the picture is
        // taken.
        QApplication::processEvents();
        const QString path = screenshotPath(prefix + "-" + levels[level] + ".png");
        EXPECT_TRUE(window.grab().save(path)) << path.toStdString();
    }
}

void DockTest::SetUp()
{
    UiCameraTest::SetUp();
    app::QtView::applyDarkTreeStyle();
}

std::unique_ptr<GenICamPropertyDialog> DockTest::makeDock()
{
    // The grabber goes in through the constructor alone, so a test's first setGrabber still
    // rebuilds the tree once. With no parent, the dock belongs to the returned pointer.
    return std::make_unique<GenICamPropertyDialog>(features().findCategory("Root"), grabber.get(), dockSettings(),
                                                   nullptr);
}
