#include "vyn_ui/PropertyTreeView.h"
#include "vyn_ui/PropControlFactory.h"
#include "vyn_ui/UiStyle.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace vyn::ui {

// ---- proxy

FilterPropertiesProxy::FilterPropertiesProxy()
{
    setRecursiveFilteringEnabled(true);
}

void FilterPropertiesProxy::setFilter(const QString& text, int level)
{
    filterExpression = QRegularExpression(text, QRegularExpression::CaseInsensitiveOption);
    visibilityLevel = level;
    invalidate();
}

void FilterPropertiesProxy::setPropertyFilter(std::function<bool(const vyn::Property&)> filter)
{
    propertyFilter = std::move(filter);
    invalidate();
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

bool FilterPropertiesProxy::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    auto* parentNode = static_cast<PropertyTreeNode*>(sourceParent.internalPointer());
    if (!sourceParent.isValid() || !parentNode)
        return false;
    PropertyTreeNode* node = parentNode->child(sourceRow);
    if (!node)
        return false;
    // A category not yet read may hold what is shown: it stays until its expansion reads it, and then its features
    // decide (recursive filtering). Looking inside now would read every category of the camera.
    if (node->isCategory())
        return !node->populated;
    auto& ignore = vyn::Error::ignoreError();
    if (!node->prop.isAvailable(ignore))
        return false;
    if (static_cast<int>(node->prop.visibility(ignore)) > visibilityLevel)
        return false;
    // An unfinished pattern ("[") matches nothing.
    if (!filterExpression.isValid())
        return false;
    if (!filterExpression.match(node->displayName).hasMatch() && !filterExpression.match(node->name).hasMatch())
        return false;
    if (!propertyFilter)
        return true;
    bool accepted = true;
    guarded("FilterPropertiesProxy::filterAcceptsRow()", [&] { accepted = propertyFilter(node->prop); });
    return accepted;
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
    guarded(
        "PropertyTreeItemDelegate::createEditor()",
        [&] { control = createPropControl(node->prop, parent, grabber, streamRestartHandler, focusHandler); },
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
        control->setContentsMargins(0, 0, 8, 0);
        controlHeights[node->type] = control->sizeHint().height();
    }
    return control;
}

QSize PropertyTreeItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize hint = QStyledItemDelegate::sizeHint(option, index);
    if (PropertyTreeNode* node = proxyModel->nodeOf(index))
        if (auto known = controlHeights.find(node->type); known != controlHeights.end())
            hint.setHeight(std::max(hint.height(), known->second));
    return hint;
}

TestItemDelegateForPaint::TestItemDelegateForPaint(FilterPropertiesProxy* proxy, QWidget* tree)
    : proxyModel(proxy), treeWidget(tree)
{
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
