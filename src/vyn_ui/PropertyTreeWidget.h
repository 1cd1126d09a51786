#pragma once
#include "vyn_ui/PropertyInfoBox.h"
#include "vyn_ui/PropertyTreeModel.h"
#include "vyn_ui/PropertyTreeView.h"

#include "view_interfaces/IViewBase.h"

#include <QComboBox>
#include <QDockWidget>
#include <QItemSelection>
#include <QLineEdit>
#include <QPersistentModelIndex>
#include <QTimer>
#include <QWidget>

#include <deque>
#include <vector>

namespace vyn::ui {

// The complete property editor: visibility level and search row, the tree with a live control per feature, and
// the information box. Base is QWidget (for dialogs) or QDockWidget (for the dock). GUI thread.
template <typename Base> class PropertyTreeWidgetBase : public Base, public app::IViewBase {
public:
    struct Settings {
        bool showRootCategory = false;
        bool showInfoBox = true;
        bool showFilterControls = true;
        QString filterText;
        int32_t visibilityLevel = 0;
        StreamRestartHandler streamRestartHandler;
    };

    // Takes over the model, which may be null.
    PropertyTreeWidgetBase(PropertyTreeModel* model, vyn::Grabber* grabber, Settings settings, QWidget* parent);
    PropertyTreeWidgetBase(vyn::PropCategory category, vyn::Grabber* grabber, Settings settings, QWidget* parent);
    ~PropertyTreeWidgetBase() override;

    void setModel(PropertyTreeModel* newModel);
    void setModel(vyn::PropCategory category);
    void clearModel();
    void updateView();
    void applyFilter();
    void onItemClicked(const QModelIndex& index);
    void onSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected);
    // Whether what the tree reads off the GUI thread has reached it, its filter is applied and every row that
    // gets a control has it.
    bool settled() const;

    QComboBox* visibilityCombo = nullptr;
    QLineEdit* filterEdit = nullptr;
    PropertyInfoBox* infoBox = nullptr;
    PropertyTreeView* treeView = nullptr;
    PropertyTreeModel* model = nullptr;
    FilterPropertiesProxy proxy;
    PropertyTreeItemDelegate itemDelegate;
    TestItemDelegateForPaint paintDelegate;
    Settings settings;

private:
    void showInInfoBox(const vyn::Property& property);
    // Expands categories breadth first while the rows shown stay within a budget, so that a camera of common size
    // opens fully expanded and a huge or deep one opens without reading what nobody sees.
    void expandWithinBudget();
    // Controls for the rows below parent that are shown: every row of a category of common size, the rows in
    // view of a larger one. The rows in view get theirs at once, the others from the event loop a few at a time:
    // each control reads its feature, over the network for a GigE Vision camera.
    void openEditors(const QModelIndex& parent);
    void openVisibleEditors();
    // A row in view has its availability and values read ahead of the rows that are not.
    void openEditor(const QModelIndex& row, bool inView);
    void openQueuedEditors();
    // Whether the rows read are few enough for each to have a control. With more, only the rows in view have
    // theirs: a view lays the controls of rows far from the view out through every row in between.
    bool controlsForEveryRow() const;
    // Of a tree with too many rows for a control each, closes the controls of the rows not in view, or not near
    // it, or all of them before the rows change so that any may end up far from the view.
    enum class Keep { Nothing, InView, NearView };
    void closeControls(Keep keep);
    // updateView once the event loop is back, however often the proxy signals meanwhile.
    void scheduleUpdate();
    void watchModel();
    QMetaObject::Connection availabilityConnection;
    QMetaObject::Connection valuesConnection;
    bool updating = false;
    std::deque<QPersistentModelIndex> queuedEditors;
    std::deque<QPersistentModelIndex> visibleEditors; // the rows in view, opened first
    std::vector<QPersistentModelIndex> rowsInView;    // the value cells in view when last looked at
    QTimer viewMoved;                                 // the rows in view are looked at once the view is done
    bool scrolled = false;
    std::vector<QPersistentModelIndex> openedEditors;
    QTimer editorSlices;
    QTimer updateSoon;
};

extern template class PropertyTreeWidgetBase<QWidget>;
extern template class PropertyTreeWidgetBase<QDockWidget>;

// The embeddable form; closing it releases the model and every feature it held.
class PropertyTreeWidget : public PropertyTreeWidgetBase<QWidget> {
public:
    PropertyTreeWidget(vyn::PropCategory category, vyn::Grabber* grabber, Settings settings, QWidget* parent);

protected:
    void closeEvent(QCloseEvent* event) override;
};

} // namespace vyn::ui
