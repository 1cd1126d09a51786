#pragma once
#include "vyn_ui/PropControlBase.h"
#include "vyn_ui/PropertyTreeModel.h"

#include <QRegularExpression>
#include <QSortFilterProxyModel>
#include <QStyledItemDelegate>
#include <QTreeView>

#include <map>

namespace vyn::ui {

// Hides categories without visible content, unavailable features, features above the visibility level, features
// whose names do not match the search, and whatever the optional predicate rejects.
class FilterPropertiesProxy : public QSortFilterProxyModel {
    Q_OBJECT
public:
    FilterPropertiesProxy();

    // The text is a case-insensitive regular expression.
    void setFilter(const QString& text, int level);
    void setPropertyFilter(std::function<bool(const vyn::Property&)> filter);
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    PropertyTreeNode* nodeOf(const QModelIndex& proxyIndex) const;

    QRegularExpression filterExpression;
    int visibilityLevel = 1;
    std::function<bool(const vyn::Property&)> propertyFilter;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
};

// A click anywhere on a row opens or closes it; category rows get their own band and triangle.
class PropertyTreeView : public QTreeView {
    Q_OBJECT
public:
    explicit PropertyTreeView(FilterPropertiesProxy* proxy);

    FilterPropertiesProxy* proxyModel;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const override;
};

// Creates the live control of a row's feature in column 1.
class PropertyTreeItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    PropertyTreeItemDelegate(FilterPropertiesProxy* proxy, vyn::Grabber* grabber, StreamRestartHandler restartHandler,
                             FocusHandler focus);

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // A row whose control is made only when it comes into view is laid out as tall as the last control of its
    // kind, so that rows keep their height when their controls arrive.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    FilterPropertiesProxy* proxyModel;
    vyn::Grabber* grabber;
    StreamRestartHandler streamRestartHandler;
    FocusHandler focusHandler;

private:
    mutable std::map<int32_t, int> controlHeights; // by property type code
};

// Paints category rows of column 0 as a band with the category's name.
class TestItemDelegateForPaint : public QStyledItemDelegate {
    Q_OBJECT
public:
    TestItemDelegateForPaint(FilterPropertiesProxy* proxy, QWidget* treeWidget);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    FilterPropertiesProxy* proxyModel;
    QWidget* treeWidget;
};

} // namespace vyn::ui
