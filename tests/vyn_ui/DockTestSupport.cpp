#include "DockTestSupport.h"

#include "vyn_ui/UiStyle.h"

#include <QApplication>
#include <QLabel>
#include <QTest>

using app::QtView::GenICamPropertyDialog;
using namespace vyn::ui;

std::set<std::string> shownFeatures(FilterPropertiesProxy& proxy, const QModelIndex& parent)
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

QWidget* editorOf(GenICamPropertyDialog& dock, const std::string& feature, const QModelIndex& parent)
{
    for (int r = 0; r < dock.proxy.rowCount(parent); ++r) {
        const QModelIndex i = dock.proxy.index(r, 0, parent);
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

void DockTest::SetUp()
{
    UiCameraTest::SetUp();
    app::QtView::applyDarkTreeStyle();
}

std::unique_ptr<GenICamPropertyDialog> DockTest::makeDock()
{
    return std::make_unique<GenICamPropertyDialog>(features().findCategory("Root"), grabber.get(), dockSettings(),
                                                   nullptr);
}
