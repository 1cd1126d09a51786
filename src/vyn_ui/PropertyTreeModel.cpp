#include "vyn_ui/PropertyTreeModel.h"
#include "vyn/ThreadHandOff.h"
#include "vyn_ui/PropControlBase.h"

#include <QMetaObject>
#include <QPointer>

namespace vyn::ui {

namespace {

QString text(const std::string& s)
{
    return QString::fromUtf8(s);
}

} // namespace

PropertyTreeNode::PropertyTreeNode(PropertyTreeNode* parentNode, vyn::Property property, int32_t typeCode,
                                   int32_t rowNumber, QString featureName, QString featureDisplayName)
    : parent(parentNode), prop(std::move(property)), type(typeCode), row(rowNumber), name(std::move(featureName)),
      displayName(std::move(featureDisplayName))
{
}

PropertyTreeNode::~PropertyTreeNode()
{
    if (notificationToken)
        prop.eventRemoveNotification(notificationToken, vyn::Error::ignoreError());
    children.clear();
}

bool PropertyTreeNode::isAncestorCategory(const QString& categoryName) const
{
    for (const PropertyTreeNode* n = this; n; n = n->parent)
        if (n->isCategory() && n->name == categoryName)
            return true;
    return false;
}

void PropertyTreeNode::populate()
{
    if (populated)
        return;
    populated = true;
    children = readChildren();
}

std::vector<std::unique_ptr<PropertyTreeNode>> PropertyTreeNode::readChildren()
{
    std::vector<std::unique_ptr<PropertyTreeNode>> read;
    if (static_cast<int>(prop.type(vyn::Error::ignoreError())) != 7)
        return read;
    // A broken camera description can list a category inside itself: that branch is left out, or the tree would
    // never end.
    guarded("PropertyTreeNode::populate()", [&] {
        auto& strict = vyn::Error::followLibraryBehavior();
        const auto features = prop.castToCategory(strict).features(strict);
        int32_t r = 0;
        for (const auto& feature : features) {
            QString featureName, featureDisplayName;
            if (!guarded("PropertyTreeNode::populate()", [&] {
                    featureName = text(feature.name(strict));
                    featureDisplayName = text(feature.displayName(strict));
                }))
                continue;
            const int code = static_cast<int>(feature.type(vyn::Error::ignoreError()));
            if (code < 1 || code > 7)
                continue;
            if (code == 7 && isAncestorCategory(featureName))
                continue;
            read.push_back(
                std::make_unique<PropertyTreeNode>(this, feature, code, r++, featureName, featureDisplayName));
        }
    });
    return read;
}

PropertyTreeNode* PropertyTreeNode::child(int r)
{
    populate();
    return r >= 0 && r < static_cast<int>(children.size()) ? children[r].get() : nullptr;
}

int PropertyTreeNode::childCount()
{
    populate();
    return static_cast<int>(children.size());
}

int PropertyTreeNode::featureCount()
{
    if (populated || !isCategory())
        return static_cast<int>(children.size());
    auto& ignore = vyn::Error::ignoreError();
    return static_cast<int>(prop.castToCategory(ignore).featureCount(ignore));
}

void PropertyTreeNode::register_notification_once(const std::function<void(PropertyTreeNode*)>& callback)
{
    if (notificationToken)
        return;
    available = prop.isAvailable(vyn::Error::ignoreError());
    notificationToken = prop.eventAddNotification(
        [this, callback](vyn::Property&) {
            const bool now = prop.isAvailable(vyn::Error::ignoreError());
            if (now == available.load())
                return;
            available = now;
            callback(this);
        },
        vyn::Error::ignoreError());
}

PropertyTreeModel::PropertyTreeModel(vyn::PropCategory category)
    : rootNode(nullptr, category, 7, 0, QString(), QString())
{
    auto& ignore = vyn::Error::ignoreError();
    auto topNodePtr = std::make_unique<PropertyTreeNode>(&rootNode, category, 7, 0, text(category.name(ignore)),
                                                         text(category.displayName(ignore)));
    top = topNodePtr.get();
    rootNode.children.push_back(std::move(topNodePtr));
    rootNode.populated = true;
}

PropertyTreeModel::~PropertyTreeModel()
{
    // Ending the nodes' registrations waits for a notification in flight, which still reaches a whole model.
    rootNode.children.clear();
    top = nullptr;
    *alive = false;
}

PropertyTreeNode* PropertyTreeModel::nodeFromIndex(const QModelIndex& index) const
{
    if (index.isValid() && index.model() == this)
        return static_cast<PropertyTreeNode*>(index.internalPointer());
    return &rootNode;
}

QModelIndex PropertyTreeModel::index(int row, int column, const QModelIndex& parentIndex) const
{
    if (!hasIndex(row, column, parentIndex))
        return {};
    PropertyTreeNode* node = nodeFromIndex(parentIndex)->child(row);
    if (!node)
        return {};
    auto* self = const_cast<PropertyTreeModel*>(this);
    node->register_notification_once([self](PropertyTreeNode* n) { self->postRowChanged(n); });
    return createIndex(row, column, node);
}

// Any thread: the change is handed to the GUI thread, where the model may already be gone.
void PropertyTreeModel::postRowChanged(PropertyTreeNode* node)
{
    std::weak_ptr<bool> weak = alive;
    QMetaObject::invokeMethod(this, vyn::handedOver([this, node, weak] {
                                  auto a = weak.lock();
                                  if (!a || !*a)
                                      return;
                                  const QModelIndex i = createIndex(node->row, 0, node);
                                  emit dataChanged(i, i, {});
                              }),
                              Qt::QueuedConnection);
}

QModelIndex PropertyTreeModel::parent(const QModelIndex& index) const
{
    if (!index.isValid())
        return {};
    PropertyTreeNode* node = nodeFromIndex(index);
    PropertyTreeNode* p = node->parent;
    if (!p || p == &rootNode)
        return {};
    return createIndex(p->row, 0, p);
}

int PropertyTreeModel::rowCount(const QModelIndex& parentIndex) const
{
    if (parentIndex.column() > 0)
        return 0;
    return nodeFromIndex(parentIndex)->childCount();
}

int PropertyTreeModel::columnCount(const QModelIndex&) const
{
    return 2;
}

bool PropertyTreeModel::hasChildren(const QModelIndex& parentIndex) const
{
    if (parentIndex.column() > 0)
        return false;
    const PropertyTreeNode* node = nodeFromIndex(parentIndex);
    return node->isCategory() && (!node->populated || !node->children.empty());
}

bool PropertyTreeModel::canFetchMore(const QModelIndex& parentIndex) const
{
    const PropertyTreeNode* node = nodeFromIndex(parentIndex);
    return parentIndex.column() <= 0 && node->isCategory() && !node->populated;
}

void PropertyTreeModel::fetchMore(const QModelIndex& parentIndex)
{
    if (!canFetchMore(parentIndex))
        return;
    PropertyTreeNode* node = nodeFromIndex(parentIndex);
    // Marked first: a view that counts the rows while they are announced must not read them a second time.
    node->populated = true;
    auto read = node->readChildren();
    if (!read.empty()) {
        beginInsertRows(parentIndex, 0, static_cast<int>(read.size()) - 1);
        node->children = std::move(read);
        endInsertRows();
    }
    // The category was shown before anyone knew what it holds: the filter looks at it again, once the view is
    // done with the expansion that read it.
    postRowChanged(node);
}

QVariant PropertyTreeModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    PropertyTreeNode* node = nodeFromIndex(index);
    switch (role) {
    case Qt::DisplayRole:
        return index.column() == 0 ? QVariant(node->displayName) : QVariant();
    case Qt::ToolTipRole: {
        QString tip = node->displayName;
        guarded("PropertyTreeModel::data()", [&] {
            auto& strict = vyn::Error::followLibraryBehavior();
            const std::string tooltip = node->prop.tooltip(strict);
            if (!tooltip.empty()) {
                tip = text(tooltip);
                return;
            }
            const std::string description = node->prop.description(strict);
            if (!description.empty())
                tip = text(description);
        });
        return tip;
    }
    case Qt::TextAlignmentRole:
        // A category looks like one before its features are read.
        return static_cast<int>(node->isCategory() ? (Qt::AlignLeft | Qt::AlignVCenter)
                                                   : (Qt::AlignRight | Qt::AlignVCenter));
    default:
        return {};
    }
}

} // namespace vyn::ui
