// Device state as JSON text: the writable features in building order, which is their dependency order
// (selectors and formats before sizes, sizes before offsets). Restoring repeats the features that a later
// one unblocked, and skips what the device lacks.
#include "Api.h"
#include "MapHandles.h"

#include <nlohmann/json.hpp>

#include <unordered_map>
#include <unordered_set>

#include "Log.h"

namespace vyncore {

using ordered_json = nlohmann::ordered_json;

namespace {
bool saved(const Property* p)
{
    return p->streamable && p->hasStateValue() && p->isAvailable() && !p->isReadOnly();
}

ordered_json valueOf(const Property* p)
{
    if (auto* i = dynamic_cast<const IntegerProperty*>(p))
        return i->get();
    if (auto* f = dynamic_cast<const FloatProperty*>(p))
        return f->get();
    if (auto* b = dynamic_cast<const BooleanProperty*>(p))
        return b->get();
    return p->stateValue();
}

// Writes v unless the feature already holds it.
void restore(Property* p, const nlohmann::json& v)
{
    if (auto* i = dynamic_cast<IntegerProperty*>(p)) {
        int64_t x = v.get<int64_t>();
        if (i->get() != x)
            i->set(x);
    } else if (auto* f = dynamic_cast<FloatProperty*>(p)) {
        double x = v.get<double>();
        if (f->get() != x)
            f->set(x);
    } else if (auto* b = dynamic_cast<BooleanProperty*>(p)) {
        bool x = v.get<bool>();
        if (b->get() != x)
            b->set(x);
    } else {
        std::string x = v.get<std::string>();
        if (p->stateValue() != x)
            p->restoreStateValue(x);
    }
}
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

// An object whose keys keep their order. The ordered type's own insertion looks for the key among all before it,
// which makes a camera of many features take time in the square of their number.
class OrderedObject {
public:
    void set(const std::string& key, ordered_json value)
    {
        auto [at, fresh] = position_.try_emplace(key, items_.size());
        if (fresh)
            items_.emplace_back(key, std::move(value));
        else
            items_[at->second].second = std::move(value);
    }
    ordered_json take()
    {
        ordered_json object = ordered_json::object();
        auto& items = static_cast<ordered_json::object_t::Container&>(object.get_ref<ordered_json::object_t&>());
        items.reserve(items_.size());
        for (auto& [key, value] : items_)
            items.emplace_back(std::move(key), std::move(value));
        items_.clear();
        position_.clear();
        return object;
    }

private:
    std::vector<std::pair<std::string, ordered_json>> items_;
    std::unordered_map<std::string, size_t> position_;
};

std::string serializeState(PropertyContext& ctx)
{
    auto lock = ctx.lockOpen();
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
    ordered_json doc = {{"format", "vyncore-device-state"}, {"version", 1}, {"features", features.take()}};
    return doc.dump(4);
}

void deserializeState(PropertyContext& ctx, const std::string& text)
{
    // The features are restored in the file's order, which the parse records: the ordered type would look each
    // key up among those before it, in time of the square of their number.
    nlohmann::json doc;
    std::vector<std::string> order;
    try {
        std::string topKey;
        doc = nlohmann::json::parse(text, [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
            if (event == nlohmann::json::parse_event_t::key) {
                if (depth == 1)
                    topKey = parsed.get<std::string>();
                else if (depth == 2 && topKey == "features")
                    order.push_back(parsed.get<std::string>());
            }
            return true;
        });
    } catch (const std::exception& e) {
        fail(VYN_ERROR_INVALID_PARAMETER, std::string("Device state is not valid JSON: ") + e.what());
    }
    if (!doc.is_object() || !doc.contains("features") || !doc["features"].is_object())
        fail(VYN_ERROR_INVALID_PARAMETER, "Device state has no \"features\" object");
    const nlohmann::json& stored = doc["features"];
    std::unordered_set<std::string> seen; // a key given twice counts once, in its first place, with its last value

    auto lock = ctx.lockOpen();
    std::vector<std::pair<Property*, const nlohmann::json*>> pending;
    std::vector<std::pair<Property*, std::pair<std::string, const nlohmann::json*>>> selected;
    for (const std::string& name : order) {
        if (!seen.insert(name).second)
            continue;
        auto found = stored.find(name);
        if (found == stored.end())
            continue;
        const nlohmann::json& value = *found;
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
