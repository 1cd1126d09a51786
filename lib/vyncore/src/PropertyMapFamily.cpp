// vyn_propmap_ and vyn_proplist_ functions.
#include "Api.h"
#include "MapHandles.h"
#include "gige/AddressText.h"

#include <cstdlib>
#include <cstring>

using namespace vyncore;

namespace {

PropertyContext& ctxOf(VYN_PROPERTY_MAP* map)
{
    return *require(map, "property map")->ctx;
}

Property* lookup(VYN_PROPERTY_MAP* map, const char* name)
{
    if (!name)
        fail(VYN_ERROR_INVALID_PARAMETER, "Feature name is NULL");
    Property* p = ctxOf(map).find(name);
    if (!p)
        fail(VYN_ERROR_NOT_FOUND, std::string("Feature '") + name + "' not found");
    return p;
}

const char* kindName(int32_t type)
{
    switch (type) {
    case VYN_PROPTYPE_INTEGER:
        return "Integer";
    case VYN_PROPTYPE_FLOAT:
        return "Float";
    case VYN_PROPTYPE_ENUMERATION:
        return "Enumeration";
    case VYN_PROPTYPE_BOOLEAN:
        return "Boolean";
    case VYN_PROPTYPE_STRING:
        return "String";
    case VYN_PROPTYPE_COMMAND:
        return "Command";
    case VYN_PROPTYPE_CATEGORY:
        return "Category";
    case VYN_PROPTYPE_REGISTER:
        return "Register";
    default:
        return "Unknown";
    }
}

bool findTyped(VYN_PROPERTY_MAP* map, const char* name, VYN_PROPERTY** out, int32_t type)
{
    return guarded(false, [&] {
        requireOut(out);
        Property* p = lookup(map, name);
        if (type && p->type() != type)
            fail(VYN_ERROR_PROPERTY_TYPE_MISMATCH,
                 std::string("Feature '") + name + "' is not of type " + kindName(type));
        *out = retained(p);
        return true;
    });
}

} // namespace

extern "C" {

VYN_API VYN_PROPERTY_MAP* vyn_propmap_ref(VYN_PROPERTY_MAP* map)
{
    return guardedRef(map);
}

VYN_API void vyn_propmap_unref(VYN_PROPERTY_MAP* map)
{
    guardedUnref(map);
}

VYN_API bool vyn_propmap_find(VYN_PROPERTY_MAP* map, const char* name, VYN_PROPERTY** prop)
{
    return findTyped(map, name, prop, 0);
}
VYN_API bool vyn_propmap_find_integer(VYN_PROPERTY_MAP* map, const char* name, VYN_PROPERTY** prop)
{
    return findTyped(map, name, prop, VYN_PROPTYPE_INTEGER);
}
VYN_API bool vyn_propmap_find_float(VYN_PROPERTY_MAP* map, const char* name, VYN_PROPERTY** prop)
{
    return findTyped(map, name, prop, VYN_PROPTYPE_FLOAT);
}
VYN_API bool vyn_propmap_find_boolean(VYN_PROPERTY_MAP* map, const char* name, VYN_PROPERTY** prop)
{
    return findTyped(map, name, prop, VYN_PROPTYPE_BOOLEAN);
}
VYN_API bool vyn_propmap_find_string(VYN_PROPERTY_MAP* map, const char* name, VYN_PROPERTY** prop)
{
    return findTyped(map, name, prop, VYN_PROPTYPE_STRING);
}
VYN_API bool vyn_propmap_find_command(VYN_PROPERTY_MAP* map, const char* name, VYN_PROPERTY** prop)
{
    return findTyped(map, name, prop, VYN_PROPTYPE_COMMAND);
}
VYN_API bool vyn_propmap_find_enumeration(VYN_PROPERTY_MAP* map, const char* name, VYN_PROPERTY** prop)
{
    return findTyped(map, name, prop, VYN_PROPTYPE_ENUMERATION);
}
VYN_API bool vyn_propmap_find_category(VYN_PROPERTY_MAP* map, const char* name, VYN_PROPERTY** prop)
{
    return findTyped(map, name, prop, VYN_PROPTYPE_CATEGORY);
}
VYN_API bool vyn_propmap_find_register(VYN_PROPERTY_MAP* map, const char* name, VYN_PROPERTY** prop)
{
    return findTyped(map, name, prop, VYN_PROPTYPE_REGISTER);
}

VYN_API bool vyn_propmap_get_all(VYN_PROPERTY_MAP* map, VYN_PROPERTY_LIST** list)
{
    return guarded(false, [&] {
        requireOut(list);
        PropertyContext& ctx = ctxOf(map);
        *list = newListHandle(&ctx, ctx.features());
        return true;
    });
}

VYN_API bool vyn_propmap_get_value_int64(VYN_PROPERTY_MAP* map, const char* name, int64_t* value)
{
    return guarded(false, [&] {
        requireOut(value);
        Property* p = lookup(map, name);
        auto lock = p->context()->lockOpen();
        p->checkReadable();
        if (auto* i = dynamic_cast<IntegerProperty*>(p))
            *value = i->get();
        else if (auto* b = dynamic_cast<BooleanProperty*>(p))
            *value = b->get() ? 1 : 0;
        else if (auto* e = dynamic_cast<EnumProperty*>(p))
            *value = e->getInt();
        else
            fail(VYN_ERROR_PROPERTY_TYPE_MISMATCH, std::string("Feature '") + name + "' has no integer value");
        return true;
    });
}

VYN_API bool vyn_propmap_get_value_string(VYN_PROPERTY_MAP* map, const char* name, char* buffer, size_t* length)
{
    return guarded(false, [&] {
        requireOut(length);
        Property* p = lookup(map, name);
        auto lock = p->context()->lockOpen();
        p->checkReadable();
        std::string text;
        if (auto* s = dynamic_cast<StringProperty*>(p))
            text = s->get();
        else if (auto* e = dynamic_cast<EnumProperty*>(p))
            text = e->stateValue();
        else if (auto* i = dynamic_cast<IntegerProperty*>(p))
            text = integerText(i->get(), i->representation);
        else
            fail(VYN_ERROR_PROPERTY_TYPE_MISMATCH, std::string("Feature '") + name + "' has no text value");
        return copyText(text, buffer, length);
    });
}

VYN_API bool vyn_propmap_set_value_int64(VYN_PROPERTY_MAP* map, const char* name, int64_t value)
{
    return guarded(false, [&] {
        Property* p = lookup(map, name);
        if (auto* i = dynamic_cast<IntegerProperty*>(p))
            i->set(value);
        else if (auto* b = dynamic_cast<BooleanProperty*>(p))
            b->set(value != 0);
        else if (auto* e = dynamic_cast<EnumProperty*>(p))
            e->setInt(value);
        else if (auto* f = dynamic_cast<FloatProperty*>(p))
            f->set(static_cast<double>(value));
        else
            fail(VYN_ERROR_PROPERTY_TYPE_MISMATCH, std::string("Feature '") + name + "' takes no integer value");
        return true;
    });
}

VYN_API bool vyn_propmap_set_value_bool(VYN_PROPERTY_MAP* map, const char* name, bool value)
{
    return guarded(false, [&] {
        Property* p = lookup(map, name);
        if (auto* b = dynamic_cast<BooleanProperty*>(p))
            b->set(value);
        else
            fail(VYN_ERROR_PROPERTY_TYPE_MISMATCH, std::string("Feature '") + name + "' is not of type Boolean");
        return true;
    });
}

VYN_API bool vyn_propmap_set_value_string(VYN_PROPERTY_MAP* map, const char* name, const char* value)
{
    return guarded(false, [&] {
        if (!value)
            fail(VYN_ERROR_INVALID_PARAMETER, "Value text is NULL");
        Property* p = lookup(map, name);
        if (auto* s = dynamic_cast<StringProperty*>(p))
            s->set(value);
        else if (auto* e = dynamic_cast<EnumProperty*>(p))
            e->setByName(value);
        else if (auto* i = dynamic_cast<IntegerProperty*>(p))
            i->set(parseIntegerText(value, i->representation, name));
        else
            fail(VYN_ERROR_PROPERTY_TYPE_MISMATCH, std::string("Feature '") + name + "' takes no text value");
        return true;
    });
}

VYN_API bool vyn_propmap_execute_command(VYN_PROPERTY_MAP* map, const char* name)
{
    return guarded(false, [&] {
        auto* c = dynamic_cast<CommandProperty*>(lookup(map, name));
        if (!c)
            fail(VYN_ERROR_PROPERTY_TYPE_MISMATCH, std::string("Feature '") + name + "' is not of type Command");
        c->execute();
        return true;
    });
}

VYN_API bool vyn_propmap_serialize_to_memory(VYN_PROPERTY_MAP* map, vyn_allocation_function alloc, void** data,
                                             size_t* size)
{
    return guarded(false, [&] {
        requireOut(data);
        requireOut(size);
        if (!alloc)
            fail(VYN_ERROR_INVALID_PARAMETER, "Allocation function is NULL");
        std::string text = serializeState(ctxOf(map));
        void* block = alloc(text.size());
        if (!block)
            fail(VYN_ERROR_INTERNAL, "Allocation of " + std::to_string(text.size()) + " bytes failed");
        std::memcpy(block, text.data(), text.size());
        *data = block;
        *size = text.size();
        return true;
    });
}

VYN_API bool vyn_propmap_deserialize_from_memory(VYN_PROPERTY_MAP* map, const void* data, size_t size)
{
    return guarded(false, [&] {
        if (!data && size)
            fail(VYN_ERROR_INVALID_PARAMETER, "Data is NULL");
        deserializeState(ctxOf(map), std::string(static_cast<const char*>(data), size));
        return true;
    });
}

VYN_API bool vyn_proplist_size(VYN_PROPERTY_LIST* list, size_t* size)
{
    return guarded(false, [&] {
        requireOut(size);
        *size = require(list, "property list")->items.size();
        return true;
    });
}

VYN_API bool vyn_proplist_at(VYN_PROPERTY_LIST* list, size_t index, VYN_PROPERTY** prop)
{
    return guarded(false, [&] {
        requireOut(prop);
        auto& items = require(list, "property list")->items;
        if (index >= items.size())
            fail(VYN_ERROR_INVALID_PARAMETER,
                 "Index " + std::to_string(index) + " is beyond the list's " + std::to_string(items.size()) + " items");
        *prop = retained(items[index]);
        return true;
    });
}

VYN_API void vyn_proplist_unref(VYN_PROPERTY_LIST* list)
{
    guardedUnref(list);
}

} // extern "C"
