// Device state as JSON text: the writable features in building order, which is their dependency order
// (selectors and formats before sizes, sizes before offsets). Restoring repeats the features that a later
// one unblocked, and skips what the device lacks.
#include "Api.h"
#include "MapHandles.h"

#include <nlohmann/json.hpp>

#include <spdlog/spdlog.h>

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
void restore(Property* p, const ordered_json& v)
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

std::string serializeState(PropertyContext& ctx)
{
    auto lock = ctx.lockOpen();
    ordered_json features = ordered_json::object();
    for (Property* p : ctx.features()) {
        try {
            if (saved(p))
                features[p->name()] = valueOf(p);
        } catch (const std::exception& e) {
            spdlog::warn("vyncore: feature {} left out of the state: {}", p->name(), e.what());
        }
    }
    ordered_json doc = {{"format", "vyncore-device-state"}, {"version", 1}, {"features", std::move(features)}};
    return doc.dump(4);
}

void deserializeState(PropertyContext& ctx, const std::string& text)
{
    ordered_json doc;
    try {
        doc = ordered_json::parse(text);
    } catch (const std::exception& e) {
        fail(VYN_ERROR_INVALID_PARAMETER, std::string("Device state is not valid JSON: ") + e.what());
    }
    if (!doc.is_object() || !doc.contains("features") || !doc["features"].is_object())
        fail(VYN_ERROR_INVALID_PARAMETER, "Device state has no \"features\" object");

    auto lock = ctx.lockOpen();
    std::vector<std::pair<Property*, const ordered_json*>> pending;
    for (auto& [name, value] : doc["features"].items()) {
        Property* p = ctx.find(name);
        if (p && p->streamable && p->hasStateValue())
            pending.emplace_back(p, &value);
    }
    // A value can be refused until a later feature is restored (a width beyond the present offset's room).
    for (int pass = 0; pass < 4 && !pending.empty(); ++pass) {
        std::vector<std::pair<Property*, const ordered_json*>> refused;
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
                spdlog::warn("vyncore: state of feature {} not restored", r.first->name());
            break;
        }
        pending.swap(refused);
    }
}

} // namespace vyncore
