// Device state as JSON text: the writable features in building order, which is their dependency order
// (selectors and formats before sizes, sizes before offsets). Restoring repeats the features that a later
// one unblocked, and skips what the device lacks.
#include "Api.h"
#include "MapHandles.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <unordered_map>

#include "Log.h"

namespace vyncore {

using ordered_json = nlohmann::ordered_json;

namespace {
bool saved(const Property* p)
{
    return p->streamable && p->hasStateValue() && p->isAvailable() && !p->isReadOnly();
}

// The kind tells the class: each kind is made by one class alone.
ordered_json valueOf(const Property* p)
{
    switch (p->type()) {
    case VYN_PROPTYPE_INTEGER:
        return static_cast<const IntegerProperty*>(p)->get();
    case VYN_PROPTYPE_FLOAT:
        return static_cast<const FloatProperty*>(p)->get();
    case VYN_PROPTYPE_BOOLEAN:
        return static_cast<const BooleanProperty*>(p)->get();
    default:
        return p->stateValue();
    }
}

// Writes v unless the feature already holds it.
void restore(Property* p, const nlohmann::json& v)
{
    switch (p->type()) {
    case VYN_PROPTYPE_INTEGER: {
        auto* i = static_cast<IntegerProperty*>(p);
        int64_t x = v.get<int64_t>();
        if (i->get() != x)
            i->set(x);
        break;
    }
    case VYN_PROPTYPE_FLOAT: {
        auto* f = static_cast<FloatProperty*>(p);
        double x = v.get<double>();
        if (f->get() != x)
            f->set(x);
        break;
    }
    case VYN_PROPTYPE_BOOLEAN: {
        auto* b = static_cast<BooleanProperty*>(p);
        bool x = v.get<bool>();
        if (b->get() != x)
            b->set(x);
        break;
    }
    default: {
        std::string x = v.get<std::string>();
        if (p->stateValue() != x)
            p->restoreStateValue(x);
    }
    }
}

// Values under keys, in the order the keys first came; a key given again keeps its place and takes the new value.
// The ordered type's own insertion looks for the key among all before it, and the plain type keeps its keys in a
// tree that a lookup descends comparing names: with a camera of many features the one takes time in the square
// of their number, the other a good part of the restore's.
template <typename Json> class KeyedInOrder {
public:
    void set(const std::string& key, Json value)
    {
        auto [at, fresh] = position_.try_emplace(key, items_.size());
        if (fresh)
            items_.emplace_back(key, std::move(value));
        else
            items_[at->second].second = std::move(value);
    }
    std::vector<std::pair<std::string, Json>>& items() { return items_; }
    void clear()
    {
        items_.clear();
        position_.clear();
    }

private:
    std::vector<std::pair<std::string, Json>> items_;
    std::unordered_map<std::string, size_t> position_;
};
} // namespace

// Runs f with the selector on each of its available entries, as "Name[Entry]", and puts the selector back.
template <typename F> void forEachSelected(Property* p, F&& f)
{
    EnumProperty* sel = p->selector;
    int64_t before = sel->getInt();
    for (EnumEntry* e : sel->entries) {
        if (!e->isAvailable())
            continue;
        sel->setInt(e->value);
        f(p->name() + "[" + e->name() + "]", e);
    }
    sel->setInt(before);
}

// An object whose keys keep their order.
class OrderedObject : public KeyedInOrder<ordered_json> {
public:
    ordered_json take()
    {
        ordered_json object = ordered_json::object();
        auto& items = static_cast<ordered_json::object_t::Container&>(object.get_ref<ordered_json::object_t&>());
        items.reserve(this->items().size());
        for (auto& [key, value] : this->items())
            items.emplace_back(std::move(key), std::move(value));
        clear();
        return object;
    }
};

std::string serializeState(PropertyContext& ctx)
{
    auto lock = ctx.lockOpen();
    // A camera that stops answering refuses the reads after the first that timed out, and its features then read
    // as unavailable: what is left would pass for its whole state, and replace the last one stored.
    const auto requireAnswering = [&ctx] {
        if (ctx.answering && !ctx.answering())
            fail(VYN_ERROR_TIMEOUT, "The camera does not answer: its state cannot be read whole");
    };
    requireAnswering();
    OrderedObject features;
    for (Property* p : ctx.features()) {
        try {
            if (!saved(p))
                continue;
            if (p->selector)
                forEachSelected(p, [&](const std::string& key, EnumEntry*) { features.set(key, valueOf(p)); });
            else
                features.set(p->name(), valueOf(p));
        } catch (const std::exception& e) {
            log().warn("vyncore: feature {} left out of the state: {}", p->name(), e.what());
        }
    }
    requireAnswering();
    ordered_json doc = {{"format", "vyncore-device-state"}, {"version", 1}, {"features", features.take()}};
    return doc.dump(4);
}

void deserializeState(PropertyContext& ctx, const std::string& text)
{
    // The features are restored in the file's order: the parse hands each feature's value over as it reads it,
    // instead of filing it in the document under its key. A key given twice counts once, in its first place, with
    // its last value; of two "features" objects the last counts, as in the document.
    nlohmann::json doc;
    KeyedInOrder<nlohmann::json> stored;
    try {
        std::string topKey;
        std::optional<std::string> key; // the feature whose value comes next
        doc = nlohmann::json::parse(text, [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
            using Event = nlohmann::json::parse_event_t;
            if (depth == 1 && event == Event::key) {
                topKey = parsed.get<std::string>();
                if (topKey == "features")
                    stored.clear();
                return true;
            }
            if (depth != 2 || topKey != "features")
                return true;
            if (event == Event::key) {
                // A value that is no single value (an object, a list) is refused as null is: its feature is named.
                key = parsed.get<std::string>();
                stored.set(*key, nullptr);
                return false; // the document gets neither the key nor its value
            }
            if (event == Event::value && key) {
                stored.set(*key, std::move(parsed));
                key.reset();
            }
            return true;
        });
    } catch (const std::exception& e) {
        fail(VYN_ERROR_INVALID_PARAMETER, std::string("Device state is not valid JSON: ") + e.what());
    }
    if (!doc.is_object() || !doc.contains("features") || !doc["features"].is_object())
        fail(VYN_ERROR_INVALID_PARAMETER, "Device state has no \"features\" object");

    auto lock = ctx.lockOpen();
    std::vector<std::pair<Property*, const nlohmann::json*>> pending;
    std::vector<std::pair<Property*, std::pair<std::string, const nlohmann::json*>>> selected;
    for (const auto& [name, value] : stored.items()) {
        if (auto open = name.find('['); open != std::string::npos && name.back() == ']') {
            Property* p = ctx.find(name.substr(0, open));
            if (p && p->selector && p->streamable)
                selected.push_back({p, {name.substr(open + 1, name.size() - open - 2), &value}});
            continue;
        }
        Property* p = ctx.find(name);
        if (p && p->streamable && p->hasStateValue())
            pending.emplace_back(p, &value);
    }
    // A value can be refused until a later feature is restored (a width beyond the present offset's room).
    for (int pass = 0; pass < 4 && !pending.empty(); ++pass) {
        std::vector<std::pair<Property*, const nlohmann::json*>> refused;
        std::string lastError;
        for (auto& item : pending) {
            try {
                restore(item.first, *item.second);
            } catch (const std::exception& e) {
                refused.push_back(item);
                lastError = e.what();
            }
        }
        if (refused.size() == pending.size()) {
            for (auto& r : refused)
                log().warn("vyncore: state of feature {} not restored", r.first->name());
            break;
        }
        pending.swap(refused);
    }
    // Per-entry values last: the features restored above may have unlocked them.
    for (auto& [p, item] : selected) {
        EnumProperty* sel = p->selector;
        try {
            int64_t before = sel->getInt();
            sel->setByName(item.first);
            try {
                restore(p, *item.second);
            } catch (const std::exception& e) {
                log().warn("vyncore: state of feature {}[{}] not restored: {}", p->name(), item.first, e.what());
            }
            sel->setInt(before);
        } catch (const std::exception& e) {
            log().warn("vyncore: selector {} of feature {} not restored: {}", sel->name(), p->name(), e.what());
        }
    }
}

} // namespace vyncore
