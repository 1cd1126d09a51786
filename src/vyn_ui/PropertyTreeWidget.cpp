#include "vyn_ui/PropertyTreeWidget.h"
#include "vyn_ui/UiStyle.h"

#include <QCloseEvent>
#include <QFrame>
#include <QHeaderView>
#include <QScrollBar>
#include <QShortcut>
#include <QSplitter>
#include <QVBoxLayout>

#include <deque>
#include <utility>

namespace vyn::ui {

namespace {
// Rows that expanding on its own may show, and how deep it goes: a camera of common size has a few hundred
// features in three or four levels.
constexpr int kAutoShownRows = 1000;
constexpr int kAutoExpandDepth = 6;
// A category with more rows gets controls only for the rows in view (each control is a widget with a
// notification on the camera).
constexpr int kEagerEditorRows = 500;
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
    proxy.setSourceModel(model);
    proxy.setFilter(settings.filterText, settings.visibilityLevel);
    treeView->setModel(&proxy);

    treeView->setSelectionMode(QAbstractItemView::SingleSelection);
    treeView->setHeaderHidden(true);
    treeView->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    treeView->header()->setSectionResizeMode(1, QHeaderView::Stretch);
    treeView->header()->setStretchLastSection(true);
    treeView->setItemDelegateForColumn(0, &paintDelegate);
    treeView->setItemDelegateForColumn(1, &itemDelegate);

    QObject::connect(treeView, &QTreeView::clicked, this, [this](const QModelIndex& i) { onItemClicked(i); });
    QObject::connect(treeView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                     [this](const QItemSelection& s, const QItemSelection& d) { onSelectionChanged(s, d); });
    QObject::connect(&proxy, &QAbstractItemModel::dataChanged, this, [this] { updateView(); });
    QObject::connect(&proxy, &QAbstractItemModel::layoutChanged, this, [this] { updateView(); });
    // Rows the proxy inserts without a layout change (a feature that became available) need their controls too.
    QObject::connect(&proxy, &QAbstractItemModel::rowsInserted, this, [this] { updateView(); });
    // Rows that come into view: by the user's expanding, scrolling or resizing.
    QObject::connect(treeView, &QTreeView::expanded, this, [this](const QModelIndex& i) {
        if (!updating)
            guarded("PropertyTreeWidget::expanded()", [&] {
                openEditors(i);
                openVisibleEditors();
            });
    });
    QObject::connect(treeView->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { openVisibleEditors(); });
    QObject::connect(treeView->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { openVisibleEditors(); });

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

template <typename Base> void PropertyTreeWidgetBase<Base>::applyFilter()
{
    const QString text = filterEdit ? filterEdit->text() : settings.filterText;
    const int level = visibilityCombo ? visibilityCombo->currentData(Qt::UserRole).toInt() : settings.visibilityLevel;
    proxy.setFilter(text, level);
}

template <typename Base> void PropertyTreeWidgetBase<Base>::openEditor(const QModelIndex& row)
{
    const QModelIndex valueIndex = row.siblingAtColumn(1);
    if (valueIndex.isValid() && !treeView->isPersistentEditorOpen(valueIndex))
        treeView->openPersistentEditor(valueIndex);
}

template <typename Base> void PropertyTreeWidgetBase<Base>::openEditors(const QModelIndex& parent)
{
    // Without recursion: a description's categories nest as deep as its author liked.
    std::vector<QModelIndex> pending{parent};
    while (!pending.empty()) {
        const QModelIndex p = pending.back();
        pending.pop_back();
        const int rows = proxy.rowCount(p);
        const bool eager = rows <= kEagerEditorRows;
        for (int r = 0; r < rows; ++r) {
            const QModelIndex row = proxy.index(r, 0, p);
            if (eager)
                openEditor(row);
            if (treeView->isExpanded(row) || row == treeView->rootIndex())
                pending.push_back(row);
        }
    }
}

template <typename Base> void PropertyTreeWidgetBase<Base>::openVisibleEditors()
{
    if (!treeView || !model)
        return;
    guarded("PropertyTreeWidget::openVisibleEditors()", [this] {
        const int bottom = treeView->viewport()->height();
        for (QModelIndex row = treeView->indexAt(QPoint(1, 1));
             row.isValid() && treeView->visualRect(row).top() < bottom; row = treeView->indexBelow(row))
            openEditor(row);
    });
}

template <typename Base> void PropertyTreeWidgetBase<Base>::expandWithinBudget()
{
    const QModelIndex root = treeView->rootIndex();
    int budget = kAutoShownRows - proxy.rowCount(root);
    std::deque<std::pair<QModelIndex, int>> pending;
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
            if (depth > kAutoExpandDepth || node->featureCount() > budget)
                continue;
            treeView->expand(row);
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
        if (!settings.showRootCategory && model)
            treeView->setRootIndex(proxy.mapFromSource(model->topIndex()));
        if (model) {
            if (proxy.canFetchMore(treeView->rootIndex()))
                proxy.fetchMore(treeView->rootIndex());
            expandWithinBudget();
        }
        openEditors(QModelIndex());
        openVisibleEditors();
        const bool enabled = model != nullptr;
        for (QWidget* w : {static_cast<QWidget*>(infoBox), static_cast<QWidget*>(visibilityCombo),
                           static_cast<QWidget*>(filterEdit), static_cast<QWidget*>(treeView)})
            if (w)
                w->setEnabled(enabled);
        if (!model)
            return;
        treeView->header()->setSectionResizeMode(0, QHeaderView::Stretch);
        treeView->header()->setSectionResizeMode(1, QHeaderView::Stretch);
        treeView->header()->setStretchLastSection(true);
        treeView->setItemDelegateForColumn(0, &paintDelegate);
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
