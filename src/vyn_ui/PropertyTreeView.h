#pragma once
#include "vyn_ui/FeatureNameList.h"
#include "vyn_ui/PropControlBase.h"
#include "vyn_ui/PropertyTreeModel.h"

#include <QFont>
#include <QRegularExpression>
#include <QSortFilterProxyModel>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QTreeView>

#include <functional>
#include <map>

namespace vyn::ui {

// Hides categories without visible content, unavailable features, features above the visibility level, features
// whose names do not match the search, and whatever the optional predicate rejects. A category not yet read is
// judged by the model's list of every feature's names once that is read.
class FilterPropertiesProxy : public QSortFilterProxyModel {
    Q_OBJECT
public:
    FilterPropertiesProxy();
    ~FilterPropertiesProxy() override;

    // The text is a case-insensitive regular expression. Applied at once, or, where the names of a camera's many
    // features take a while to search, a slice at a time from the event loop and then at once.
    void setFilter(const QString& text, int level);
    void setPropertyFilter(std::function<bool(const vyn::Property&)> filter);
    // The predicate's answers may have changed: it is asked again for every row.
    void invalidateProperties();
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    PropertyTreeNode* nodeOf(const QModelIndex& proxyIndex) const;
    void setSourceModel(QAbstractItemModel* model) override;
    // Whether the last filter asked for has been applied.
    bool filterApplied() const { return !pendingSearch; }
    // The search applied, null while the model's names are not read.
    const FeatureSearch* appliedSearch() const { return search.get(); }

    QRegularExpression filterExpression;
    int visibilityLevel = 1;
    std::function<bool(const vyn::Property&)> propertyFilter;

signals:
    // After a filter was applied (the rows it hides are gone, those it shows are there).
    void filterChanged();

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    void startSearch(QRegularExpression expression, int level);
    void continueSearch();
    void apply(QRegularExpression expression, int level, std::unique_ptr<FeatureSearch> done);
    bool matches(PropertyTreeNode& node) const;
    // The predicate's answer, asked again only where it may have changed.
    bool accepted(PropertyTreeNode& node) const;
    void judgeRows(const QModelIndex& sourceParent, int first, int last) const;

    std::unique_ptr<FeatureSearch> search;        // applied
    std::unique_ptr<FeatureSearch> pendingSearch; // being built
    QTimer searchSlices;
    uint64_t propertyGeneration = 1;
    QMetaObject::Connection namesConnection;
    QMetaObject::Connection rowsConnection;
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

// The size of a row's one line of text in the view's font, the same for every row of a kind (a category, a
// feature): a view asks for it for each row it lays out or scrolls past, which would be a text layout each.
class OneLineHint {
public:
    // The hint of the kind; measure() gives it where it is not known for the font yet.
    template <typename Measure> QSize of(const QFont& font, int kind, Measure&& measure) const
    {
        if (!(font == font_)) {
            font_ = font;
            sizes_.clear();
        }
        auto known = sizes_.find(kind);
        if (known == sizes_.end())
            known = sizes_.emplace(kind, measure()).first;
        return known->second;
    }

private:
    mutable QFont font_;
    mutable std::map<int, QSize> sizes_;
};

// What the value column of a feature's row says until the row's control comes.
inline const QString kReadingText = QStringLiteral("reading\u2026");

// Creates the live control of a row's feature in column 1; until it is there the column says that the feature's
// values are being read, greyed.
class PropertyTreeItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    PropertyTreeItemDelegate(FilterPropertiesProxy* proxy, vyn::Grabber* grabber, StreamRestartHandler restartHandler,
                             FocusHandler focus);

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // A row whose control is made only when it comes into view is laid out as tall as the last control of its
    // kind, so that rows keep their height when their controls arrive.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    FilterPropertiesProxy* proxyModel;
    vyn::Grabber* grabber;
    StreamRestartHandler streamRestartHandler;
    FocusHandler focusHandler;

private:
    mutable std::map<int32_t, int> controlHeights; // by property type code
    OneLineHint empty;                             // the column holds no text
};

// Paints category rows of column 0 as a band with the category's name.
class TestItemDelegateForPaint : public QStyledItemDelegate {
    Q_OBJECT
public:
    TestItemDelegateForPaint(FilterPropertiesProxy* proxy, QWidget* treeWidget);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    FilterPropertiesProxy* proxyModel;
    QWidget* treeWidget;

private:
    OneLineHint names;
};

} // namespace vyn::ui
