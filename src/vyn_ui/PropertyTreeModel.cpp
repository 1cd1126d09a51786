#include "vyn_ui/PropertyTreeModel.h"
#include "vyn/ThreadHandOff.h"
#include "vyn_ui/FeatureNameList.h"
#include "vyn_ui/PropControlBase.h"
#include "vyn_ui/PropControlFactory.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace vyn::ui {

namespace {

QString text(const std::string& s)
{
    return QString::fromUtf8(s);
}

} // namespace

PropertyTreeNode::PropertyTreeNode(PropertyTreeNode* parentNode, vyn::Property property, int32_t typeCode,
                                   int32_t rowNumber, QString featureName, QString featureDisplayName)
    : parent(parentNode), type(typeCode), row(rowNumber), prop(std::move(property)), name(std::move(featureName)),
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
    if (populated || reading || hiddenUnread)
        return;
    populated = true;
    children = readChildren();
}

std::vector<std::unique_ptr<PropertyTreeNode>> PropertyTreeNode::readChildren(const std::function<bool()>& stopped)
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
            if (stopped && stopped())
                break;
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
            read.back()->visibility = static_cast<int32_t>(feature.visibility(vyn::Error::ignoreError()));
        }
    });
    return read;
}

PropertyTreeNode* PropertyTreeNode::child(int r)
{
    populate();
    const int count = static_cast<int>(children.size());
    if (r < 0 || r >= count)
        return nullptr;
    // The filter and the views go through a category's rows in order, a hundred thousand of them at each key of
    // a search, and each node is a cache miss of its own: the node some rows ahead is fetched meanwhile.
    constexpr int kAhead = 16;
    if (r + kAhead < count)
        __builtin_prefetch(children[static_cast<size_t>(r + kAhead)].get());
    return children[static_cast<size_t>(r)].get();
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
    notificationToken =
        prop.eventAddNotification([this, callback](vyn::Property&) { callback(this); }, vyn::Error::ignoreError());
}

namespace {
// A category of more features is read off the GUI thread: reading each costs a few calls into the library.
constexpr size_t kReadInBackground = 2000;
// Rows of such a category that reach the views at once, and nodes of a model that go at once when it goes: the
// views and the filter look at each, and each ends its registration with the library.
constexpr size_t kRowsAtOnce = 10000;

// The nodes of a model that is gone, ended a slice at a time from the event loop.
void endInSlices(std::shared_ptr<std::vector<std::unique_ptr<PropertyTreeNode>>> nodes)
{
    for (size_t ended = 0; !nodes->empty() && ended < kRowsAtOnce; ++ended)
        nodes->pop_back();
    if (!nodes->empty() && QCoreApplication::instance())
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [nodes] { endInSlices(nodes); }, Qt::QueuedConnection);
}
} // namespace

// What a node's change notification reaches on a library thread: the worker while the model lives.
struct PropertyTreeModel::Gate {
    std::mutex mutex;
    Worker* worker = nullptr;
};

// One thread for the model's reads, in this order: categories asked for, the reads of controls' refreshes (a
// control the user looks at, after a write the camera refused among them), the rows in view waiting for their
// controls (notification, availability and first values in one go), the rows the views asked for (their
// notification registered and their availability read), the first values of other controls, availabilities after
// a change (each in the order they were asked for, handed on in batches), every feature's names once.
class PropertyTreeModel::Worker {
public:
    Worker(PropertyTreeModel* model, vyn::PropCategory category, std::shared_ptr<Gate> gate)
        : model_(model), category_(std::move(category)), gate_(std::move(gate)), thread_([this] { run(); })
    {
    }
    ~Worker() { stop(); }

    // Any thread; nothing once stopped.
    void askRow(PropertyTreeNode* node) { add(rows_, node); }
    void askAvailability(PropertyTreeNode* node) { add(availability_, node); }
    void askValues(PropertyTreeNode* node) { add(values_, node); }
    // A row asked for later and now in view is read once, now.
    void askShown(PropertyTreeNode* node)
    {
        {
            std::lock_guard lock(mutex_);
            if (const auto later = std::find(values_.begin(), values_.end(), node); later != values_.end())
                values_.erase(later);
        }
        add(shown_, node);
    }
    void readCategory(PropertyTreeNode* node) { add(categories_, node); }
    void askRefresh(PropertyTreeNode* node, std::function<void(const ControlValues&)> show)
    {
        bool first = false;
        {
            std::lock_guard lock(mutex_);
            if (quit_)
                return;
            first = refreshes_.empty();
            refreshes_.push_back({node, std::move(show)});
        }
        if (first)
            cv_.notify_one();
    }
    // Waits for a read in progress; the nodes may go afterwards.
    void stop()
    {
        {
            std::lock_guard lock(mutex_);
            quit_ = true;
            rows_.clear();
            shown_.clear();
            values_.clear();
            refreshes_.clear();
            availability_.clear();
            categories_.clear();
        }
        cv_.notify_all();
        if (thread_.joinable())
            thread_.join();
    }
    bool idle() const
    {
        std::lock_guard lock(mutex_);
        return rows_.empty() && shown_.empty() && values_.empty() && refreshes_.empty() && availability_.empty() &&
               categories_.empty() &&
               !namesWanted_ && !busy_;
    }

private:
    void add(std::deque<PropertyTreeNode*>& queue, PropertyTreeNode* node)
    {
        bool first = false;
        {
            std::lock_guard lock(mutex_);
            if (quit_)
                return;
            first = queue.empty();
            queue.push_back(node);
        }
        // Only a queue that was empty may find the thread waiting: a view laying out a hundred thousand rows asks
        // for each, and a wake-up each would be a call into the kernel each.
        if (first)
            cv_.notify_one();
    }

    // A row the views asked for: its notification, then what the filter needs of it.
    bool takeRow(PropertyTreeNode* node)
    {
        node->register_notification_once([gate = gate_](PropertyTreeNode* n) {
            std::lock_guard lock(gate->mutex);
            if (gate->worker) {
                ++n->changes;
                gate->worker->askAvailability(n);
            }
        });
        if (!node->notificationToken)
            // A failed registration is tried again the next time a view asks for the row.
            model_->post([node] { node->availabilityAsked = false; });
        return !node->isCategory() && readAvailability(node);
    }

    struct Refresh {
        PropertyTreeNode* node;
        std::function<void(const ControlValues&)> show;
    };
    struct Refreshed {
        std::function<void(const ControlValues&)> show;
        ControlValues values;
    };

    struct ValuesRead {
        PropertyTreeNode* node;
        std::shared_ptr<const ControlValues> values; // none for a feature read unavailable
        uint32_t changes;
    };

    static ValuesRead readValues(PropertyTreeNode* node)
    {
        // A change reported from here on makes the values older than the feature.
        const uint32_t changes = node->changes.load();
        if (!node->available.load())
            return {node, nullptr, changes};
        return {node, std::make_shared<const ControlValues>(readControlValues(node->prop)), changes};
    }

    static bool readAvailability(PropertyTreeNode* node)
    {
        const bool now = node->prop.isAvailable(vyn::Error::ignoreError());
        const bool changed = node->available.exchange(now) != now;
        node->availabilityRead = true;
        return changed;
    }

    void run()
    {
        // Between the features of a long read (a category of many features, every feature's names), the refreshes
        // and the rows in view are read first; between those of the names, every cell asked for.
        const std::function<bool()> servingUrgent = [this] {
            std::unique_lock lock(mutex_);
            while (!quit_ && urgentWanted())
                serveCells(lock, true);
            return quit_;
        };
        const std::function<bool()> servingCells = [this] {
            std::unique_lock lock(mutex_);
            while (!quit_ && (urgentWanted() || (cellsWanted() && categories_.empty())))
                serveCells(lock, false);
            return quit_;
        };
        std::unique_lock lock(mutex_);
        for (;;) {
            cv_.wait(lock, [this] {
                return quit_ || !categories_.empty() || cellsWanted() || namesWanted_;
            });
            if (quit_)
                return;
            busy_ = true;
            if (!categories_.empty()) {
                PropertyTreeNode* node = categories_.front();
                categories_.pop_front();
                lock.unlock();
                auto read = std::make_shared<std::vector<std::unique_ptr<PropertyTreeNode>>>(
                    node->readChildren(servingUrgent));
                model_->post([m = model_, node, read] { m->insertRead(node, std::move(*read)); });
                lock.lock();
            } else if (cellsWanted()) {
                serveCells(lock, false);
            } else {
                namesWanted_ = false;
                lock.unlock();
                if (auto list = FeatureNameList::read(category_, servingCells))
                    model_->post([m = model_, list] {
                        m->names = list;
                        emit m->featureNamesRead();
                    });
                lock.lock();
            }
            busy_ = false;
        }
    }

    // Reads one batch of the cells asked for, only refreshes and rows in view when urgentOnly, and hands it on
    // (mutex_ held on entry and on return).
    void serveCells(std::unique_lock<std::mutex>& lock, bool urgentOnly)
    {
        std::vector<PropertyTreeNode*> changed;
        std::vector<ValuesRead> values;
        std::vector<Refreshed> refreshed;
        bool availabilities = false;
        // A batch reaches the views at least every 50 ms while more are read.
        const auto handOn = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
        while (!quit_ && (urgentOnly ? urgentWanted() : cellsWanted() && categories_.empty()) &&
               std::chrono::steady_clock::now() < handOn) {
            if (!refreshes_.empty()) {
                Refresh refresh = std::move(refreshes_.front());
                refreshes_.pop_front();
                lock.unlock();
                refreshed.push_back({std::move(refresh.show), readControlValues(refresh.node->prop)});
                lock.lock();
                continue;
            }
            if (!shown_.empty()) {
                PropertyTreeNode* node = shown_.front();
                shown_.pop_front();
                lock.unlock();
                if (!node->availabilityRead) {
                    availabilities = true;
                    if (takeRow(node))
                        changed.push_back(node);
                }
                values.push_back(readValues(node));
                lock.lock();
                continue;
            }
            std::deque<PropertyTreeNode*>& queue = !rows_.empty()     ? rows_
                                                   : !values_.empty() ? values_
                                                                      : availability_;
            PropertyTreeNode* node = queue.front();
            queue.pop_front();
            lock.unlock();
            if (&queue == &values_) {
                values.push_back(readValues(node));
            } else if (&queue == &rows_ && node->availabilityRead && node->notificationToken) {
                // Taken already as a row in view.
            } else {
                availabilities = true;
                if (&queue == &rows_ ? takeRow(node) : readAvailability(node))
                    changed.push_back(node);
            }
            lock.lock();
        }
        lock.unlock();
        if (!changed.empty())
            model_->postRowsChanged(std::move(changed));
        if (availabilities)
            model_->post([m = model_] { emit m->availabilitiesRead(); });
        if (!values.empty())
            model_->post([m = model_, values = std::move(values)] {
                for (const ValuesRead& read : values) {
                    read.node->controlValues = read.values;
                    read.node->controlValuesChanges = read.changes;
                    read.node->controlValuesAsked = ValuesAsked::No;
                }
                emit m->controlValuesRead();
            });
        if (!refreshed.empty())
            model_->post([refreshed = std::move(refreshed)] {
                for (const Refreshed& read : refreshed)
                    read.show(read.values);
            });
        lock.lock();
    }

    // Whether a refresh or a row in view waits to be read (mutex_ held).
    bool urgentWanted() const { return !refreshes_.empty() || !shown_.empty(); }

    // Whether a row, values, a refresh or an availability waits to be read (mutex_ held).
    bool cellsWanted() const
    {
        return !rows_.empty() || !shown_.empty() || !values_.empty() || !refreshes_.empty() || !availability_.empty();
    }

    PropertyTreeModel* model_;
    const vyn::PropCategory category_;
    const std::shared_ptr<Gate> gate_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<PropertyTreeNode*> rows_, shown_, values_, availability_, categories_;
    std::deque<Refresh> refreshes_;
    bool namesWanted_ = true;
    bool quit_ = false;
    bool busy_ = false;
    std::thread thread_;
};

PropertyTreeModel::PropertyTreeModel(vyn::PropCategory category)
    : gate(std::make_shared<Gate>()), worker(std::make_unique<Worker>(this, category, gate)),
      rootNode(nullptr, category, 7, 0, QString(), QString())
{
    gate->worker = worker.get();
    auto& ignore = vyn::Error::ignoreError();
    auto topNodePtr = std::make_unique<PropertyTreeNode>(&rootNode, category, 7, 0, text(category.name(ignore)),
                                                         text(category.displayName(ignore)));
    top = topNodePtr.get();
    rootNode.children.push_back(std::move(topNodePtr));
    rootNode.populated = true;
}

PropertyTreeModel::~PropertyTreeModel()
{
    worker->stop();
    {
        // From here on a notification in flight reaches nothing of the model.
        std::lock_guard lock(gate->mutex);
        gate->worker = nullptr;
    }
    *alive = false;
    top = nullptr;
    if (rowsLoaded <= kRowsAtOnce) {
        rootNode.children.clear();
        return;
    }
    // Every node ends its registration with the library and its reference: for a camera of many features the
    // window takes its time for that between other work.
    auto nodes = std::make_shared<std::vector<std::unique_ptr<PropertyTreeNode>>>();
    nodes->reserve(rowsLoaded + 1);
    for (size_t i = 0; i < rootNode.children.size(); ++i)
        nodes->push_back(std::move(rootNode.children[i]));
    rootNode.children.clear();
    // Children first (the vector ends from its back), so that no node goes with a subtree in one piece.
    for (size_t i = 0; i < nodes->size(); ++i)
        for (auto& child : (*nodes)[i]->children)
            nodes->push_back(std::move(child));
    endInSlices(std::move(nodes));
}

bool PropertyTreeModel::settled() const
{
    return worker->idle() && posted.load() == 0;
}

PropertyTreeNode* PropertyTreeModel::nodeFromIndex(const QModelIndex& index) const
{
    if (index.isValid() && index.model() == this)
        return static_cast<PropertyTreeNode*>(index.internalPointer());
    return &rootNode;
}

PropertyTreeNode* PropertyTreeModel::populated(PropertyTreeNode* node) const
{
    if (node->populated || node->reading || node->hiddenUnread || node == &rootNode || !node->isCategory())
        return node;
    if (const size_t count = static_cast<size_t>(node->featureCount()); count > kReadInBackground) {
        // Its rows arrive as inserted rows.
        node->reading = true;
        rowsComing += count;
        worker->readCategory(node);
        return node;
    }
    node->populate();
    seedAvailability(node->children);
    rowsLoaded += node->children.size();
    // Shown before anyone knew what it holds, the category is looked at again by the filter, once the view is
    // done with whatever made it read.
    const_cast<PropertyTreeModel*>(this)->postRowsChanged({node});
    return node;
}

void PropertyTreeModel::seedAvailability(std::vector<std::unique_ptr<PropertyTreeNode>>& read) const
{
    if (!names || names->unavailable.isEmpty())
        return;
    for (auto& child : read)
        if (!child->isCategory() && names->unavailable.contains(child->name))
            child->available = false;
}

void PropertyTreeModel::insertRead(PropertyTreeNode* node, std::vector<std::unique_ptr<PropertyTreeNode>> read)
{
    seedAvailability(read);
    rowsComing -= std::min(rowsComing, static_cast<size_t>(node->featureCount()));
    rowsLoaded += read.size();
    insertRows(node, std::make_shared<std::vector<std::unique_ptr<PropertyTreeNode>>>(std::move(read)), 0);
}

void PropertyTreeModel::insertRows(PropertyTreeNode* node,
                                   std::shared_ptr<std::vector<std::unique_ptr<PropertyTreeNode>>> read, size_t next)
{
    // Still being read while the rows are announced: whoever counts them meanwhile does not read them again, and
    // the filter keeps the category until its rows can speak for it.
    const size_t last = std::min(read->size(), next + kRowsAtOnce);
    if (next < last) {
        beginInsertRows(createIndex(node->row, 0, node), static_cast<int>(next), static_cast<int>(last) - 1);
        for (size_t i = next; i < last; ++i)
            node->children.push_back(std::move((*read)[i]));
        endInsertRows();
    }
    if (last < read->size()) {
        // The rest after whatever else waits for the window.
        post([this, node, read, last] { insertRows(node, read, last); });
        return;
    }
    node->populated = true;
    node->reading = false;
    // The category was shown before anyone knew what it holds: the filter looks at it again, once the view is
    // done with whatever made it read.
    postRowsChanged({node});
}

void PropertyTreeModel::askControlValues(PropertyTreeNode* node, bool inView)
{
    const ValuesAsked asked = inView ? ValuesAsked::InView : ValuesAsked::Later;
    if (node->controlValuesAsked >= asked)
        return;
    // A row asked for later and now in view is read ahead of the others, in place of the later read.
    node->controlValuesAsked = asked;
    if (inView)
        worker->askShown(node);
    else
        worker->askValues(node);
}

ValuesReader PropertyTreeModel::valuesReader(PropertyTreeNode* node)
{
    // A control may outlive its model by a turn of the event loop: the view deletes its editors later.
    return [model = QPointer<PropertyTreeModel>(this), node](std::function<void(const ControlValues&)> show) {
        if (model)
            model->worker->askRefresh(node, std::move(show));
    };
}

void PropertyTreeModel::registerRow(PropertyTreeNode* node) const
{
    // The registration with the library too is left to the worker: a view asks for the index of every row it
    // lays out.
    if (!node->availabilityAsked) {
        node->availabilityAsked = true;
        worker->askRow(node);
    }
}

QModelIndex PropertyTreeModel::index(int row, int column, const QModelIndex& parentIndex) const
{
    // What hasIndex asks, without its rowCount: that fills the category too, and a view laying out a category of a
    // hundred thousand rows asks for each.
    if (row < 0 || column < 0 || column >= columnCount(parentIndex) || parentIndex.column() > 0)
        return {};
    PropertyTreeNode* node = populated(nodeFromIndex(parentIndex))->child(row);
    if (!node)
        return {};
    registerRow(node);
    return createIndex(row, column, node);
}

// Any thread: the work is handed to the GUI thread, where the model may already be gone.
void PropertyTreeModel::post(std::function<void()> work)
{
    std::weak_ptr<bool> weak = alive;
    ++posted;
    QMetaObject::invokeMethod(this, vyn::handedOver([this, work = std::move(work), weak] {
                                  auto a = weak.lock();
                                  if (!a || !*a)
                                      return;
                                  --posted;
                                  work();
                              }),
                              Qt::QueuedConnection);
}

void PropertyTreeModel::postRowsChanged(std::vector<PropertyTreeNode*> nodes)
{
    post([this, nodes = std::move(nodes)]() mutable { emitRowsChanged(std::move(nodes)); });
}

void PropertyTreeModel::emitRowsChanged(std::vector<PropertyTreeNode*> nodes)
{
    // One signal for each run of neighbouring rows: a filter looks at a run in one go.
    std::sort(nodes.begin(), nodes.end(), [](const PropertyTreeNode* a, const PropertyTreeNode* b) {
        return a->parent != b->parent ? std::less<>()(a->parent, b->parent) : a->row < b->row;
    });
    for (size_t first = 0; first < nodes.size();) {
        size_t last = first;
        while (last + 1 < nodes.size() && nodes[last + 1]->parent == nodes[first]->parent &&
               nodes[last + 1]->row <= nodes[last]->row + 1)
            ++last;
        emit dataChanged(createIndex(nodes[first]->row, 0, nodes[first]), createIndex(nodes[last]->row, 0, nodes[last]),
                         {});
        first = last + 1;
    }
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
    return populated(nodeFromIndex(parentIndex))->childCount();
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

Qt::ItemFlags PropertyTreeModel::flags(const QModelIndex& index) const
{
    const Qt::ItemFlags flags = QAbstractItemModel::flags(index);
    return index.isValid() && !nodeFromIndex(index)->isCategory() ? flags | Qt::ItemNeverHasChildren : flags;
}

bool PropertyTreeModel::canFetchMore(const QModelIndex& parentIndex) const
{
    const PropertyTreeNode* node = nodeFromIndex(parentIndex);
    return parentIndex.column() <= 0 && node->isCategory() && !node->populated && !node->reading;
}

void PropertyTreeModel::fetchMore(const QModelIndex& parentIndex)
{
    if (!canFetchMore(parentIndex))
        return;
    PropertyTreeNode* node = nodeFromIndex(parentIndex);
    if (static_cast<size_t>(node->featureCount()) > kReadInBackground) {
        populated(node);
        return;
    }
    node->reading = true;
    rowsComing += static_cast<size_t>(node->featureCount());
    insertRead(node, node->readChildren());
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
