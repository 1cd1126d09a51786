// vyn_prop_ functions and the typed property families.
#include "Api.h"
#include "MapHandles.h"

#include <cstring>

using namespace vyncore;

namespace {

Property* prop(VYN_PROPERTY* h)
{
    return static_cast<Property*>(require(h, "property"));
}

template <typename T> T* as(VYN_PROPERTY* h, const char* kind)
{
    Property* p = prop(h);
    auto* t = dynamic_cast<T*>(p);
    if (!t)
        fail(VYN_ERROR_PROPERTY_TYPE_MISMATCH, "Feature '" + p->name() + "' is not of type " + kind);
    return t;
}

std::unique_lock<std::recursive_mutex> lockOf(Property* p)
{
    return p->context() ? p->context()->lockOpen() : std::unique_lock<std::recursive_mutex>();
}

// Reads one value of a typed feature under the device lock.
template <typename T, typename V, typename F>
bool read(VYN_PROPERTY* h, const char* kind, V* out, F&& f, bool needsAvailable = true)
{
    return guarded(false, [&] {
        requireOut(out);
        T* p = as<T>(h, kind);
        auto lock = lockOf(p);
        if (needsAvailable)
            p->checkReadable();
        *out = f(p);
        return true;
    });
}

template <typename T, typename F> bool write(VYN_PROPERTY* h, const char* kind, F&& f)
{
    return guarded(false, [&] {
        f(as<T>(h, kind));
        return true;
    });
}

template <typename V> bool valueSet(const std::vector<V>& set, V* values, size_t* count)
{
    requireOut(count);
    size_t n = set.size();
    if (!values) {
        *count = n;
        return true;
    }
    if (*count < n) {
        *count = n;
        fail(VYN_ERROR_BUFFER_TOO_SMALL, "Array too small: " + std::to_string(n) + " elements needed");
    }
    std::copy(set.begin(), set.end(), values);
    *count = n;
    return true;
}

const char* text(const std::string& s)
{
    return s.c_str();
}

constexpr const char* kInt = "Integer";
constexpr const char* kFloat = "Float";
constexpr const char* kBool = "Boolean";
constexpr const char* kString = "String";
constexpr const char* kCommand = "Command";
constexpr const char* kEnum = "Enumeration";
constexpr const char* kCategory = "Category";
constexpr const char* kRegister = "Register";

} // namespace

extern "C" {

VYN_API VYN_PROPERTY* vyn_prop_ref(VYN_PROPERTY* h)
{
    return guarded<VYN_PROPERTY*>(nullptr, [&]() -> VYN_PROPERTY* {
        if (h)
            static_cast<Property*>(h)->retain();
        return h;
    });
}

VYN_API void vyn_prop_unref(VYN_PROPERTY* h)
{
    guarded(0, [&] {
        if (h)
            static_cast<Property*>(h)->release();
        return 0;
    });
}

VYN_API const char* vyn_prop_get_name(VYN_PROPERTY* h)
{
    return guarded<const char*>(nullptr, [&] { return text(prop(h)->name()); });
}
VYN_API const char* vyn_prop_get_display_name(VYN_PROPERTY* h)
{
    return guarded<const char*>(nullptr, [&] { return text(prop(h)->displayName); });
}
VYN_API const char* vyn_prop_get_description(VYN_PROPERTY* h)
{
    return guarded<const char*>(nullptr, [&] { return text(prop(h)->description); });
}
VYN_API const char* vyn_prop_get_tooltip(VYN_PROPERTY* h)
{
    return guarded<const char*>(nullptr, [&] {
        Property* p = prop(h);
        return text(p->tooltip.empty() ? p->description : p->tooltip);
    });
}
VYN_API int32_t vyn_prop_get_type(VYN_PROPERTY* h)
{
    return guarded<int32_t>(0, [&] { return prop(h)->type(); });
}
VYN_API int32_t vyn_prop_get_visibility(VYN_PROPERTY* h)
{
    return guarded<int32_t>(VYN_PROPVIS_INVISIBLE, [&] { return prop(h)->visibility; });
}
VYN_API bool vyn_prop_is_available(VYN_PROPERTY* h)
{
    return guarded(false, [&] {
        Property* p = prop(h);
        auto lock = lockOf(p);
        return p->isAvailable();
    });
}
VYN_API bool vyn_prop_is_locked(VYN_PROPERTY* h)
{
    return guarded(false, [&] {
        Property* p = prop(h);
        auto lock = lockOf(p);
        return p->isLocked();
    });
}
VYN_API bool vyn_prop_is_readonly(VYN_PROPERTY* h)
{
    return guarded(false, [&] { return prop(h)->isReadOnly(); });
}
VYN_API bool vyn_prop_is_likely_locked_by_stream(VYN_PROPERTY* h)
{
    // Without the device's lock: the answer is whether the device streams, kept where any thread may read it, and
    // a tree's filter asks it for every row while other threads read the camera under the lock.
    return guarded(false, [&] { return prop(h)->isLikelyLockedByStream(); });
}

VYN_API bool vyn_prop_event_add_notification(VYN_PROPERTY* h, vyn_prop_notification_callback callback, void* context,
                                             vyn_release_callback release)
{
    return guarded(false, [&] {
        Property* p = prop(h);
        if (!p->context())
            fail(VYN_ERROR_INVALID_OPERATION, "Feature '" + p->name() + "' belongs to no map");
        if (p->notificationGuard)
            p->notificationGuard();
        p->context()->addNotification(p, callback, context, release);
        return true;
    });
}

VYN_API bool vyn_prop_event_remove_notification(VYN_PROPERTY* h, vyn_prop_notification_callback callback, void* context)
{
    return guarded(false, [&] {
        Property* p = prop(h);
        if (!p->context() || !p->context()->removeNotification(p, callback, context))
            fail(VYN_ERROR_NOT_FOUND, "No such notification on feature '" + p->name() + "'");
        return true;
    });
}

// ---- integer

VYN_API bool vyn_prop_integer_get_value(VYN_PROPERTY* h, int64_t* v)
{
    return read<IntegerProperty>(h, kInt, v, [](IntegerProperty* p) { return p->get(); });
}
VYN_API bool vyn_prop_integer_set_value(VYN_PROPERTY* h, int64_t v)
{
    return write<IntegerProperty>(h, kInt, [&](IntegerProperty* p) { p->set(v); });
}
VYN_API bool vyn_prop_integer_get_min(VYN_PROPERTY* h, int64_t* v)
{
    return read<IntegerProperty>(h, kInt, v, [](IntegerProperty* p) { return p->getMin(); });
}
VYN_API bool vyn_prop_integer_get_max(VYN_PROPERTY* h, int64_t* v)
{
    return read<IntegerProperty>(h, kInt, v, [](IntegerProperty* p) { return p->getMax(); });
}
VYN_API bool vyn_prop_integer_get_inc(VYN_PROPERTY* h, int64_t* v)
{
    return read<IntegerProperty>(h, kInt, v, [](IntegerProperty* p) { return p->getInc(); });
}
VYN_API int32_t vyn_prop_integer_get_inc_mode(VYN_PROPERTY* h)
{
    return guarded<int32_t>(VYN_PROPINCMODE_NONE, [&] { return as<IntegerProperty>(h, kInt)->incMode(); });
}
VYN_API bool vyn_prop_integer_get_valid_value_set(VYN_PROPERTY* h, int64_t* values, size_t* count)
{
    return guarded(false, [&] { return valueSet(as<IntegerProperty>(h, kInt)->valueSet, values, count); });
}
VYN_API int32_t vyn_prop_integer_get_representation(VYN_PROPERTY* h)
{
    return guarded<int32_t>(0, [&] { return as<IntegerProperty>(h, kInt)->representation; });
}
VYN_API const char* vyn_prop_integer_get_unit(VYN_PROPERTY* h)
{
    return guarded<const char*>(nullptr, [&] { return text(as<IntegerProperty>(h, kInt)->unit); });
}

// ---- float

VYN_API bool vyn_prop_float_get_value(VYN_PROPERTY* h, double* v)
{
    return read<FloatProperty>(h, kFloat, v, [](FloatProperty* p) { return p->get(); });
}
VYN_API bool vyn_prop_float_set_value(VYN_PROPERTY* h, double v)
{
    return write<FloatProperty>(h, kFloat, [&](FloatProperty* p) { p->set(v); });
}
VYN_API bool vyn_prop_float_get_min(VYN_PROPERTY* h, double* v)
{
    return read<FloatProperty>(h, kFloat, v, [](FloatProperty* p) { return p->getMin(); });
}
VYN_API bool vyn_prop_float_get_max(VYN_PROPERTY* h, double* v)
{
    return read<FloatProperty>(h, kFloat, v, [](FloatProperty* p) { return p->getMax(); });
}
VYN_API bool vyn_prop_float_get_inc(VYN_PROPERTY* h, double* v)
{
    return read<FloatProperty>(h, kFloat, v, [](FloatProperty* p) {
        if (p->getInc() <= 0)
            fail(VYN_ERROR_INVALID_OPERATION, "Feature '" + p->name() + "' has no increment");
        return p->getInc();
    });
}
VYN_API int32_t vyn_prop_float_get_inc_mode(VYN_PROPERTY* h)
{
    return guarded<int32_t>(VYN_PROPINCMODE_NONE, [&] {
        FloatProperty* p = as<FloatProperty>(h, kFloat);
        auto lock = lockOf(p);
        return p->incMode();
    });
}
VYN_API bool vyn_prop_float_get_valid_value_set(VYN_PROPERTY* h, double* values, size_t* count)
{
    return guarded(false, [&] { return valueSet(as<FloatProperty>(h, kFloat)->valueSet, values, count); });
}
VYN_API int32_t vyn_prop_float_get_representation(VYN_PROPERTY* h)
{
    return guarded<int32_t>(0, [&] { return as<FloatProperty>(h, kFloat)->representation; });
}
VYN_API const char* vyn_prop_float_get_unit(VYN_PROPERTY* h)
{
    return guarded<const char*>(nullptr, [&] { return text(as<FloatProperty>(h, kFloat)->unit); });
}
VYN_API int32_t vyn_prop_float_get_display_notation(VYN_PROPERTY* h)
{
    return guarded<int32_t>(0, [&] { return as<FloatProperty>(h, kFloat)->displayNotation; });
}
VYN_API int64_t vyn_prop_float_get_display_precision(VYN_PROPERTY* h)
{
    return guarded<int64_t>(0, [&] { return as<FloatProperty>(h, kFloat)->displayPrecision; });
}

// ---- boolean, string, command

VYN_API bool vyn_prop_boolean_get_value(VYN_PROPERTY* h, bool* v)
{
    return read<BooleanProperty>(h, kBool, v, [](BooleanProperty* p) { return p->get(); });
}
VYN_API bool vyn_prop_boolean_set_value(VYN_PROPERTY* h, bool v)
{
    return write<BooleanProperty>(h, kBool, [&](BooleanProperty* p) { p->set(v); });
}

VYN_API bool vyn_prop_string_get_value(VYN_PROPERTY* h, char* buffer, size_t* length)
{
    return guarded(false, [&] {
        StringProperty* p = as<StringProperty>(h, kString);
        auto lock = lockOf(p);
        p->checkReadable();
        return copyText(p->get(), buffer, length);
    });
}
VYN_API bool vyn_prop_string_set_value(VYN_PROPERTY* h, const char* buffer, size_t length)
{
    return write<StringProperty>(h, kString, [&](StringProperty* p) {
        if (!buffer && length)
            fail(VYN_ERROR_INVALID_PARAMETER, "Text is NULL");
        std::string v(buffer ? buffer : "", length);
        // A caller may count a terminating zero; it is not part of the text.
        while (!v.empty() && v.back() == '\0')
            v.pop_back();
        p->set(v);
    });
}
VYN_API bool vyn_prop_string_get_max_len(VYN_PROPERTY* h, uint64_t* v)
{
    return read<StringProperty>(
        h, kString, v, [](StringProperty* p) { return p->maxLength; }, false);
}

VYN_API bool vyn_prop_command_execute(VYN_PROPERTY* h)
{
    return write<CommandProperty>(h, kCommand, [](CommandProperty* p) { p->execute(); });
}
VYN_API bool vyn_prop_command_is_done(VYN_PROPERTY* h, bool* v)
{
    return read<CommandProperty>(
        h, kCommand, v, [](CommandProperty* p) { return p->isDone(); }, false);
}

// ---- enumeration

VYN_API bool vyn_prop_enum_get_entries(VYN_PROPERTY* h, VYN_PROPERTY_LIST** entries)
{
    return guarded(false, [&] {
        requireOut(entries);
        EnumProperty* p = as<EnumProperty>(h, kEnum);
        *entries = newListHandle(p->context(), p->entries);
        return true;
    });
}
VYN_API bool vyn_prop_enum_get_selected_entry(VYN_PROPERTY* h, VYN_PROPERTY** entry)
{
    return guarded(false, [&] {
        requireOut(entry);
        EnumProperty* p = as<EnumProperty>(h, kEnum);
        auto lock = lockOf(p);
        p->checkReadable();
        EnumEntry* e = p->selected();
        if (!e)
            fail(VYN_ERROR_PROPERTY_VALUE_INVALID, "The value of '" + p->name() + "' names no entry");
        *entry = retained(e);
        return true;
    });
}
VYN_API bool vyn_prop_enum_set_selected_entry(VYN_PROPERTY* h, VYN_PROPERTY* entry)
{
    return write<EnumProperty>(h, kEnum, [&](EnumProperty* p) {
        auto* e = dynamic_cast<EnumEntry*>(prop(entry));
        if (!e || std::find(p->entries.begin(), p->entries.end(), e) == p->entries.end())
            fail(VYN_ERROR_INVALID_PARAMETER, "The entry does not belong to '" + p->name() + "'");
        p->setInt(e->value);
    });
}
VYN_API bool vyn_prop_enum_set_value(VYN_PROPERTY* h, const char* name)
{
    return write<EnumProperty>(h, kEnum, [&](EnumProperty* p) {
        if (!name)
            fail(VYN_ERROR_INVALID_PARAMETER, "Entry name is NULL");
        p->setByName(name);
    });
}
VYN_API bool vyn_prop_enum_get_int_value(VYN_PROPERTY* h, int64_t* v)
{
    return read<EnumProperty>(h, kEnum, v, [](EnumProperty* p) { return p->getInt(); });
}
VYN_API bool vyn_prop_enum_set_int_value(VYN_PROPERTY* h, int64_t v)
{
    return write<EnumProperty>(h, kEnum, [&](EnumProperty* p) { p->setInt(v); });
}
VYN_API bool vyn_prop_enumentry_get_int_value(VYN_PROPERTY* h, int64_t* v)
{
    return read<EnumEntry>(
        h, "EnumEntry", v, [](EnumEntry* p) { return p->value; }, false);
}

// ---- category, register

VYN_API bool vyn_prop_category_get_features(VYN_PROPERTY* h, VYN_PROPERTY_LIST** features)
{
    return guarded(false, [&] {
        requireOut(features);
        CategoryProperty* p = as<CategoryProperty>(h, kCategory);
        *features = newListHandle(p->context(), p->children);
        return true;
    });
}

VYN_API bool vyn_prop_register_get_size(VYN_PROPERTY* h, uint64_t* v)
{
    return read<RegisterProperty>(
        h, kRegister, v, [](RegisterProperty* p) { return p->size(); }, false);
}
VYN_API bool vyn_prop_register_set_value(VYN_PROPERTY* h, const void* data, size_t size)
{
    return write<RegisterProperty>(h, kRegister, [&](RegisterProperty* p) {
        if (!data && size)
            fail(VYN_ERROR_INVALID_PARAMETER, "Data is NULL");
        p->set(data, size);
    });
}

} // extern "C"
