#pragma once
// The GenICam dock on a camera, for the dock's tests: built with the dark looks, shown in a main window.
#include "UiTestSupport.h"

#include "vyn_ui/GenICamPropertyDialog.h"
#include "vyn_ui/PropertyTreeWidget.h"

#include <QMainWindow>

#include <memory>
#include <set>
#include <string>

// Every feature the dock's filter lets through below parent.
std::set<std::string> shownFeatures(vyn::ui::FilterPropertiesProxy& proxy, const QModelIndex& parent = {});
// Counts rows, rows without a control, and rows whose control could not be built.
void countEditors(app::QtView::GenICamPropertyDialog& dock, const QModelIndex& parent, int& rows, int& missing,
                  int& failed);
// The control in the value column of the feature's row; null when the filter hides the row.
QWidget* editorOf(app::QtView::GenICamPropertyDialog& dock, const std::string& feature, const QModelIndex& parent = {});
app::QtView::GenICamPropertyDialog::Settings dockSettings();
// The dock in the left area of a main window, as the program shows it.
bool showDocked(QMainWindow& window, app::QtView::GenICamPropertyDialog& dock);
// Waits until what the dock's tree reads off the GUI thread has reached it and its filter is applied.
bool settle(vyn::ui::PropertyTreeWidgetBase<QDockWidget>& dock);
// Compares what the tree shows, category by category as far as it is expanded, with what the camera's features
// say at the tree's level: a feature shows when it is available and visible at the level, a category when a
// feature somewhere below it shows. Waits for the tree first; what names the case in failures.
void expectTreeAsTheCameraSays(vyn::ui::PropertyTreeWidgetBase<QWidget>& tree, const std::string& what);
// The same for a tree widget of root at every visibility level (Beginner to Invisible), with a picture of the whole
// tree (the widget made tall enough) for each.
void expectEveryLevelAsTheCameraSays(const vyn::PropCategory& root, vyn::Grabber* grabber, const QString& prefix);
// Saves one picture of the window per visibility level, with the first feature described.
void screenshots(QMainWindow& window, app::QtView::GenICamPropertyDialog& dock, const QString& prefix);

class DockTest : public UiCameraTest {
protected:
    void SetUp() override;
    std::unique_ptr<app::QtView::GenICamPropertyDialog> makeDock();
};
