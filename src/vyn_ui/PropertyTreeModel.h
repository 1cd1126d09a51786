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

// One row of the property tree. Children are read from the library when first asked for.
struct PropertyTreeNode {
    PropertyTreeNode(PropertyTreeNode* parent, vyn::Property prop, int32_t type, int32_t row, QString name,
                     QString displayName);
    ~PropertyTreeNode();
    PropertyTreeNode(const PropertyTreeNode&) = delete;
    PropertyTreeNode& operator=(const PropertyTreeNode&) = delete;

    void populate();
    PropertyTreeNode* child(int r);
    int childCount();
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
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    PropertyTreeNode* nodeFromIndex(const QModelIndex& index) const;
    PropertyTreeNode* topNode() const { return top; }
    QModelIndex topIndex() const { return createIndex(0, 0, top); }

private:
    void onAvailabilityChanged(PropertyTreeNode* node);

    // Declared before the nodes, so that it outlives every notification they may still raise.
    // Keeps queued availability changes from reaching a model that is gone.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    mutable PropertyTreeNode rootNode;
    PropertyTreeNode* top = nullptr;
};

} // namespace vyn::ui
