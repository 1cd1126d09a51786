// C handles over the property engine: maps and lists share the PropertyContext they came from.
#pragma once

#include "Handles.h"
#include "engine/PropertyContext.h"

#include <memory>
#include <vector>

struct VYN_PROPERTY_MAP : vyncore::RefCounted {
    explicit VYN_PROPERTY_MAP(std::shared_ptr<vyncore::PropertyContext> c) : ctx(std::move(c)) {}
    std::shared_ptr<vyncore::PropertyContext> ctx;
};

struct VYN_PROPERTY_LIST : vyncore::RefCounted {
    std::shared_ptr<vyncore::PropertyContext> ctx;
    std::vector<vyncore::Property*> items;
};

namespace vyncore {

inline VYN_PROPERTY_MAP* newMapHandle(std::shared_ptr<PropertyContext> ctx)
{
    return new VYN_PROPERTY_MAP(std::move(ctx));
}

template <typename T> VYN_PROPERTY_LIST* newListHandle(PropertyContext* ctx, const std::vector<T*>& items)
{
    auto* l = new VYN_PROPERTY_LIST;
    l->ctx = ctx ? ctx->shared_from_this() : nullptr;
    l->items.assign(items.begin(), items.end());
    return l;
}

inline Property* retained(Property* p)
{
    p->retain();
    return p;
}

// State of a map as JSON text, and its restore (PropertyState.cpp).
std::string serializeState(PropertyContext& ctx);
void deserializeState(PropertyContext& ctx, const std::string& text);

} // namespace vyncore
