#include "vyn_ui/PropertyTreeView.h"
#include "vyn_ui/PropControlFactory.h"
#include "vyn_ui/UiStyle.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <utility>

namespace vyn::ui {

// ---- proxy

namespace {
// How long one slice of a search over the names of every feature may hold the GUI thread.
constexpr std::chrono::milliseconds kSearchSlice(15);
} // namespace

FilterPropertiesProxy::FilterPropertiesProxy()
{
    setRecursiveFilteringEnabled(true);
    searchSlices.setSingleShot(true);
    searchSlices.setInterval(0);
    QObject::connect(&searchSlices, &QTimer::timeout, this, [this] { continueSearch(); });
}

FilterPropertiesProxy::~FilterPropertiesProxy() = default;

void FilterPropertiesProxy::setFilter(const QString& text, int level)
{
    if (level != visibilityLevel)
        ++propertyGeneration; // a level's change shows rows the predicate never judged as they are now
    startSearch(QRegularExpression(text, QRegularExpression::CaseInsensitiveOption), level);
}

void FilterPropertiesProxy::startSearch(QRegularExpression expression, int level)
{
    auto* model = qobject_cast<PropertyTreeModel*>(sourceModel());
    std::shared_ptr<const FeatureNameList> names = model ? model->featureNames() : nullptr;
    if (!names) {
        // Until the names are read, the rows read are matched one by one and unread categories show.
        pendingSearch.reset();
        searchSlices.stop();
        apply(std::move(expression), level, nullptr);
        return;
    }
    pendingSearch = std::make_unique<FeatureSearch>(std::move(names), std::move(expression), level);
    searchSlices.stop();
    continueSearch();
}

void FilterPropertiesProxy::continueSearch()
{
    if (!pendingSearch)
        return;
    if (!pendingSearch->advance(std::chrono::steady_clock::now() + kSearchSlice)) {
        searchSlices.start();
        return;
    }
    std::unique_ptr<FeatureSearch> done = std::move(pendingSearch);
    QRegularExpression expression = done->expression();
    const int level = done->level();
    apply(std::move(expression), level, std::move(done));
}

void FilterPropertiesProxy::apply(QRegularExpression expression, int level, std::unique_ptr<FeatureSearch> done)
{
    // Filtering again lays out every row shown (a camera's category may hold a hundred thousand): most keys of a
    // search text change nothing ("F", "Fe", "Fea" of "Feature").
    const bool same = search && done && search->showsTheSameAs(*done);
    filterExpression = std::move(expression);
    visibilityLevel = level;
    search = std::move(done);
    if (!same)
        invalidate();
    emit filterChanged();
}

void FilterPropertiesProxy::setPropertyFilter(std::function<bool(const vyn::Property&)> filter)
{
    propertyFilter = std::move(filter);
    invalidateProperties();
}

void FilterPropertiesProxy::invalidateProperties()
{
    ++propertyGeneration;
    invalidate();
}

void FilterPropertiesProxy::setSourceModel(QAbstractItemModel* model)
{
    QObject::disconnect(namesConnection);
    QObject::disconnect(rowsConnection);
    search.reset();
    pendingSearch.reset();
    searchSlices.stop();
    QSortFilterProxyModel::setSourceModel(model);
    if (auto* tree = qobject_cast<PropertyTreeModel*>(model)) {
        // A large category's rows arrive a slice at a time from the event loop: the predicate judges them then,
        // rather than a hundred thousand at the key of a search that first shows them.
        rowsConnection = QObject::connect(
            tree, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex& parent, int first, int last) { judgeRows(parent, first, last); });
        // The search looks again, now also into the categories not read.
        namesConnection = QObject::connect(tree, &PropertyTreeModel::featureNamesRead, this,
                                           [this] { startSearch(filterExpression, visibilityLevel); });
        if (tree->featureNames())
            startSearch(filterExpression, visibilityLevel);
    }
}

Qt::ItemFlags FilterPropertiesProxy::flags(const QModelIndex& index) const
{
    return QSortFilterProxyModel::flags(index) & ~Qt::ItemIsSelectable;
}

PropertyTreeNode* FilterPropertiesProxy::nodeOf(const QModelIndex& proxyIndex) const
{
    const QModelIndex source = mapToSource(proxyIndex);
    return source.isValid() ? static_cast<PropertyTreeNode*>(source.internalPointer()) : nullptr;
}

bool FilterPropertiesProxy::matches(PropertyTreeNode& node) const
{
    if (search) {
        if (node.namesListed != search->names()) {
            node.namesEntry = search->entryOf(node.name);
            node.namesListed = search->names();
        }
        return search->matchedAt(node.namesEntry);
    }
    // An unfinished pattern ("[") matches nothing.
    if (!filterExpression.isValid())
        return false;
    return filterExpression.match(node.displayName).hasMatch() || filterExpression.match(node.name).hasMatch();
}

bool FilterPropertiesProxy::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    auto* parentNode = static_cast<PropertyTreeNode*>(sourceParent.internalPointer());
    if (!sourceParent.isValid() || !parentNode)
        return false;
    PropertyTreeNode* node = parentNode->child(sourceRow);
    if (!node)
        return false;
    // A category read is shown for what it holds (recursive filtering). One not yet read shows when the names
    // of every feature say it holds what is shown; looking inside now would read every category of the camera.
    if (node->isCategory()) {
        if (node->populated)
            return false;
        const bool shows = !search || search->shows(node->name);
        node->hiddenUnread = !shows;
        return shows;
    }
    // Every row's test is cheap: a camera's category may hold a hundred thousand features, and each keystroke of
    // the search looks at all of them. The availability as the model last read it, the visibility read with the
    // node, the match from the search of the names, the predicate's answer until it may have changed.
    if (!node->available.load())
        return false;
    if (node->visibility > visibilityLevel)
        return false;
    if (!matches(*node))
        return false;
    return accepted(*node);
}

bool FilterPropertiesProxy::accepted(PropertyTreeNode& node) const
{
    if (!propertyFilter)
        return true;
    if (node.propertyGeneration != propertyGeneration) {
        bool accepted = true;
        guarded("FilterPropertiesProxy::filterAcceptsRow()", [&] { accepted = propertyFilter(node.prop); });
        node.propertyAccepted = accepted;
        node.propertyGeneration = propertyGeneration;
    }
    return node.propertyAccepted;
}

void FilterPropertiesProxy::judgeRows(const QModelIndex& sourceParent, int first, int last) const
{
    auto* parentNode = static_cast<PropertyTreeNode*>(sourceParent.internalPointer());
    if (!propertyFilter || !sourceParent.isValid() || !parentNode)
        return;
    for (int r = first; r <= last; ++r)
        if (PropertyTreeNode* node = parentNode->child(r); node && !node->isCategory())
            accepted(*node);
}

// ---- view

PropertyTreeView::PropertyTreeView(FilterPropertiesProxy* proxy) : proxyModel(proxy) {}

void PropertyTreeView::mousePressEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    const bool wasExpanded = index.isValid() && isExpanded(index);
    QTreeView::mousePressEvent(event);
    if (index.isValid() && isExpanded(index) == wasExpanded)
        setExpanded(index, !wasExpanded);
}

void PropertyTreeView::drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const
{
    PropertyTreeNode* node = proxyModel->nodeOf(index);
    if (!node || !node->isCategory()) {
        QTreeView::drawBranches(painter, rect, index);
        return;
    }
    painter->fillRect(rect, uiStyle.branchBackground.orElse(palette().color(QPalette::Mid)));
    const QColor arrow = uiStyle.branchArrow.orElse(palette().color(QPalette::Text));
    const int cx = rect.x() + rect.width() / 2 + (rect.width() - indentation()) / 2;
    const int cy = rect.y() + rect.height() / 2;
    const bool open = isExpanded(index);
    for (int i = 0; i < 5; ++i) {
        const int length = 9 - 2 * i;
        if (open)
            painter->fillRect(QRect(cx - 5 + i, cy - 2 + i, length, 1), arrow);
        else
            painter->fillRect(QRect(cx - 2 + i, cy - 5 + i, 1, length), arrow);
    }
}

// ---- delegates

PropertyTreeItemDelegate::PropertyTreeItemDelegate(FilterPropertiesProxy* proxy, vyn::Grabber* grabberPtr,
                                                   StreamRestartHandler restartHandler, FocusHandler focus)
    : proxyModel(proxy), grabber(grabberPtr), streamRestartHandler(std::move(restartHandler)),
      focusHandler(std::move(focus))
{
}

QWidget* PropertyTreeItemDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                                const QModelIndex& index) const
{
    PropertyTreeNode* node = proxyModel->nodeOf(index);
    if (!node)
        return nullptr;
    QWidget* control = nullptr;
    QString failure;
    // Values the model read for the control: taken, so that a control made again later reads the feature anew.
    const std::shared_ptr<const ControlValues> first = std::exchange(node->controlValues, nullptr);
    guarded(
        "PropertyTreeItemDelegate::createEditor()",
        [&] {
            control = createPropControl(node->prop, parent, grabber, streamRestartHandler, focusHandler, first.get());
        },
        [&](const QString& message) { failure = message; });
    if (!failure.isEmpty()) {
        // The row says why it has no control instead of the tree losing every row after it.
        auto* label = new QLabel(QStringLiteral("<Error>"), parent);
        label->setToolTip(failure);
        label->setEnabled(false);
        label->setContentsMargins(8, 0, 8, 0);
        return label;
    }
    if (control) {
        if (auto* live = dynamic_cast<IPropControl*>(control)) {
            if (auto* model = qobject_cast<PropertyTreeModel*>(proxyModel->sourceModel()))
                live->setValuesReader(model->valuesReader(node));
            // The feature reported a change after the read: the control reads it again from the event loop.
            if (first && node->controlValuesChanges != node->changes.load())
                live->readAgainSoon();
        }
        control->setContentsMargins(0, 0, 8, 0);
        const auto [known, first] = controlHeights.insert_or_assign(node->type, control->sizeHint().height());
        // Rows shown before the first control of their kind was made (its values are read off the GUI thread)
        // were laid out as tall as their text.
        if (first)
            emit const_cast<PropertyTreeItemDelegate*>(this)->sizeHintChanged(index);
    }
    return control;
}

void PropertyTreeItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const
{
    QStyledItemDelegate::paint(painter, option, index);
    // A feature's row whose control has not come: its values are still being read off the GUI thread.
    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    const PropertyTreeNode* node = proxyModel->nodeOf(index);
    if (!view || !node || node->isCategory() || view->indexWidget(index))
        return;
    painter->save();
    // Greyed as the row's text would be, whatever the palette gives disabled text.
    QColor greyed = option.palette.color(QPalette::Text);
    greyed.setAlphaF(0.5);
    painter->setPen(greyed);
    painter->drawText(option.rect.adjusted(8, 0, -8, 0), Qt::AlignLeft | Qt::AlignVCenter, kReadingText);
    painter->restore();
}

QSize PropertyTreeItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize hint = empty.of(option.font, 0, [&] { return QStyledItemDelegate::sizeHint(option, index); });
    if (PropertyTreeNode* node = proxyModel->nodeOf(index))
        if (auto known = controlHeights.find(node->type); known != controlHeights.end())
            hint.setHeight(std::max(hint.height(), known->second));
    return hint;
}

TestItemDelegateForPaint::TestItemDelegateForPaint(FilterPropertiesProxy* proxy, QWidget* tree)
    : proxyModel(proxy), treeWidget(tree)
{
}

QSize TestItemDelegateForPaint::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // A row without a name is measured as it is.
    const PropertyTreeNode* node = proxyModel->nodeOf(index);
    if (!node || node->displayName.isEmpty())
        return QStyledItemDelegate::sizeHint(option, index);
    return names.of(option.font, node->isCategory() ? 1 : 0,
                    [&] { return QStyledItemDelegate::sizeHint(option, index); });
}

void TestItemDelegateForPaint::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const
{
    PropertyTreeNode* node = proxyModel->nodeOf(index);
    if (!node || !node->isCategory()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    // The alignment comes from the model (left for categories).
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    painter->save();
    painter->setPen(uiStyle.categoryText.orElse(treeWidget->palette().color(QPalette::Text)));
    painter->fillRect(option.rect,
                      QBrush(uiStyle.categoryBackground.orElse(treeWidget->palette().color(QPalette::Mid))));
    painter->drawText(option.rect, static_cast<int>(opt.displayAlignment), index.data(Qt::DisplayRole).toString());
    painter->restore();
}

} // namespace vyn::ui
