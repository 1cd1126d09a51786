#pragma once
#include "vyn_ui/PropControlValues.h"

#include "vyn/PropCategory.h"
#include "vyn/Property.h"

#include <QAbstractItemModel>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace vyn::ui {

struct FeatureNameList;

// Whether the first values of a row's control were asked for, and how soon.
enum class ValuesAsked : uint8_t { No, Later, InView };

// One row of the property tree. A category's children are read from the library when first asked for: when its
// row is expanded (fetchMore), or when someone counts them.
struct alignas(64) PropertyTreeNode {
    PropertyTreeNode(PropertyTreeNode* parent, vyn::Property prop, int32_t type, int32_t row, QString name,
                     QString displayName);
    ~PropertyTreeNode();
    PropertyTreeNode(const PropertyTreeNode&) = delete;
    PropertyTreeNode& operator=(const PropertyTreeNode&) = delete;

    void populate();
    // Reads the category's features as child nodes, without keeping them; any thread. stopped() is asked between
    // features: an interrupted read gives what it read.
    std::vector<std::unique_ptr<PropertyTreeNode>> readChildren(const std::function<bool()>& stopped = {});
    PropertyTreeNode* child(int r);
    int childCount();
    // The rows a category would have (registers among them), without reading its features.
    int featureCount();
    bool isCategory() const { return type == 7; }
    QString getDisplayName() const { return displayName; }
    QString getName() const { return name; }
    int getRow() const { return row; }
    // Registers the change notification once; callback runs on a library thread at every change of the feature.
    void register_notification_once(const std::function<void(PropertyTreeNode*)>& callback);

    // What the filter and the views ask of every row at every key of a search comes first, in one cache line (the
    // node is aligned to one): a category may hold a hundred thousand rows, each node a cache miss of its own.
    PropertyTreeNode* parent;
    int32_t type;
    int32_t row;
    int32_t visibility = 0; // read with the node: a description's visibilities do not change
    // The node's entry in the names list the filter's search was last given (GUI thread): looking the name up at
    // every keystroke was much of a search's cost in a large category.
    int namesEntry = -1;
    const FeatureNameList* namesListed = nullptr;
    // The filter's predicate's last answer for the node, and the filter's count of predicates it was given for
    // (GUI thread).
    uint64_t propertyGeneration = 0;
    bool propertyAccepted = true;
    bool populated = false; // the children were read (a category may have none)
    bool reading = false;   // the children are being read off the GUI thread
    // Not read and hidden by the filter: its look below (recursive filtering) finds no rows rather than reading
    // them. Set by the filter (GUI thread).
    bool hiddenUnread = false;
    bool availabilityAsked = false; // GUI thread: the model's worker registers the notification and reads it
    // Read from the camera on the model's reader thread, which alone writes it, and read by the GUI thread. A
    // feature counts as available until it was read.
    std::atomic<bool> available{true};

    vyn::Property prop;
    QString name;
    QString displayName;
    std::vector<std::unique_ptr<PropertyTreeNode>> children;
    vyn::NotificationToken notificationToken = nullptr;
    std::atomic<bool> availabilityRead{false}; // set by the worker once it read the availability
    // Changes the feature reported since its notification was registered (library thread, while the model lives).
    std::atomic<uint32_t> changes{0};
    // What the row's next control shows first, read by the model's worker, and the changes reported before that
    // read (GUI thread). The control made from them takes them: one made later reads the feature as it is then.
    std::shared_ptr<const ControlValues> controlValues;
    uint32_t controlValuesChanges = 0;
    ValuesAsked controlValuesAsked = ValuesAsked::No; // GUI thread: the worker reads them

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
    // A feature's row never has children: a view laying out a category of many features need not ask.
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    PropertyTreeNode* nodeFromIndex(const QModelIndex& index) const;
    PropertyTreeNode* topNode() const { return top; }
    QModelIndex topIndex() const { return createIndex(0, 0, top); }
    // Every feature's names below the top category, once read off the GUI thread (null until then).
    std::shared_ptr<const FeatureNameList> featureNames() const { return names; }
    // Whether everything read off the GUI thread so far (availabilities, categories, the names) has reached the
    // views.
    bool settled() const;
    // How many rows the categories read so far hold, those being read included.
    size_t rowsRead() const { return rowsLoaded + rowsComing; }
    // Has the worker read what the row's control shows first (its controlValues), once at a time; then
    // controlValuesRead. A row in view is read before every row that is not, with its availability where that
    // was not read yet.
    void askControlValues(PropertyTreeNode* node, bool inView = false);
    // What the row's control reads its refreshes with: the worker reads, the control shows.
    ValuesReader valuesReader(PropertyTreeNode* node);

signals:
    void featureNamesRead();
    // Availabilities of rows were read (changed or not), on the GUI thread.
    void availabilitiesRead();
    // The first values of controls that were asked for were read, on the GUI thread.
    void controlValuesRead();

private:
    class Worker;
    struct Gate;

    // dataChanged for the nodes' rows, on the GUI thread after the caller returns; any thread.
    void postRowsChanged(std::vector<PropertyTreeNode*> nodes);
    void emitRowsChanged(std::vector<PropertyTreeNode*> nodes);
    // Runs work on the GUI thread unless the model is gone by then; any thread.
    void post(std::function<void()> work);
    // The node's children, read now if they were not (then the filter decides on the category again), or asked
    // for off the GUI thread for a category of many features.
    PropertyTreeNode* populated(PropertyTreeNode* node) const;
    void insertRead(PropertyTreeNode* node, std::vector<std::unique_ptr<PropertyTreeNode>> read);
    // Until their rows are asked for and read, the features just read count as available as the names list
    // found them.
    void seedAvailability(std::vector<std::unique_ptr<PropertyTreeNode>>& read) const;
    // Announces the read rows from next on, some at a time.
    void insertRows(PropertyTreeNode* node, std::shared_ptr<std::vector<std::unique_ptr<PropertyTreeNode>>> read,
                    size_t next);
    void registerRow(PropertyTreeNode* node) const;

    // Declared before the nodes, so that it outlives every notification they may still raise.
    // Keeps queued availability changes from reaching a model that is gone.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    std::atomic<int> posted{0};
    std::shared_ptr<const FeatureNameList> names;
    mutable size_t rowsLoaded = 0, rowsComing = 0;
    // Reads what a GigE Vision camera answers over the network, or what takes long, off the GUI thread: the
    // availability of the rows the views asked for, categories of many features, every feature's names. Stopped
    // before the nodes go, destroyed after them.
    std::shared_ptr<Gate> gate;
    std::unique_ptr<Worker> worker;
    mutable PropertyTreeNode rootNode;
    PropertyTreeNode* top = nullptr;
};

} // namespace vyn::ui
