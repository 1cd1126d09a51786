#include "vyn_ui/PropertyTreeWidget.h"
#include "vyn_ui/UiStyle.h"

#include <QCloseEvent>
#include <QFrame>
#include <QHeaderView>
#include <QScrollBar>
#include <QSet>
#include <QShortcut>
#include <QSplitter>
#include <QVBoxLayout>

#include <chrono>
#include <deque>
#include <utility>

namespace vyn::ui {

namespace {
// Rows that expanding on its own may show, and how deep it goes: a camera of common size has a few hundred
// features in three or four levels.
constexpr int kAutoShownRows = 1000;
constexpr int kAutoExpandDepth = 6;
// A tree with more rows read gets controls only for the rows in view (each control is a widget that reads its
// feature and holds a notification on the camera).
constexpr int kEagerEditorRows = 500;
// Rows coming or going at once that move the others so little that the controls in view stay near it.
constexpr int kFewRows = 50;
} // namespace

template <typename Base>
PropertyTreeWidgetBase<Base>::PropertyTreeWidgetBase(PropertyTreeModel* initialModel, vyn::Grabber* grabber,
                                                     Settings initialSettings, QWidget* parent)
    : Base(parent), model(initialModel), itemDelegate(&proxy, grabber, initialSettings.streamRestartHandler,
                                                      [this](vyn::Property& property) { showInInfoBox(property); }),
      paintDelegate(&proxy, this), settings(std::move(initialSettings))
{
    auto* frame = new QFrame(this);
    auto* frameLayout = new QVBoxLayout(frame);

    if (settings.showFilterControls) {
        auto* row = new QHBoxLayout();
        visibilityCombo = new QComboBox(frame);
        visibilityCombo->addItem(QStringLiteral("Beginner"), 0);
        visibilityCombo->addItem(QStringLiteral("Expert"), 1);
        visibilityCombo->addItem(QStringLiteral("Guru"), 2);
        visibilityCombo->setCurrentIndex(settings.visibilityLevel);
        visibilityCombo->setMinimumWidth(200);
        visibilityCombo->setStyleSheet(QStringLiteral("QComboBox {font-size: 13px;}"));
        QObject::connect(visibilityCombo, &QComboBox::currentIndexChanged, this, [this] { applyFilter(); });
        row->addWidget(visibilityCombo);

        filterEdit = new QLineEdit(frame);
        filterEdit->setStyleSheet(QStringLiteral("QLineEdit {font-size: 13px;}"));
        filterEdit->setText(settings.filterText);
        filterEdit->setPlaceholderText(QStringLiteral("Search Properties (Ctrl-F)"));
        filterEdit->setClearButtonEnabled(true);
        auto* shortcut = new QShortcut(QKeySequence::Find, this, nullptr, nullptr, Qt::WindowShortcut);
        QObject::connect(shortcut, &QShortcut::activated, this,
                         [this] { filterEdit->setFocus(Qt::ShortcutFocusReason); });
        QObject::connect(filterEdit, &QLineEdit::textChanged, this, [this] { applyFilter(); });
        row->addWidget(filterEdit);
        frameLayout->addLayout(row);
        applyFilter();
    }

    treeView = new PropertyTreeView(&proxy);
    treeView->setStyleSheet(uiStyle.treeStyleSheet);
    watchModel();
    proxy.setSourceModel(model);
    proxy.setFilter(settings.filterText, settings.visibilityLevel);
    treeView->setModel(&proxy);

    treeView->setSelectionMode(QAbstractItemView::SingleSelection);
    treeView->setHeaderHidden(true);
    // Fitting column 0 looks at the rows in view only: a category may hold a hundred thousand.
    treeView->header()->setResizeContentsPrecision(0);
    treeView->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    treeView->header()->setSectionResizeMode(1, QHeaderView::Stretch);
    treeView->header()->setStretchLastSection(true);
    treeView->setItemDelegateForColumn(0, &paintDelegate);
    treeView->setItemDelegateForColumn(1, &itemDelegate);

    QObject::connect(treeView, &QTreeView::clicked, this, [this](const QModelIndex& i) { onItemClicked(i); });
    QObject::connect(treeView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                     [this](const QItemSelection& s, const QItemSelection& d) { onSelectionChanged(s, d); });
    updateSoon.setSingleShot(true);
    updateSoon.setInterval(0);
    QObject::connect(&updateSoon, &QTimer::timeout, this, [this] { updateView(); });
    editorSlices.setSingleShot(true);
    editorSlices.setInterval(0);
    QObject::connect(&editorSlices, &QTimer::timeout, this, [this] { openQueuedEditors(); });
    QObject::connect(&proxy, &QAbstractItemModel::dataChanged, this, [this] { scheduleUpdate(); });
    QObject::connect(&proxy, &QAbstractItemModel::layoutChanged, this, [this] { scheduleUpdate(); });
    // Rows the proxy inserts without a layout change (a feature that became available, a category read off the
    // GUI thread) need their controls too.
    QObject::connect(&proxy, &QAbstractItemModel::rowsInserted, this, [this] { scheduleUpdate(); });
    // Rows that come into view: by the user's expanding, scrolling or resizing.
    QObject::connect(treeView, &QTreeView::expanded, this, [this](const QModelIndex& i) {
        if (!updating)
            guarded("PropertyTreeWidget::expanded()", [&] {
                // Opening controls may lay the view out again.
                const QPersistentModelIndex expanded = i;
                openVisibleEditors();
                // A row gone meanwhile would stand for the root: the controls of the whole tree.
                if (expanded.isValid())
                    openEditors(expanded);
            });
    });
    // The scroll bar moves while the view lays itself out, also in the middle of the proxy's changes: the rows
    // then in view are looked at once the view is done.
    viewMoved.setSingleShot(true);
    viewMoved.setInterval(0);
    QObject::connect(&viewMoved, &QTimer::timeout, this, [this] {
        openVisibleEditors();
        if (std::exchange(scrolled, false))
            closeControls(Keep::NearView);
    });
    QObject::connect(treeView->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        scrolled = true;
        viewMoved.start();
    });
    // The rows in view after the change may be any: a search that finds more rows again puts those it found far
    // apart.
    QObject::connect(&proxy, &QAbstractItemModel::layoutAboutToBeChanged, this,
                     [this] { closeControls(Keep::Nothing); });
    // A few rows coming or going (a feature's availability) move the others by as many.
    for (auto signal : {&QAbstractItemModel::rowsAboutToBeInserted, &QAbstractItemModel::rowsAboutToBeRemoved})
        QObject::connect(&proxy, signal, this, [this](const QModelIndex&, int first, int last) {
            closeControls(last - first < kFewRows ? Keep::InView : Keep::Nothing);
        });
    QObject::connect(treeView->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { viewMoved.start(); });

    if (settings.showInfoBox) {
        infoBox = new PropertyInfoBox(this);
        auto* splitter = new QSplitter(Qt::Vertical, frame);
        frameLayout->addWidget(splitter);
        splitter->addWidget(treeView);
        splitter->addWidget(infoBox);
        splitter->setStretchFactor(0, 3);
    } else {
        frameLayout->addWidget(treeView);
    }
    frameLayout->setSpacing(0);
    frameLayout->setContentsMargins(0, 0, 0, 0);

    if constexpr (std::is_base_of_v<QDockWidget, Base>) {
        this->setWidget(frame);
    } else {
        auto* outer = new QVBoxLayout(this);
        outer->setContentsMargins(0, 0, 0, 0);
        outer->addWidget(frame);
    }
    updateView();
}

template <typename Base>
PropertyTreeWidgetBase<Base>::PropertyTreeWidgetBase(vyn::PropCategory category, vyn::Grabber* grabber,
                                                     Settings initialSettings, QWidget* parent)
    : PropertyTreeWidgetBase(new PropertyTreeModel(std::move(category)), grabber, std::move(initialSettings), parent)
{
}

template <typename Base> PropertyTreeWidgetBase<Base>::~PropertyTreeWidgetBase()
{
    // The view's editors hold features of the model: they go first, then the model.
    if (treeView)
        treeView->setModel(nullptr);
    proxy.setSourceModel(nullptr);
    delete model;
    model = nullptr;
}

template <typename Base> void PropertyTreeWidgetBase<Base>::setModel(PropertyTreeModel* newModel)
{
    PropertyTreeModel* old = model;
    // The description belongs to the device the tree showed until now.
    if (infoBox)
        infoBox->clearProperty();
    model = newModel;
    watchModel();
    proxy.setSourceModel(model);
    updateView();
    delete old;
}

template <typename Base> void PropertyTreeWidgetBase<Base>::setModel(vyn::PropCategory category)
{
    setModel(new PropertyTreeModel(std::move(category)));
}

template <typename Base> void PropertyTreeWidgetBase<Base>::clearModel()
{
    setModel(static_cast<PropertyTreeModel*>(nullptr));
}

template <typename Base> void PropertyTreeWidgetBase<Base>::watchModel()
{
    QObject::disconnect(availabilityConnection);
    QObject::disconnect(valuesConnection);
    if (model) {
        // Rows whose availability, or the first values of whose controls, were read get their controls.
        availabilityConnection =
            QObject::connect(model, &PropertyTreeModel::availabilitiesRead, this, [this] { scheduleUpdate(); });
        valuesConnection =
            QObject::connect(model, &PropertyTreeModel::controlValuesRead, this, [this] { scheduleUpdate(); });
    }
}

template <typename Base> void PropertyTreeWidgetBase<Base>::applyFilter()
{
    const QString text = filterEdit ? filterEdit->text() : settings.filterText;
    const int level = visibilityCombo ? visibilityCombo->currentData(Qt::UserRole).toInt() : settings.visibilityLevel;
    proxy.setFilter(text, level);
}

template <typename Base> void PropertyTreeWidgetBase<Base>::openEditor(const QModelIndex& row, bool inView)
{
    const QModelIndex valueIndex = row.siblingAtColumn(1);
    if (!valueIndex.isValid() || treeView->isPersistentEditorOpen(valueIndex))
        return;
    // A feature whose availability was not read yet may not be there: its control comes once it was (for a row
    // in view, read with its values ahead of every other row). One read as unavailable goes at the filter's next
    // turn; a control would only fail to read it.
    PropertyTreeNode* node = proxy.nodeOf(valueIndex);
    if (node && !node->isCategory()) {
        if (node->availabilityRead && !node->available)
            return;
        if (!node->availabilityRead && !inView)
            return;
        // The control only shows what the model's worker read: a read of a GigE Vision camera goes over the
        // network under the device's lock, which the library's own threads hold while they read the camera.
        if (!node->controlValues || !node->availabilityRead) {
            if (model)
                model->askControlValues(node, inView);
            return;
        }
    }
    treeView->openPersistentEditor(valueIndex);
    // The view closes the controls of the rows that go: those are forgotten now and then.
    if (openedEditors.size() >= 2 * static_cast<size_t>(kEagerEditorRows))
        std::erase_if(openedEditors, [this](const QPersistentModelIndex& e) {
            return !e.isValid() || !treeView->isPersistentEditorOpen(e);
        });
    openedEditors.emplace_back(valueIndex);
}

template <typename Base> bool PropertyTreeWidgetBase<Base>::controlsForEveryRow() const
{
    return model && model->rowsRead() <= static_cast<size_t>(kEagerEditorRows);
}

template <typename Base> void PropertyTreeWidgetBase<Base>::openEditors(const QModelIndex& parent)
{
    if (!controlsForEveryRow())
        return;
    // Without recursion: a description's categories nest as deep as its author liked.
    std::vector<QModelIndex> pending{parent};
    while (!pending.empty()) {
        const QModelIndex p = pending.back();
        pending.pop_back();
        for (int r = 0, rows = proxy.rowCount(p); r < rows; ++r) {
            const QModelIndex row = proxy.index(r, 0, p);
            if (!treeView->isPersistentEditorOpen(row.siblingAtColumn(1)))
                queuedEditors.emplace_back(row.siblingAtColumn(1));
            if (treeView->isExpanded(row) || row == treeView->rootIndex())
                pending.push_back(row);
        }
    }
    if (!queuedEditors.empty())
        editorSlices.start();
}

template <typename Base> void PropertyTreeWidgetBase<Base>::openQueuedEditors()
{
    if (!treeView)
        return;
    // A slice of the event loop at a time, so that the window answers meanwhile.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(10);
    guarded("PropertyTreeWidget::openQueuedEditors()", [&] {
        while ((!visibleEditors.empty() || !queuedEditors.empty()) && std::chrono::steady_clock::now() < end) {
            const bool inView = !visibleEditors.empty();
            std::deque<QPersistentModelIndex>& queue = inView ? visibleEditors : queuedEditors;
            const QModelIndex value = queue.front();
            queue.pop_front();
            if (value.isValid())
                openEditor(value, inView);
        }
    });
    if (!visibleEditors.empty() || !queuedEditors.empty())
        editorSlices.start();
}

template <typename Base> void PropertyTreeWidgetBase<Base>::closeControls(Keep keep)
{
    if (!treeView || controlsForEveryRow())
        return;
    guarded("PropertyTreeWidget::closeControls()", [&] {
        // The rows in view, and a page above and below them when near ones may stay. In the middle of the proxy's
        // change the view is not asked (it would lay itself out over rows that are going): the rows in view are
        // those it last showed.
        QSet<QPersistentModelIndex> kept;
        if (keep == Keep::InView)
            for (const QPersistentModelIndex& row : rowsInView)
                kept.insert(row);
        const int bottom = treeView->viewport()->height();
        QModelIndex first, last;
        int inView = 0;
        if (keep == Keep::NearView) {
            first = last = treeView->indexAt(QPoint(1, 1));
            for (QModelIndex row = first; row.isValid() && treeView->visualRect(row).top() < bottom;
                 row = treeView->indexBelow(row), ++inView) {
                kept.insert(row.siblingAtColumn(1));
                last = row;
            }
            QModelIndex above = first, below = last;
            for (int i = 0; i < inView; ++i) {
                if (above.isValid() && (above = treeView->indexAbove(above)).isValid())
                    kept.insert(above.siblingAtColumn(1));
                if (below.isValid() && (below = treeView->indexBelow(below)).isValid())
                    kept.insert(below.siblingAtColumn(1));
            }
        }
        std::vector<QPersistentModelIndex> stay;
        for (const QPersistentModelIndex& editor : openedEditors) {
            if (!editor.isValid() || !treeView->isPersistentEditorOpen(editor))
                continue;
            if (kept.contains(editor))
                stay.push_back(editor);
            else
                treeView->closePersistentEditor(editor);
        }
        openedEditors.swap(stay);
    });
}

template <typename Base> bool PropertyTreeWidgetBase<Base>::settled() const
{
    return (!model || model->settled()) && proxy.filterApplied() && !updateSoon.isActive() && !viewMoved.isActive() &&
           queuedEditors.empty() && visibleEditors.empty();
}

template <typename Base> void PropertyTreeWidgetBase<Base>::scheduleUpdate()
{
    if (!updating)
        updateSoon.start();
}

template <typename Base> void PropertyTreeWidgetBase<Base>::openVisibleEditors()
{
    if (!treeView || !model)
        return;
    guarded("PropertyTreeWidget::openVisibleEditors()", [this] {
        // First of all that waits for a control; a slice at a time like the others. The rows in view before are
        // what they are now.
        visibleEditors.clear();
        rowsInView.clear();
        const int bottom = treeView->viewport()->height();
        for (QModelIndex row = treeView->indexAt(QPoint(1, 1));
             row.isValid() && treeView->visualRect(row).top() < bottom; row = treeView->indexBelow(row)) {
            rowsInView.emplace_back(row.siblingAtColumn(1));
            if (!treeView->isPersistentEditorOpen(row.siblingAtColumn(1)))
                visibleEditors.emplace_back(row.siblingAtColumn(1));
        }
    });
    openQueuedEditors();
}

template <typename Base> void PropertyTreeWidgetBase<Base>::expandWithinBudget()
{
    const QModelIndex root = treeView->rootIndex();
    int budget = kAutoShownRows - proxy.rowCount(root);
    // Kept across expanding, which may read a category and change the proxy's rows.
    std::deque<std::pair<QPersistentModelIndex, int>> pending;
    auto enqueueCategories = [&](const QModelIndex& parent, int depth) {
        for (int r = 0, rows = proxy.rowCount(parent); r < rows; ++r) {
            const QModelIndex row = proxy.index(r, 0, parent);
            if (PropertyTreeNode* node = proxy.nodeOf(row); node && node->isCategory())
                pending.emplace_back(row, depth);
        }
    };
    // Looking at a row's node gives the feature a notification: rows beyond the budget are not looked at.
    if (budget > 0)
        enqueueCategories(root, 1);
    while (!pending.empty() && budget > 0) {
        const auto [row, depth] = pending.front();
        pending.pop_front();
        PropertyTreeNode* node = proxy.nodeOf(row);
        if (!node)
            continue;
        if (!treeView->isExpanded(row)) {
            // What a category not yet read would show, as the search of every feature's names tells it.
            const FeatureSearch* search = proxy.appliedSearch();
            const int rows = node->populated || !search ? node->featureCount() : search->rowsShown(node->name);
            if (depth > kAutoExpandDepth || rows > budget)
                continue;
            treeView->expand(row);
            if (!row.isValid())
                continue;
        }
        budget -= proxy.rowCount(row);
        if (budget > 0)
            enqueueCategories(row, depth + 1);
    }
}

template <typename Base> void PropertyTreeWidgetBase<Base>::updateView()
{
    // Opening editors can make the proxy signal again; one pass at a time is enough.
    if (updating || !treeView)
        return;
    updating = true;
    guarded("PropertyTreeWidget::updateView()", [this] {
        // Set only where it differs (see the delegates below).
        if (!settings.showRootCategory && model)
            if (const QModelIndex top = proxy.mapFromSource(model->topIndex()); treeView->rootIndex() != top)
                treeView->setRootIndex(top);
        if (model) {
            if (proxy.canFetchMore(treeView->rootIndex()))
                proxy.fetchMore(treeView->rootIndex());
            expandWithinBudget();
        }
        queuedEditors.clear();
        visibleEditors.clear();
        openEditors(QModelIndex());
        openVisibleEditors();
        const bool enabled = model != nullptr;
        for (QWidget* w : {static_cast<QWidget*>(infoBox), static_cast<QWidget*>(visibilityCombo),
                           static_cast<QWidget*>(filterEdit), static_cast<QWidget*>(treeView)})
            if (w)
                w->setEnabled(enabled);
        if (!model)
            return;
        // Set only where they differ: setting a delegate lays every row out again, and a view then measures
        // each row from the top to the one in view before it paints.
        QHeaderView* header = treeView->header();
        for (int column : {0, 1})
            if (header->sectionResizeMode(column) != QHeaderView::Stretch)
                header->setSectionResizeMode(column, QHeaderView::Stretch);
        header->setStretchLastSection(true);
        if (treeView->itemDelegateForColumn(0) != &paintDelegate)
            treeView->setItemDelegateForColumn(0, &paintDelegate);
        if (treeView->itemDelegateForColumn(1) != &itemDelegate)
            treeView->setItemDelegateForColumn(1, &itemDelegate);
        treeView->resizeColumnToContents(0);
    });
    updating = false;
}

template <typename Base> void PropertyTreeWidgetBase<Base>::showInInfoBox(const vyn::Property& property)
{
    if (infoBox)
        infoBox->showProperty(property);
}

template <typename Base> void PropertyTreeWidgetBase<Base>::onItemClicked(const QModelIndex& index)
{
    if (!infoBox)
        return;
    if (PropertyTreeNode* node = proxy.nodeOf(index))
        infoBox->showProperty(node->prop);
    else
        infoBox->clearProperty();
}

template <typename Base>
void PropertyTreeWidgetBase<Base>::onSelectionChanged(const QItemSelection& selected, const QItemSelection&)
{
    if (!infoBox)
        return;
    if (selected.isEmpty() || selected.first().indexes().isEmpty())
        infoBox->clearProperty();
    else
        onItemClicked(selected.first().indexes().first());
}

template class PropertyTreeWidgetBase<QWidget>;
template class PropertyTreeWidgetBase<QDockWidget>;

PropertyTreeWidget::PropertyTreeWidget(vyn::PropCategory category, vyn::Grabber* grabber, Settings settings,
                                       QWidget* parent)
    : PropertyTreeWidgetBase<QWidget>(std::move(category), grabber, std::move(settings), parent)
{
}

void PropertyTreeWidget::closeEvent(QCloseEvent* event)
{
    clearModel();
    for (const auto& handler : onClosed)
        guarded("PropertyTreeWidget::closeEvent()", [&] { handler(this); });
    QWidget::closeEvent(event);
}

} // namespace vyn::ui
