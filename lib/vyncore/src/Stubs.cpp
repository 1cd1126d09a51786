// Entry points not yet built: each fails with VYN_ERROR_NOT_IMPLEMENTED.
#include "Api.h"

using namespace vyncore;

extern "C" {

// The pattern for the functions below that return a value: the lambda raises the error and
// guarded() turns it into the fallback given as its first argument. *enumerator is not written, so
// after false the caller has no handle to use or release.
VYN_API bool vyn_devenum_create(VYN_DEVICE_ENUM** enumerator)
{
    // The lambda needs its written return type. With no return statement in its body it would
    // otherwise be deduced as void, which does not fit guarded<bool>.
    return guarded<bool>(false,
                         []() -> bool { fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_devenum_create is not available"); });
}

// Returns null, not the handle passed in. A caller that assigns the result back to its only
// pointer loses that pointer.
VYN_API VYN_DEVICE_ENUM* vyn_devenum_ref(VYN_DEVICE_ENUM* enumerator)
{
    return guarded<VYN_DEVICE_ENUM*>(
        nullptr, []() -> VYN_DEVICE_ENUM* { fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_devenum_ref is not available"); });
}

// The pattern for the functions that return nothing. The caller gets no sign of the failure from
// the call itself, and no reference is dropped.
VYN_API void vyn_devenum_unref(VYN_DEVICE_ENUM* enumerator)
{
    // The fallback 0 and the return 0 only give guarded() a matching int type to work with. The
    // value is discarded.
    guarded(0, [] {
        fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_devenum_unref is not available");
        // Not reached, because fail() leaves the lambda first. It is there to make the lambda
        // return int.
        return 0;
    });
}

// The lambda captures nothing, so the handle is not looked at: a null enumerator gets the same
// error as any other.
VYN_API bool vyn_devenum_update_device_list(VYN_DEVICE_ENUM* enumerator)
{
    return guarded<bool>(
        false, []() -> bool { fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_devenum_update_device_list is not available"); });
}

// The fallback 0 is also what an empty list would give. Only the reported error tells the two
// apart, and a loop from 0 to the count simply does not run.
VYN_API int32_t vyn_devenum_get_device_count(VYN_DEVICE_ENUM* enumerator)
{
    return guarded<int32_t>(
        0, []() -> int32_t { fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_devenum_get_device_count is not available"); });
}

// index is not range-checked: -1, 0 and 5 all end in the same error, and *devinfo keeps whatever
// it held.
VYN_API bool vyn_devenum_get_devinfo(VYN_DEVICE_ENUM* enumerator, int32_t index, VYN_DEVICE_INFO** devinfo)
{
    return guarded<bool>(false,
                         []() -> bool { fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_devenum_get_devinfo is not available"); });
}

// Fails separately from the device list update, so a caller that refreshes both lists gets two
// errors, one for each call.
VYN_API bool vyn_devenum_update_interface_list(VYN_DEVICE_ENUM* enumerator)
{
    return guarded<bool>(
        false, []() -> bool { fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_devenum_update_interface_list is not available"); });
}

// As with the device count, 0 here does not show that the machine has no interfaces.
VYN_API int32_t vyn_devenum_get_interface_count(VYN_DEVICE_ENUM* enumerator)
{
    return guarded<int32_t>(
        0, []() -> int32_t { fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_devenum_get_interface_count is not available"); });
}

// *devitf is left as it was. A caller that did not set it to null beforehand must go by the return
// value.
VYN_API bool vyn_devenum_get_devitf(VYN_DEVICE_ENUM* enumerator, int32_t index, VYN_DEVICE_INTERFACE** devitf)
{
    return guarded<bool>(false,
                         []() -> bool { fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_devenum_get_devitf is not available"); });
}

// Neither callback nor release is stored or called. The context therefore stays with the caller,
// who has to free it after a false result.
VYN_API bool vyn_devenum_event_add_device_list_changed(VYN_DEVICE_ENUM* enumerator,
                                                       vyn_device_list_changed_callback callback, void* context,
                                                       vyn_release_callback release)
{
    return guarded<bool>(false, []() -> bool {
        fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_devenum_event_add_device_list_changed is not available");
    });
}

// The template argument is spelled out because nullptr alone has the type std::nullptr_t, from
// which the handle type cannot be deduced.
VYN_API VYN_DEVICE_INTERFACE* vyn_devitf_ref(VYN_DEVICE_INTERFACE* devitf)
{
    return guarded<VYN_DEVICE_INTERFACE*>(
        nullptr, []() -> VYN_DEVICE_INTERFACE* { fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_devitf_ref is not available"); });
}

// The handle is not touched, so calling this twice with the same pointer has no more effect than
// calling it once.
VYN_API void vyn_devitf_unref(VYN_DEVICE_INTERFACE* devitf)
{
    guarded(0, [] {
        fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_devitf_unref is not available");
        return 0;
    });
}

// False means that no comparison was made, not that the interfaces differ: even the same handle
// passed twice gives false.
VYN_API bool vyn_devitf_equals(VYN_DEVICE_INTERFACE* a, VYN_DEVICE_INTERFACE* b)
{
    return guarded<bool>(false,
                         []() -> bool { fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_devitf_equals is not available"); });
}

// Null stands for the failure. The caller must test it before printing it or building a
// std::string from it.
VYN_API const char* vyn_devitf_get_display_name(VYN_DEVICE_INTERFACE* devitf)
{
    return guarded<const char*>(nullptr, []() -> const char* {
        // The function's name is typed into the message by hand, so a renamed or copied entry
        // point needs its text changed as well.
        fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_devitf_get_display_name is not available");
    });
}

VYN_API const char* vyn_devitf_get_tl_name(VYN_DEVICE_INTERFACE* devitf)
{
    return guarded<const char*>(
        nullptr, []() -> const char* { fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_devitf_get_tl_name is not available"); });
}

// The null result is no empty string: strlen or strcmp on it is undefined behaviour.
VYN_API const char* vyn_devitf_get_tl_version(VYN_DEVICE_INTERFACE* devitf)
{
    return guarded<const char*>(nullptr, []() -> const char* {
        fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_devitf_get_tl_version is not available");
    });
}

// The 0 is the failure value and says nothing about the interface's type, so it should not be
// switched on without checking the error.
VYN_API int32_t vyn_devitf_get_tl_type(VYN_DEVICE_INTERFACE* devitf)
{
    return guarded<int32_t>(
        0, []() -> int32_t { fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_devitf_get_tl_type is not available"); });
}

// No map is created and *map is not written, so there is nothing for the caller to unref
// afterwards.
VYN_API bool vyn_devitf_get_property_map(VYN_DEVICE_INTERFACE* devitf, VYN_PROPERTY_MAP** map)
{
    return guarded<bool>(
        false, []() -> bool { fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_devitf_get_property_map is not available"); });
}

// Works on one interface where the enumerator's function covers its whole list, yet both fail
// alike, before any search for devices.
VYN_API bool vyn_devitf_update_device_list(VYN_DEVICE_INTERFACE* devitf)
{
    return guarded<bool>(
        false, []() -> bool { fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_devitf_update_device_list is not available"); });
}

// Gives the count as the return value, so it has no separate way to say that it failed. The 0
// carries both meanings.
VYN_API int32_t vyn_devitf_get_device_count(VYN_DEVICE_INTERFACE* devitf)
{
    return guarded<int32_t>(
        0, []() -> int32_t { fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_devitf_get_device_count is not available"); });
}

// Consistent with the count of 0 above: no index yields a device.
VYN_API bool vyn_devitf_get_devinfo(VYN_DEVICE_INTERFACE* devitf, int32_t index, VYN_DEVICE_INFO** devinfo)
{
    return guarded<bool>(false,
                         []() -> bool { fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_devitf_get_devinfo is not available"); });
}

// No reference is added, so a later unref must not be paired with this call.
VYN_API VYN_DEVICE_INFO* vyn_devinfo_ref(VYN_DEVICE_INFO* devinfo)
{
    return guarded<VYN_DEVICE_INFO*>(
        nullptr, []() -> VYN_DEVICE_INFO* { fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_devinfo_ref is not available"); });
}

VYN_API void vyn_devinfo_unref(VYN_DEVICE_INFO* devinfo)
{
    guarded(0, [] {
        fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_devinfo_unref is not available");
        return 0;
    });
}

// A caller that uses this to search a list finds no match, whatever the list holds.
VYN_API bool vyn_devinfo_equals(VYN_DEVICE_INFO* a, VYN_DEVICE_INFO* b)
{
    return guarded<bool>(false,
                         []() -> bool { fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_devinfo_equals is not available"); });
}

// The result is a plain pointer with no length or buffer, so null is the only failure value it can
// carry.
VYN_API const char* vyn_devinfo_get_model_name(VYN_DEVICE_INFO* devinfo)
{
    return guarded<const char*>(nullptr, []() -> const char* {
        fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_devinfo_get_model_name is not available");
    });
}

// Code that uses the serial number as a map key must handle null first, since constructing a
// std::string from null is undefined.
VYN_API const char* vyn_devinfo_get_serial(VYN_DEVICE_INFO* devinfo)
{
    return guarded<const char*>(
        nullptr, []() -> const char* { fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_devinfo_get_serial is not available"); });
}

VYN_API const char* vyn_devinfo_get_unique_name(VYN_DEVICE_INFO* devinfo)
{
    return guarded<const char*>(nullptr, []() -> const char* {
        fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_devinfo_get_unique_name is not available");
    });
}

// Null here is a failure and not the answer for a device whose user id was left blank.
VYN_API const char* vyn_devinfo_get_user_id(VYN_DEVICE_INFO* devinfo)
{
    return guarded<const char*>(
        nullptr, []() -> const char* { fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_devinfo_get_user_id is not available"); });
}

VYN_API const char* vyn_devinfo_get_version(VYN_DEVICE_INFO* devinfo)
{
    return guarded<const char*>(
        nullptr, []() -> const char* { fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_devinfo_get_version is not available"); });
}

// Both handles are ignored: devinfo is not checked and *devitf is not set.
VYN_API bool vyn_devinfo_get_devitf(VYN_DEVICE_INFO* devinfo, VYN_DEVICE_INTERFACE** devitf)
{
    return guarded<bool>(false,
                         []() -> bool { fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_devinfo_get_devitf is not available"); });
}

// This is the point where a caller of the grabber functions stops: with no grabber handed out, it
// has no valid handle for the ones below.
VYN_API bool vyn_grabber_create(VYN_GRABBER** grabber)
{
    return guarded<bool>(false,
                         []() -> bool { fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_grabber_create is not available"); });
}

VYN_API void vyn_grabber_unref(VYN_GRABBER* grabber)
{
    guarded(0, [] {
        fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_grabber_unref is not available");
        return 0;
    });
}

// No device is opened and no reference to devinfo is taken, so the caller's own reference is the
// only one to give back.
VYN_API bool vyn_grabber_device_open(VYN_GRABBER* grabber, VYN_DEVICE_INFO* devinfo)
{
    return guarded<bool>(false,
                         []() -> bool { fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_grabber_device_open is not available"); });
}

// False does not mean that the device is still open. The state of the grabber is not examined.
VYN_API bool vyn_grabber_device_close(VYN_GRABBER* grabber)
{
    return guarded<bool>(
        false, []() -> bool { fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_grabber_device_close is not available"); });
}

// False is both the failure value and the plain answer "not open", so a caller that tests only the
// result takes the second meaning.
VYN_API bool vyn_grabber_is_device_open(VYN_GRABBER* grabber)
{
    return guarded<bool>(
        false, []() -> bool { fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_grabber_is_device_open is not available"); });
}

// Reads as an invalid device to a caller that does not look at the error, which may send it down
// its device-lost path.
VYN_API bool vyn_grabber_is_device_valid(VYN_GRABBER* grabber)
{
    return guarded<bool>(
        false, []() -> bool { fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_grabber_is_device_valid is not available"); });
}

VYN_API bool vyn_grabber_get_device(VYN_GRABBER* grabber, VYN_DEVICE_INFO** devinfo)
{
    return guarded<bool>(false,
                         []() -> bool { fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_grabber_get_device is not available"); });
}

// Shares its contract with the driver variant below: the map pointer is written by neither, and
// each error names its own function.
VYN_API bool vyn_grabber_device_get_property_map(VYN_GRABBER* grabber, VYN_PROPERTY_MAP** map)
{
    return guarded<bool>(false, []() -> bool {
        fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_grabber_device_get_property_map is not available");
    });
}

VYN_API bool vyn_grabber_driver_get_property_map(VYN_GRABBER* grabber, VYN_PROPERTY_MAP** map)
{
    return guarded<bool>(false, []() -> bool {
        fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_grabber_driver_get_property_map is not available");
    });
}

// Neither the sink nor the display is referenced or connected, so none of the sink's callbacks run
// as a result of this call. start_acquisition has no influence on the outcome.
VYN_API bool vyn_grabber_stream_setup(VYN_GRABBER* grabber, VYN_SINK* sink, VYN_DISPLAY* display,
                                      bool start_acquisition)
{
    return guarded<bool>(
        false, []() -> bool { fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_grabber_stream_setup is not available"); });
}

// Returns at once without waiting for anything, so a caller cannot take its return as the end of a
// stream's callbacks.
VYN_API bool vyn_grabber_stream_stop(VYN_GRABBER* grabber)
{
    return guarded<bool>(false,
                         []() -> bool { fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_grabber_stream_stop is not available"); });
}

// A loop that waits for this to become true does not end, and one that waits for it to become
// false ends on the first test.
VYN_API bool vyn_grabber_is_streaming(VYN_GRABBER* grabber)
{
    return guarded<bool>(
        false, []() -> bool { fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_grabber_is_streaming is not available"); });
}

// Separate from stream setup, which has its own start_acquisition argument. Both routes end in an
// error.
VYN_API bool vyn_grabber_acquisition_start(VYN_GRABBER* grabber)
{
    return guarded<bool>(
        false, []() -> bool { fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_grabber_acquisition_start is not available"); });
}

VYN_API bool vyn_grabber_acquisition_stop(VYN_GRABBER* grabber)
{
    return guarded<bool>(
        false, []() -> bool { fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_grabber_acquisition_stop is not available"); });
}

// The failure value equals "not active", so polling it after a failed start gives a result that
// looks consistent.
VYN_API bool vyn_grabber_is_acquisition_active(VYN_GRABBER* grabber)
{
    return guarded<bool>(
        false, []() -> bool { fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_grabber_is_acquisition_active is not available"); });
}

// *sink is not set and no reference is added. The caller must not unref the variable after false.
VYN_API bool vyn_grabber_get_sink(VYN_GRABBER* grabber, VYN_SINK** sink)
{
    return guarded<bool>(false,
                         []() -> bool { fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_grabber_get_sink is not available"); });
}

VYN_API bool vyn_grabber_get_display(VYN_GRABBER* grabber, VYN_DISPLAY** display)
{
    return guarded<bool>(false,
                         []() -> bool { fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_grabber_get_display is not available"); });
}

// The callback is not registered, so no device-lost call follows from it, and release is not run
// for the context.
VYN_API bool vyn_grabber_event_add_device_lost(VYN_GRABBER* grabber, vyn_device_lost_callback callback, void* context,
                                               vyn_release_callback release)
{
    return guarded<bool>(
        false, []() -> bool { fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_grabber_event_add_device_lost is not available"); });
}

// The wide-character path is not converted or opened, so no file is created and an existing one
// keeps its contents.
VYN_API bool vyn_grabber_device_save_state_to_fileW(VYN_GRABBER* grabber, const wchar_t* path)
{
    return guarded<bool>(false, []() -> bool {
        fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_grabber_device_save_state_to_fileW is not available");
    });
}

// The structure is not cleared. Counters that the caller left uninitialised are still
// uninitialised after false and must not be shown.
VYN_API bool vyn_grabber_get_stream_stats_v2(VYN_GRABBER* grabber, struct vyn_stream_statistics* stats)
{
    return guarded<bool>(
        false, []() -> bool { fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_grabber_get_stream_stats_v2 is not available"); });
}

// The null fallback is typed by the template argument, so the same lambda form serves each handle
// type.
VYN_API VYN_PROPERTY_MAP* vyn_propmap_ref(VYN_PROPERTY_MAP* map)
{
    return guarded<VYN_PROPERTY_MAP*>(
        nullptr, []() -> VYN_PROPERTY_MAP* { fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_propmap_ref is not available"); });
}

VYN_API void vyn_propmap_unref(VYN_PROPERTY_MAP* map)
{
    guarded(0, [] {
        fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_propmap_unref is not available");
        return 0;
    });
}

// False is not "no such property": name is not read, so a correct name and a misspelt one end in
// the same error.
VYN_API bool vyn_propmap_find(VYN_PROPERTY_MAP* map, const char* name, VYN_PROPERTY** prop)
{
    return guarded<bool>(false, []() -> bool { fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_propmap_find is not available"); });
}

// The typed searches from here to the register one differ only in the name they report. None of
// them checks a property's type.
VYN_API bool vyn_propmap_find_integer(VYN_PROPERTY_MAP* map, const char* name, VYN_PROPERTY** prop)
{
    return guarded<bool>(
        false, []() -> bool { fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_propmap_find_integer is not available"); });
}

VYN_API bool vyn_propmap_find_float(VYN_PROPERTY_MAP* map, const char* name, VYN_PROPERTY** prop)
{
    return guarded<bool>(false,
                         []() -> bool { fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_propmap_find_float is not available"); });
}

VYN_API bool vyn_propmap_find_boolean(VYN_PROPERTY_MAP* map, const char* name, VYN_PROPERTY** prop)
{
    return guarded<bool>(
        false, []() -> bool { fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_propmap_find_boolean is not available"); });
}

VYN_API bool vyn_propmap_find_string(VYN_PROPERTY_MAP* map, const char* name, VYN_PROPERTY** prop)
{
    return guarded<bool>(false,
                         []() -> bool { fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_propmap_find_string is not available"); });
}

VYN_API bool vyn_propmap_find_command(VYN_PROPERTY_MAP* map, const char* name, VYN_PROPERTY** prop)
{
    return guarded<bool>(
        false, []() -> bool { fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_propmap_find_command is not available"); });
}

// *prop is untouched, so a caller that reuses one variable for several searches still holds the
// result of an earlier one.
VYN_API bool vyn_propmap_find_enumeration(VYN_PROPERTY_MAP* map, const char* name, VYN_PROPERTY** prop)
{
    return guarded<bool>(
        false, []() -> bool { fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_propmap_find_enumeration is not available"); });
}

VYN_API bool vyn_propmap_find_category(VYN_PROPERTY_MAP* map, const char* name, VYN_PROPERTY** prop)
{
    return guarded<bool>(
        false, []() -> bool { fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_propmap_find_category is not available"); });
}

VYN_API bool vyn_propmap_find_register(VYN_PROPERTY_MAP* map, const char* name, VYN_PROPERTY** prop)
{
    return guarded<bool>(
        false, []() -> bool { fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_propmap_find_register is not available"); });
}

// No list is allocated, so vyn_proplist_unref has nothing to release for this call.
VYN_API bool vyn_propmap_get_all(VYN_PROPERTY_MAP* map, VYN_PROPERTY_LIST** list)
{
    return guarded<bool>(false,
                         []() -> bool { fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_propmap_get_all is not available"); });
}

// *value keeps its former content. A caller that wants a default can set it before the call and
// ignore a false result.
VYN_API bool vyn_propmap_get_value_int64(VYN_PROPERTY_MAP* map, const char* name, int64_t* value)
{
    return guarded<bool>(
        false, []() -> bool { fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_propmap_get_value_int64 is not available"); });
}

// Neither buffer nor *length is written, so the length cannot be used to size a second call, and
// the buffer may lack a terminating zero.
VYN_API bool vyn_propmap_get_value_string(VYN_PROPERTY_MAP* map, const char* name, char* buffer, size_t* length)
{
    return guarded<bool>(
        false, []() -> bool { fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_propmap_get_value_string is not available"); });
}

// The value is not compared with any range: 0 and the largest int64_t fail in the same way.
VYN_API bool vyn_propmap_set_value_int64(VYN_PROPERTY_MAP* map, const char* name, int64_t value)
{
    return guarded<bool>(
        false, []() -> bool { fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_propmap_set_value_int64 is not available"); });
}

VYN_API bool vyn_propmap_set_value_bool(VYN_PROPERTY_MAP* map, const char* name, bool value)
{
    return guarded<bool>(
        false, []() -> bool { fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_propmap_set_value_bool is not available"); });
}

// value is not copied or kept, so the caller may free the string as soon as the call returns.
VYN_API bool vyn_propmap_set_value_string(VYN_PROPERTY_MAP* map, const char* name, const char* value)
{
    return guarded<bool>(
        false, []() -> bool { fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_propmap_set_value_string is not available"); });
}

// False means that the command was not started, so there is no completion to wait for.
VYN_API bool vyn_propmap_execute_command(VYN_PROPERTY_MAP* map, const char* name)
{
    return guarded<bool>(
        false, []() -> bool { fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_propmap_execute_command is not available"); });
}

// alloc is not called. *data and *size are left alone, so the caller must not free *data after
// false.
VYN_API bool vyn_propmap_serialize_to_memory(VYN_PROPERTY_MAP* map, vyn_allocation_function alloc, void** data,
                                             size_t* size)
{
    return guarded<bool>(
        false, []() -> bool { fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_propmap_serialize_to_memory is not available"); });
}

// data is not read, so a null pointer or a size of 0 makes no difference and no property is
// changed halfway.
VYN_API bool vyn_propmap_deserialize_from_memory(VYN_PROPERTY_MAP* map, const void* data, size_t size)
{
    return guarded<bool>(false, []() -> bool {
        fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_propmap_deserialize_from_memory is not available");
    });
}

// The count goes through size and the return value only signals success, so here a failure can be
// told from an empty list, unlike with the device counts.
VYN_API bool vyn_proplist_size(VYN_PROPERTY_LIST* list, size_t* size)
{
    return guarded<bool>(false,
                         []() -> bool { fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_proplist_size is not available"); });
}

// index is not compared with the list's size. *prop stays unset for each index.
VYN_API bool vyn_proplist_at(VYN_PROPERTY_LIST* list, size_t index, VYN_PROPERTY** prop)
{
    return guarded<bool>(false, []() -> bool { fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_proplist_at is not available"); });
}

VYN_API void vyn_proplist_unref(VYN_PROPERTY_LIST* list)
{
    guarded(0, [] {
        fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_proplist_unref is not available");
        return 0;
    });
}

// The property's reference count does not change. The null result must not replace the pointer the
// caller already holds.
VYN_API VYN_PROPERTY* vyn_prop_ref(VYN_PROPERTY* prop)
{
    return guarded<VYN_PROPERTY*>(
        nullptr, []() -> VYN_PROPERTY* { fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_prop_ref is not available"); });
}

VYN_API void vyn_prop_unref(VYN_PROPERTY* prop)
{
    guarded(0, [] {
        fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_prop_unref is not available");
        return 0;
    });
}

// The four text getters from here on return null for the property, which a user interface must
// replace by a text of its own.
VYN_API const char* vyn_prop_get_name(VYN_PROPERTY* prop)
{
    return guarded<const char*>(
        nullptr, []() -> const char* { fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_prop_get_name is not available"); });
}

VYN_API const char* vyn_prop_get_display_name(VYN_PROPERTY* prop)
{
    return guarded<const char*>(nullptr, []() -> const char* {
        fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_prop_get_display_name is not available");
    });
}

VYN_API const char* vyn_prop_get_description(VYN_PROPERTY* prop)
{
    return guarded<const char*>(
        nullptr, []() -> const char* { fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_prop_get_description is not available"); });
}

VYN_API const char* vyn_prop_get_tooltip(VYN_PROPERTY* prop)
{
    return guarded<const char*>(
        nullptr, []() -> const char* { fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_prop_get_tooltip is not available"); });
}

// 0 is the failure value. Choosing a typed accessor by it would treat a failed query as a property
// type.
VYN_API int32_t vyn_prop_get_type(VYN_PROPERTY* prop)
{
    return guarded<int32_t>(0,
                            []() -> int32_t { fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_prop_get_type is not available"); });
}

// Code that filters by comparing this with a threshold sees 0 for each property and cannot tell it
// from a real level without the error.
VYN_API int32_t vyn_prop_get_visibility(VYN_PROPERTY* prop)
{
    return guarded<int32_t>(
        0, []() -> int32_t { fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_prop_get_visibility is not available"); });
}

// False makes a property look unavailable, so a caller that hides unavailable ones hides it
// without reaching its value.
VYN_API bool vyn_prop_is_available(VYN_PROPERTY* prop)
{
    return guarded<bool>(false,
                         []() -> bool { fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_prop_is_available is not available"); });
}

// This false has the permissive meaning, "not locked". A caller that goes on to write the value
// then meets the setter's own error.
VYN_API bool vyn_prop_is_locked(VYN_PROPERTY* prop)
{
    return guarded<bool>(false,
                         []() -> bool { fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_prop_is_locked is not available"); });
}

// Like the lock query, the fallback suggests that writing is possible, although nothing about the
// property was read.
VYN_API bool vyn_prop_is_readonly(VYN_PROPERTY* prop)
{
    return guarded<bool>(false,
                         []() -> bool { fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_prop_is_readonly is not available"); });
}

// False does not rule out a running stream as the cause of a lock, because no stream is consulted.
VYN_API bool vyn_prop_is_likely_locked_by_stream(VYN_PROPERTY* prop)
{
    return guarded<bool>(false, []() -> bool {
        fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_prop_is_likely_locked_by_stream is not available");
    });
}

// No notification is added, so the caller keeps its context and has nothing to remove later.
VYN_API bool vyn_prop_event_add_notification(VYN_PROPERTY* prop, vyn_prop_notification_callback callback, void* context,
                                             vyn_release_callback release)
{
    return guarded<bool>(
        false, []() -> bool { fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_prop_event_add_notification is not available"); });
}

// callback and context would together name the registration to end. Here nothing is searched for,
// and no release function runs.
VYN_API bool vyn_prop_event_remove_notification(VYN_PROPERTY* prop, vyn_prop_notification_callback callback,
                                                void* context)
{
    return guarded<bool>(false, []() -> bool {
        fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_prop_event_remove_notification is not available");
    });
}

// A caller must test the result before using *value, as the number it finds there is its own.
VYN_API bool vyn_prop_integer_get_value(VYN_PROPERTY* prop, int64_t* value)
{
    return guarded<bool>(
        false, []() -> bool { fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_prop_integer_get_value is not available"); });
}

// The value is passed by copy and dropped, so reading the property back tells nothing about this
// call.
VYN_API bool vyn_prop_integer_set_value(VYN_PROPERTY* prop, int64_t value)
{
    return guarded<bool>(
        false, []() -> bool { fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_prop_integer_set_value is not available"); });
}

// Minimum, maximum and increment are separate calls that fail separately. A slider built from them
// has none of its three numbers.
VYN_API bool vyn_prop_integer_get_min(VYN_PROPERTY* prop, int64_t* value)
{
    return guarded<bool>(
        false, []() -> bool { fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_prop_integer_get_min is not available"); });
}

VYN_API bool vyn_prop_integer_get_max(VYN_PROPERTY* prop, int64_t* value)
{
    return guarded<bool>(
        false, []() -> bool { fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_prop_integer_get_max is not available"); });
}

// *value is not set to 0 or 1, so rounding to a multiple of it, such as value / inc * inc, could
// divide by whatever it held.
VYN_API bool vyn_prop_integer_get_inc(VYN_PROPERTY* prop, int64_t* value)
{
    return guarded<bool>(
        false, []() -> bool { fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_prop_integer_get_inc is not available"); });
}

// Returns the mode directly, so 0 may be a failure, while the increment itself comes through a
// pointer.
VYN_API int32_t vyn_prop_integer_get_inc_mode(VYN_PROPERTY* prop)
{
    return guarded<int32_t>(
        0, []() -> int32_t { fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_prop_integer_get_inc_mode is not available"); });
}

// Neither values nor *count is written. A loop that runs up to *count would use the capacity the
// caller had put there.
VYN_API bool vyn_prop_integer_get_valid_value_set(VYN_PROPERTY* prop, int64_t* values, size_t* count)
{
    return guarded<bool>(false, []() -> bool {
        fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_prop_integer_get_valid_value_set is not available");
    });
}

// The int32_t template argument fixes the type of the result. The literal 0 matches it by
// conversion.
VYN_API int32_t vyn_prop_integer_get_representation(VYN_PROPERTY* prop)
{
    return guarded<int32_t>(0, []() -> int32_t {
        fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_prop_integer_get_representation is not available");
    });
}

// Null is the failure value and not the sign of a number without a unit.
VYN_API const char* vyn_prop_integer_get_unit(VYN_PROPERTY* prop)
{
    return guarded<const char*>(nullptr, []() -> const char* {
        fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_prop_integer_get_unit is not available");
    });
}

// The double behind value is not set to NaN or 0. Only the return value shows that it holds no
// reading.
VYN_API bool vyn_prop_float_get_value(VYN_PROPERTY* prop, double* value)
{
    return guarded<bool>(
        false, []() -> bool { fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_prop_float_get_value is not available"); });
}

// No rounding or clamping takes place: an infinite value or NaN ends in the same error as 1.5.
VYN_API bool vyn_prop_float_set_value(VYN_PROPERTY* prop, double value)
{
    return guarded<bool>(
        false, []() -> bool { fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_prop_float_set_value is not available"); });
}

// Asking for the limits before a write does not help the caller to clamp, as *value holds no limit
// after false.
VYN_API bool vyn_prop_float_get_min(VYN_PROPERTY* prop, double* value)
{
    return guarded<bool>(false,
                         []() -> bool { fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_prop_float_get_min is not available"); });
}

VYN_API bool vyn_prop_float_get_max(VYN_PROPERTY* prop, double* value)
{
    return guarded<bool>(false,
                         []() -> bool { fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_prop_float_get_max is not available"); });
}

VYN_API bool vyn_prop_float_get_inc(VYN_PROPERTY* prop, double* value)
{
    return guarded<bool>(false,
                         []() -> bool { fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_prop_float_get_inc is not available"); });
}

// The mode is the return value here too, so the increment and its mode report failure in two
// different ways.
VYN_API int32_t vyn_prop_float_get_inc_mode(VYN_PROPERTY* prop)
{
    return guarded<int32_t>(
        0, []() -> int32_t { fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_prop_float_get_inc_mode is not available"); });
}

// count is a pointer, but it is not updated to the number of entries. The array may be null
// without changing the result.
VYN_API bool vyn_prop_float_get_valid_value_set(VYN_PROPERTY* prop, double* values, size_t* count)
{
    return guarded<bool>(false, []() -> bool {
        fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_prop_float_get_valid_value_set is not available");
    });
}

VYN_API int32_t vyn_prop_float_get_representation(VYN_PROPERTY* prop)
{
    return guarded<int32_t>(
        0, []() -> int32_t { fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_prop_float_get_representation is not available"); });
}

// Appending the result to a formatted number needs a null test, since printf's %s must not be
// given null.
VYN_API const char* vyn_prop_float_get_unit(VYN_PROPERTY* prop)
{
    return guarded<const char*>(
        nullptr, []() -> const char* { fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_prop_float_get_unit is not available"); });
}

// The 0 is not a chosen notation, so a caller needs a default of its own for formatting.
VYN_API int32_t vyn_prop_float_get_display_notation(VYN_PROPERTY* prop)
{
    return guarded<int32_t>(0, []() -> int32_t {
        fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_prop_float_get_display_notation is not available");
    });
}

// int64_t is named because a bare 0 would make guarded() work with int. Used as a precision, 0
// would print 1.25 without decimals.
VYN_API int64_t vyn_prop_float_get_display_precision(VYN_PROPERTY* prop)
{
    return guarded<int64_t>(0, []() -> int64_t {
        fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_prop_float_get_display_precision is not available");
    });
}

// Two booleans are in play: the return value says whether the read worked, and *value, which is
// unchanged, would hold the setting.
VYN_API bool vyn_prop_boolean_get_value(VYN_PROPERTY* prop, bool* value)
{
    return guarded<bool>(
        false, []() -> bool { fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_prop_boolean_get_value is not available"); });
}

VYN_API bool vyn_prop_boolean_set_value(VYN_PROPERTY* prop, bool value)
{
    return guarded<bool>(
        false, []() -> bool { fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_prop_boolean_set_value is not available"); });
}

// The caller's buffer keeps its old bytes, so it must not be printed after false unless it was
// filled beforehand.
VYN_API bool vyn_prop_string_get_value(VYN_PROPERTY* prop, char* buffer, size_t* length)
{
    return guarded<bool>(
        false, []() -> bool { fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_prop_string_get_value is not available"); });
}

// Takes an explicit length, unlike the property map's string setter, but reads neither the length
// nor the bytes.
VYN_API bool vyn_prop_string_set_value(VYN_PROPERTY* prop, const char* buffer, size_t length)
{
    return guarded<bool>(
        false, []() -> bool { fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_prop_string_set_value is not available"); });
}

// *max_length is not written, so it must not be used to allocate a buffer after false.
VYN_API bool vyn_prop_string_get_max_len(VYN_PROPERTY* prop, uint64_t* max_length)
{
    return guarded<bool>(
        false, []() -> bool { fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_prop_string_get_max_len is not available"); });
}

VYN_API bool vyn_prop_command_execute(VYN_PROPERTY* prop)
{
    return guarded<bool>(
        false, []() -> bool { fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_prop_command_execute is not available"); });
}

// The return value reports the query and *is_done the command. A loop that waits only on *is_done,
// ignoring false, may not end.
VYN_API bool vyn_prop_command_is_done(VYN_PROPERTY* prop, bool* is_done)
{
    return guarded<bool>(
        false, []() -> bool { fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_prop_command_is_done is not available"); });
}

// No list of entries is made, so the caller has neither entries to walk nor a list to unref.
VYN_API bool vyn_prop_enum_get_entries(VYN_PROPERTY* prop, VYN_PROPERTY_LIST** entries)
{
    return guarded<bool>(
        false, []() -> bool { fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_prop_enum_get_entries is not available"); });
}

VYN_API bool vyn_prop_enum_get_selected_entry(VYN_PROPERTY* prop, VYN_PROPERTY** entry)
{
    return guarded<bool>(
        false, []() -> bool { fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_prop_enum_get_selected_entry is not available"); });
}

// No reference to entry is taken, and whether it belongs to prop is not checked.
VYN_API bool vyn_prop_enum_set_selected_entry(VYN_PROPERTY* prop, VYN_PROPERTY* entry)
{
    return guarded<bool>(
        false, []() -> bool { fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_prop_enum_set_selected_entry is not available"); });
}

// entry_name is not looked up, so false does not mean that the name is unknown.
VYN_API bool vyn_prop_enum_set_value(VYN_PROPERTY* prop, const char* entry_name)
{
    return guarded<bool>(false,
                         []() -> bool { fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_prop_enum_set_value is not available"); });
}

// Reads from the enumeration itself, whereas vyn_prop_enumentry_get_int_value takes a single
// entry. Both leave *value alone.
VYN_API bool vyn_prop_enum_get_int_value(VYN_PROPERTY* prop, int64_t* value)
{
    return guarded<bool>(
        false, []() -> bool { fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_prop_enum_get_int_value is not available"); });
}

VYN_API bool vyn_prop_enum_set_int_value(VYN_PROPERTY* prop, int64_t value)
{
    return guarded<bool>(
        false, []() -> bool { fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_prop_enum_set_int_value is not available"); });
}

VYN_API bool vyn_prop_enumentry_get_int_value(VYN_PROPERTY* entry, int64_t* value)
{
    return guarded<bool>(
        false, []() -> bool { fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_prop_enumentry_get_int_value is not available"); });
}

// *features is not set, so a tree view that descends through categories stops at this level.
VYN_API bool vyn_prop_category_get_features(VYN_PROPERTY* prop, VYN_PROPERTY_LIST** features)
{
    return guarded<bool>(
        false, []() -> bool { fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_prop_category_get_features is not available"); });
}

// A caller that sizes its memory by *size must check the result first, since the number is still
// its own.
VYN_API bool vyn_prop_register_get_size(VYN_PROPERTY* prop, uint64_t* size)
{
    return guarded<bool>(
        false, []() -> bool { fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_prop_register_get_size is not available"); });
}

// None of the size bytes is read or written to the device, so there is no partly written register
// after false.
VYN_API bool vyn_prop_register_set_value(VYN_PROPERTY* prop, const void* data, size_t size)
{
    return guarded<bool>(
        false, []() -> bool { fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_prop_register_set_value is not available"); });
}

VYN_API VYN_SINK* vyn_sink_ref(VYN_SINK* sink)
{
    return guarded<VYN_SINK*>(nullptr,
                              []() -> VYN_SINK* { fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_sink_ref is not available"); });
}

VYN_API void vyn_sink_unref(VYN_SINK* sink)
{
    guarded(0, [] {
        fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_sink_unref is not available");
        return 0;
    });
}

VYN_API int32_t vyn_sink_get_type(VYN_SINK* sink)
{
    return guarded<int32_t>(0,
                            []() -> int32_t { fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_sink_get_type is not available"); });
}

VYN_API bool vyn_queuesink_create(VYN_SINK** sink, const struct vyn_queuesink_config* config)
{
    return guarded<bool>(false,
                         []() -> bool { fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_queuesink_create is not available"); });
}

VYN_API bool vyn_queuesink_pop_output_buffer(VYN_SINK* sink, VYN_IMAGE_BUFFER** buffer)
{
    return guarded<bool>(
        false, []() -> bool { fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_queuesink_pop_output_buffer is not available"); });
}

VYN_API bool vyn_queuesink_alloc_and_queue_buffers(VYN_SINK* sink, uint64_t count)
{
    return guarded<bool>(false, []() -> bool {
        fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_queuesink_alloc_and_queue_buffers is not available");
    });
}

// config is not read and no callbacks in it are called, so whatever it refers to remains the
// caller's to free.
VYN_API bool vyn_bufferpool_create(VYN_BUFFER_POOL** pool, const struct vyn_bufferpool_config* config)
{
    return guarded<bool>(false,
                         []() -> bool { fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_bufferpool_create is not available"); });
}

// With options null or set, the result is the same: no memory is allocated and *buffer is not
// written.
VYN_API bool vyn_bufferpool_get_buffer(VYN_BUFFER_POOL* pool, const struct vyn_image_type* image_type,
                                       const struct vyn_bufferpool_allocation_options* options,
                                       VYN_IMAGE_BUFFER** buffer)
{
    return guarded<bool>(
        false, []() -> bool { fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_bufferpool_get_buffer is not available"); });
}

// Does not give up a reference, so the pool's memory is not freed by this call.
VYN_API void vyn_bufferpool_unref(VYN_BUFFER_POOL* pool)
{
    guarded(0, [] {
        fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_bufferpool_unref is not available");
        return 0;
    });
}

// *image_type is not zeroed, so its width, height and format must not be used to compute a size
// after false.
VYN_API bool vyn_imagebuffer_get_image_type(VYN_IMAGE_BUFFER* buffer, struct vyn_image_type* image_type)
{
    return guarded<bool>(
        false, []() -> bool { fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_imagebuffer_get_image_type is not available"); });
}

// Null must be tested before any row address is formed from it: adding an offset gives a pointer
// that looks set but is not valid.
VYN_API void* vyn_imagebuffer_get_ptr(VYN_IMAGE_BUFFER* buffer)
{
    return guarded<void*>(
        nullptr, []() -> void* { fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_imagebuffer_get_ptr is not available"); });
}

// A pitch of 0 puts each row at the same address: for row 3, data + 3 * 0 is data again.
VYN_API size_t vyn_imagebuffer_get_pitch(VYN_IMAGE_BUFFER* buffer)
{
    return guarded<size_t>(
        0, []() -> size_t { fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_imagebuffer_get_pitch is not available"); });
}

// The destination keeps its former picture, which can pass for a fresh one if the result is
// ignored.
VYN_API bool vyn_imagebuffer_copy(VYN_IMAGE_BUFFER* source, VYN_IMAGE_BUFFER* destination, uint32_t flags)
{
    return guarded<bool>(false,
                         []() -> bool { fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_imagebuffer_copy is not available"); });
}

// data is not wrapped and release is not called, so the memory stays wholly with the caller, who
// frees it after false.
VYN_API bool vyn_imagebuffer_wrap_memory(VYN_IMAGE_BUFFER** buffer, void* data, size_t size, size_t pitch,
                                         const struct vyn_image_type* image_type, vyn_memory_release_callback release,
                                         void* context)
{
    return guarded<bool>(
        false, []() -> bool { fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_imagebuffer_wrap_memory is not available"); });
}

// Fails before the path is opened, so no empty or partial picture is left behind. options may be
// null without changing that.
VYN_API bool vyn_imagebuffer_save_as_bmpW(VYN_IMAGE_BUFFER* buffer, const wchar_t* path,
                                          const struct vyn_save_bmp_options* options)
{
    return guarded<bool>(
        false, []() -> bool { fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_imagebuffer_save_as_bmpW is not available"); });
}

VYN_API bool vyn_imagebuffer_save_as_pngW(VYN_IMAGE_BUFFER* buffer, const wchar_t* path,
                                          const struct vyn_save_png_options* options)
{
    return guarded<bool>(
        false, []() -> bool { fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_imagebuffer_save_as_pngW is not available"); });
}

// The error is the same whatever the options ask for, so trying again with another quality does
// not help.
VYN_API bool vyn_imagebuffer_save_as_jpegW(VYN_IMAGE_BUFFER* buffer, const wchar_t* path,
                                           const struct vyn_save_jpeg_options* options)
{
    return guarded<bool>(
        false, []() -> bool { fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_imagebuffer_save_as_jpegW is not available"); });
}

VYN_API bool vyn_imagebuffer_save_as_tiffW(VYN_IMAGE_BUFFER* buffer, const wchar_t* path,
                                           const struct vyn_save_tiff_options* options)
{
    return guarded<bool>(
        false, []() -> bool { fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_imagebuffer_save_as_tiffW is not available"); });
}

// The buffer is not handed back to a sink or freed here. A caller that counts on this to return
// buffers sees none come back.
VYN_API void vyn_imagebuffer_unref(VYN_IMAGE_BUFFER* buffer)
{
    guarded(0, [] {
        fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_imagebuffer_unref is not available");
        return 0;
    });
}

// The number is not inspected, so null does not single out an unknown pixel format.
VYN_API const char* vyn_pixelformat_tostring(uint32_t pixel_format)
{
    return guarded<const char*>(
        nullptr, []() -> const char* { fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_pixelformat_tostring is not available"); });
}

// Used in a size, the fallback gives nothing to allocate: 640 pixels times 0 bits is 0 bytes. Used
// as a divisor, it is undefined behaviour.
VYN_API int32_t vyn_pixelformat_bpp(uint32_t pixel_format)
{
    return guarded<int32_t>(
        0, []() -> int32_t { fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_pixelformat_bpp is not available"); });
}

// Adds no reference to the display, so the caller's own one must last as long as it uses the
// handle.
VYN_API VYN_DISPLAY* vyn_display_ref(VYN_DISPLAY* display)
{
    return guarded<VYN_DISPLAY*>(
        nullptr, []() -> VYN_DISPLAY* { fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_display_ref is not available"); });
}

VYN_API void vyn_display_unref(VYN_DISPLAY* display)
{
    guarded(0, [] {
        fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_display_unref is not available");
        return 0;
    });
}

// The display is not told about the window, so the caller cannot rely on drawing having ended when
// this returns.
VYN_API bool vyn_display_external_opengl_notify_window_closed(VYN_DISPLAY* display)
{
    return guarded<bool>(false, []() -> bool {
        fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_display_external_opengl_notify_window_closed is not available");
    });
}

// Here type comes before the output pointer. It is not checked, and *writer is not written for any
// value.
VYN_API bool vyn_videowriter_create(uint32_t type, VYN_VIDEO_WRITER** writer)
{
    return guarded<bool>(false,
                         []() -> bool { fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_videowriter_create is not available"); });
}

// No file is begun: path, image_type and frame_rate are ignored, so a rate of 0 is not reported as
// such.
VYN_API bool vyn_videowriter_begin_fileW(VYN_VIDEO_WRITER* writer, const wchar_t* path,
                                         const struct vyn_image_type* image_type, double frame_rate)
{
    return guarded<bool>(
        false, []() -> bool { fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_videowriter_begin_fileW is not available"); });
}

// The frame is not encoded and no reference to buffer is kept, so the caller may reuse it at once.
VYN_API bool vyn_videowriter_add_frame(VYN_VIDEO_WRITER* writer, VYN_IMAGE_BUFFER* buffer)
{
    return guarded<bool>(
        false, []() -> bool { fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_videowriter_add_frame is not available"); });
}

// False does not say that data was lost on closing: the writer is not examined.
VYN_API bool vyn_videowriter_finish_file(VYN_VIDEO_WRITER* writer)
{
    return guarded<bool>(
        false, []() -> bool { fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_videowriter_finish_file is not available"); });
}

// *map stays unset, so encoder settings cannot be reached through it after false.
VYN_API bool vyn_videowriter_get_property_map(VYN_VIDEO_WRITER* writer, VYN_PROPERTY_MAP** map)
{
    return guarded<bool>(
        false, []() -> bool { fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_videowriter_get_property_map is not available"); });
}

// Does not finish a file or free the writer, and as a void function it cannot tell the caller so.
VYN_API void vyn_videowriter_unref(VYN_VIDEO_WRITER* writer)
{
    guarded(0, [] {
        fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_videowriter_unref is not available");
        return 0;
    });
}

// json is not parsed, so well-formed and malformed text give the same error and no virtual device
// is set up.
VYN_API bool vyn_test_configure_virtual_devices(const char* json)
{
    return guarded<bool>(false, []() -> bool {
        fail(VYN_ERROR_NOT_IMPLEMENTED, "vyn_test_configure_virtual_devices is not available");
    });
}

} // extern "C"
