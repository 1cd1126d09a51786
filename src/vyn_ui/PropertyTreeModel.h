#pragma once
#include "vyn/PropCategory.h"
#include "vyn/Property.h"

#include <QAbstractItemModel>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace vyn::ui {

// One row of the property tree. A category's children are read from the library when first asked for: when its
// row is expanded (fetchMore), or when someone counts them.
struct PropertyTreeNode {
    PropertyTreeNode(PropertyTreeNode* parent, vyn::Property prop, int32_t type, int32_t row, QString name,
                     QString displayName);
    ~PropertyTreeNode();
    PropertyTreeNode(const PropertyTreeNode&) = delete;
    PropertyTreeNode& operator=(const PropertyTreeNode&) = delete;

    void populate();
    // Reads the category's features as child nodes, without keeping them.
    std::vector<std::unique_ptr<PropertyTreeNode>> readChildren();
    PropertyTreeNode* child(int r);
    int childCount();
    // The rows a category would have (registers among them), without reading its features.
    int featureCount();
    bool isCategory() const { return type == 7; }
    QString getDisplayName() const { return displayName; }
    QString getName() const { return name; }
    int getRow() const { return row; }
    // Registers the availability notification once; callback runs on a library thread.
    void register_notification_once(const std::function<void(PropertyTreeNode*)>& callback);

    PropertyTreeNode* parent;
    vyn::Property prop;
    int32_t type;
    int32_t row;
    QString name;
    QString displayName;
    std::vector<std::unique_ptr<PropertyTreeNode>> children;
    bool populated = false; // the children were read (a category may have none)
    vyn::NotificationToken notificationToken = nullptr;
    // Written by a library thread and read by the GUI thread.
    std::atomic<bool> available{false};

private:
    bool isAncestorCategory(const QString& categoryName) const;
};

// A category of a device's feature tree as an item model: column 0 the display name, column 1 the place of the
// feature's control. Availability changes reach the views as dataChanged on the GUI thread.
class PropertyTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    explicit PropertyTreeModel(vyn::PropCategory category);
    ~PropertyTreeModel() override;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    // A category not yet read has children as far as a view can tell; expanding it reads them.
    bool hasChildren(const QModelIndex& parent = {}) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    PropertyTreeNode* nodeFromIndex(const QModelIndex& index) const;
    PropertyTreeNode* topNode() const { return top; }
    QModelIndex topIndex() const { return createIndex(0, 0, top); }

private:
    // dataChanged for the node's row, on the GUI thread after the caller returns; any thread.
    void postRowChanged(PropertyTreeNode* node);

    // Declared before the nodes, so that it outlives every notification they may still raise.
    // Keeps queued availability changes from reaching a model that is gone.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    mutable PropertyTreeNode rootNode;
    PropertyTreeNode* top = nullptr;
};

} // namespace vyn::ui
