/*
 * vyncore: the camera library of Vantrel (C interface).
 *
 * Conventions shared by every function:
 * - Objects are opaque, reference-counted, thread-safe handles. A handle from a create, find, get, at or pop
 *   function carries one reference for the caller. `*_ref(h)` adds one and returns h (null gives null);
 *   `*_unref(h)` drops one and accepts null.
 * - Every call sets the calling thread's last error (vyn_get_last_error): code 0 on success, a VYN_ERROR_* code and
 *   a message on failure. Before vyn_init_library every call fails with VYN_ERROR_LIBRARY_NOT_INITIALIZED (5).
 *   Functions that return their value directly (texts, types, states, counts) report failure only there.
 * - Texts are UTF-8, zero-terminated. Text getters return a string owned by the handle (valid while the caller
 *   holds its reference; copy it at once) or null.
 * - In/out lengths: on entry the buffer size (bytes or elements), on return the length needed including the
 *   terminating zero (texts) or the element count. The call returns false when the buffer is too small.
 * - Registrations take callback, context and release callback. On success the library owns the context and calls
 *   release exactly once when it drops it; on failure it neither keeps nor releases it. After a removal returns,
 *   no call of that registration is running or can start (a removal from inside the callback itself is allowed).
 *   Callbacks run on library threads, never inside the call that registered them.
 * - W functions take wide paths (wchar_t holds Unicode code points).
 * - Paths marked TEST ONLY exist for the project's tests and are never part of a user's setup.
 */
#ifndef VYNCORE_H
#define VYNCORE_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <wchar.h>

#if defined(VYNCORE_BUILDING)
#define VYN_API __attribute__((visibility("default")))
#else
#define VYN_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- handles ---------------------------------------------------------------------------------------------- */
typedef struct VYN_DEVICE_ENUM VYN_DEVICE_ENUM;
typedef struct VYN_DEVICE_INTERFACE VYN_DEVICE_INTERFACE;
typedef struct VYN_DEVICE_INFO VYN_DEVICE_INFO;
typedef struct VYN_GRABBER VYN_GRABBER;
typedef struct VYN_PROPERTY_MAP VYN_PROPERTY_MAP;
typedef struct VYN_PROPERTY_LIST VYN_PROPERTY_LIST;
typedef struct VYN_PROPERTY VYN_PROPERTY;
typedef struct VYN_SINK VYN_SINK;
typedef struct VYN_IMAGE_BUFFER VYN_IMAGE_BUFFER;
typedef struct VYN_BUFFER_POOL VYN_BUFFER_POOL;
typedef struct VYN_DISPLAY VYN_DISPLAY;
typedef struct VYN_VIDEO_WRITER VYN_VIDEO_WRITER;

/* ---- codes ------------------------------------------------------------------------------------------------ */
enum VYN_ERROR {
    VYN_ERROR_SUCCESS = 0,
    VYN_ERROR_UNKNOWN = 1,
    VYN_ERROR_INTERNAL = 2,
    VYN_ERROR_NOT_IMPLEMENTED = 3, /* the function or format is not available in this build */
    VYN_ERROR_INVALID_HANDLE = 4,  /* a null or unsuitable handle */
    VYN_ERROR_LIBRARY_NOT_INITIALIZED = 5,
    VYN_ERROR_INVALID_PARAMETER = 6,
    VYN_ERROR_BUFFER_TOO_SMALL = 7,
    VYN_ERROR_INVALID_OPERATION = 8, /* not possible in the object's present state */
    VYN_ERROR_NOT_FOUND = 9,         /* no such feature, device or entry */
    VYN_ERROR_DEVICE_INVALID = 10,   /* the device was lost */
    VYN_ERROR_PROPERTY_TYPE_MISMATCH = 11,
    VYN_ERROR_PROPERTY_NOT_AVAILABLE = 12,
    VYN_ERROR_PROPERTY_NOT_WRITABLE = 13, /* read-only or locked */
    VYN_ERROR_PROPERTY_VALUE_OUT_OF_RANGE = 14,
    VYN_ERROR_PROPERTY_VALUE_INVALID = 15, /* off the increment, unknown entry, bad text */
    VYN_ERROR_TIMEOUT = 16,
    VYN_ERROR_FILE_IO = 17,
    VYN_ERROR_CONVERSION_NOT_SUPPORTED = 18,
    VYN_ERROR_NO_DATA = 19,      /* e.g. the output queue is empty */
    VYN_ERROR_DEVICE_ERROR = 20, /* the camera or its transport refused or failed */
};

enum VYN_PROPERTY_TYPE {
    VYN_PROPTYPE_INTEGER = 1,
    VYN_PROPTYPE_FLOAT = 2,
    VYN_PROPTYPE_ENUMERATION = 3,
    VYN_PROPTYPE_BOOLEAN = 4,
    VYN_PROPTYPE_STRING = 5,
    VYN_PROPTYPE_COMMAND = 6,
    VYN_PROPTYPE_CATEGORY = 7,
    VYN_PROPTYPE_REGISTER = 8,
    VYN_PROPTYPE_ENUMENTRY = 9, /* entries of an enumeration (vyn_prop_enum_get_entries) */
};

enum VYN_PROPERTY_VISIBILITY {
    VYN_PROPVIS_BEGINNER = 0,
    VYN_PROPVIS_EXPERT = 1,
    VYN_PROPVIS_GURU = 2,
    VYN_PROPVIS_INVISIBLE = 3,
};

enum VYN_PROPERTY_INCREMENT_MODE {
    VYN_PROPINCMODE_INCREMENT = 0, /* vyn_prop_*_get_inc gives the step */
    VYN_PROPINCMODE_VALUESET = 1,  /* vyn_prop_*_get_valid_value_set gives the values */
    VYN_PROPINCMODE_NONE = 2,      /* floats without a step */
};

enum VYN_PROPERTY_INT_REPRESENTATION {
    VYN_PROPINTREP_LINEAR = 0,
    VYN_PROPINTREP_LOGARITHMIC = 1,
    VYN_PROPINTREP_BOOLEAN = 2,
    VYN_PROPINTREP_PURENUMBER = 3,
    VYN_PROPINTREP_HEXNUMBER = 4,
    VYN_PROPINTREP_IPV4ADDRESS = 5,
    VYN_PROPINTREP_MACADDRESS = 6,
};

enum VYN_PROPERTY_FLOAT_REPRESENTATION {
    VYN_PROPFLOATREP_LINEAR = 0,
    VYN_PROPFLOATREP_LOGARITHMIC = 1,
    VYN_PROPFLOATREP_PURENUMBER = 2,
};

enum VYN_PROPERTY_DISPLAY_NOTATION {
    VYN_PROPDISPNOTATION_AUTOMATIC = 0,
    VYN_PROPDISPNOTATION_FIXED = 1,
    VYN_PROPDISPNOTATION_SCIENTIFIC = 2,
};

enum VYN_TRANSPORT_LAYER_TYPE {
    VYN_TLTYPE_UNKNOWN = 0,
    VYN_TLTYPE_GIGEVISION = 1,
    VYN_TLTYPE_USB3VISION = 2,
    VYN_TLTYPE_VIRTUAL = 3, /* the library's own virtual cameras */
};

enum VYN_SINK_TYPE {
    VYN_SINK_TYPE_QUEUESINK = 4,
    VYN_SINK_TYPE_SNAPSINK = 5,
};

enum VYN_VIDEO_WRITER_TYPE {
    VYN_VIDEO_WRITER_TYPE_MP4_H264 = 0,
    VYN_VIDEO_WRITER_TYPE_MP4_H265 = 1,
};

/* Pixel formats: GenICam PFNC codes, plus the library's own codes with bit 31 set (LIB_): every code that
 * vyn_pixelformat_tostring names. */
#define VYN_PIXELFORMAT_MONO8 0x01080001u
#define VYN_PIXELFORMAT_MONO10 0x01100003u
#define VYN_PIXELFORMAT_MONO10_PACKED 0x010C0004u
#define VYN_PIXELFORMAT_MONO10P 0x010A0046u
#define VYN_PIXELFORMAT_MONO12 0x01100005u
#define VYN_PIXELFORMAT_MONO12_PACKED 0x010C0006u
#define VYN_PIXELFORMAT_MONO12P 0x010C0047u
#define VYN_PIXELFORMAT_MONO14 0x01100025u
#define VYN_PIXELFORMAT_MONO16 0x01100007u
#define VYN_PIXELFORMAT_BAYER_GR8 0x01080008u
#define VYN_PIXELFORMAT_BAYER_RG8 0x01080009u
#define VYN_PIXELFORMAT_BAYER_GB8 0x0108000Au
#define VYN_PIXELFORMAT_BAYER_BG8 0x0108000Bu
#define VYN_PIXELFORMAT_BAYER_GR10 0x0110000Cu
#define VYN_PIXELFORMAT_BAYER_RG10 0x0110000Du
#define VYN_PIXELFORMAT_BAYER_GB10 0x0110000Eu
#define VYN_PIXELFORMAT_BAYER_BG10 0x0110000Fu
#define VYN_PIXELFORMAT_BAYER_GR12 0x01100010u
#define VYN_PIXELFORMAT_BAYER_RG12 0x01100011u
#define VYN_PIXELFORMAT_BAYER_GB12 0x01100012u
#define VYN_PIXELFORMAT_BAYER_BG12 0x01100013u
#define VYN_PIXELFORMAT_BAYER_GR16 0x0110002Eu
#define VYN_PIXELFORMAT_BAYER_RG16 0x0110002Fu
#define VYN_PIXELFORMAT_BAYER_GB16 0x01100030u
#define VYN_PIXELFORMAT_BAYER_BG16 0x01100031u
#define VYN_PIXELFORMAT_BAYER_GR10_PACKED 0x010C0026u
#define VYN_PIXELFORMAT_BAYER_RG10_PACKED 0x010C0027u
#define VYN_PIXELFORMAT_BAYER_GB10_PACKED 0x010C0028u
#define VYN_PIXELFORMAT_BAYER_BG10_PACKED 0x010C0029u
#define VYN_PIXELFORMAT_BAYER_GR12_PACKED 0x010C002Au
#define VYN_PIXELFORMAT_BAYER_RG12_PACKED 0x010C002Bu
#define VYN_PIXELFORMAT_BAYER_GB12_PACKED 0x010C002Cu
#define VYN_PIXELFORMAT_BAYER_BG12_PACKED 0x010C002Du
#define VYN_PIXELFORMAT_BAYER_BG10P 0x010A0052u
#define VYN_PIXELFORMAT_BAYER_GB10P 0x010A0054u
#define VYN_PIXELFORMAT_BAYER_GR10P 0x010A0056u
#define VYN_PIXELFORMAT_BAYER_RG10P 0x010A0058u
#define VYN_PIXELFORMAT_BAYER_BG12P 0x010C0053u
#define VYN_PIXELFORMAT_BAYER_GB12P 0x010C0055u
#define VYN_PIXELFORMAT_BAYER_GR12P 0x010C0057u
#define VYN_PIXELFORMAT_BAYER_RG12P 0x010C0059u
#define VYN_PIXELFORMAT_RGB8 0x02180014u
#define VYN_PIXELFORMAT_BGR8 0x02180015u
#define VYN_PIXELFORMAT_RGBA8 0x02200016u
#define VYN_PIXELFORMAT_BGRA8 0x02200017u
#define VYN_PIXELFORMAT_BGRA16 0x02400051u
#define VYN_PIXELFORMAT_YUV422_8 0x02100032u
#define VYN_PIXELFORMAT_YCBCR422_8 0x0210003Bu
#define VYN_PIXELFORMAT_YUV422_8_UYVY 0x0210001Fu
#define VYN_PIXELFORMAT_YUV411_8_UYYVYY 0x020C001Eu
#define VYN_PIXELFORMAT_YCBCR411_8_CBYYCRYY 0x020C003Cu
#define VYN_PIXELFORMAT_YCBCR411_8 0x020C005Au
#define VYN_PIXELFORMAT_LIB_MONO8 0x8108000Au   /* the library's own 8-bit mono */
#define VYN_PIXELFORMAT_LIB_MONO12P 0x810C000Bu /* the library's own 12-bit packed mono */
#define VYN_PIXELFORMAT_LIB_MONO16 0x8110000Cu  /* the library's own 16-bit mono */
/* The library's own processed camera formats over a standard layout, its multi-channel processed outputs (stored
 * and sized, not converted) and the raw frames of polarisation sensors (shown as grey). */
#define VYN_PIXELFORMAT_LIB_BAYER_BG8 0x8108000Du
#define VYN_PIXELFORMAT_LIB_BAYER_BG12P 0x810C000Eu
#define VYN_PIXELFORMAT_LIB_BAYER_GB16 0x8110000Fu
#define VYN_PIXELFORMAT_LIB_MONO12_PACKED 0x810C0010u
#define VYN_PIXELFORMAT_LIB_BAYER_BG12_PACKED 0x810C0011u
#define VYN_PIXELFORMAT_LIB_PROCESSED32 0x82200100u
#define VYN_PIXELFORMAT_LIB_PROCESSED64A 0x82400101u
#define VYN_PIXELFORMAT_LIB_PROCESSED64B 0x82400102u
#define VYN_PIXELFORMAT_LIB_PROCESSED128 0x82800103u
#define VYN_PIXELFORMAT_LIB_POLARIZED8 0x8108FF01u
#define VYN_PIXELFORMAT_LIB_POLARIZED10P 0x810AFF01u
#define VYN_PIXELFORMAT_LIB_POLARIZED12P 0x810CFF01u
#define VYN_PIXELFORMAT_LIB_POLARIZED16 0x8110FF01u
#define VYN_PIXELFORMAT_INVALID 0xFFFFFFFFu

/* ---- records ---------------------------------------------------------------------------------------------- */

/* Configuration of vyn_init_library. log_level: 0 off, 1 error, 2 warning, 3 info, 4 debug, for the library's own
 * log (log_file and/or standard error, chosen by log_targets: bit 0 the log file, bit 1 standard error); without
 * either the library writes into the program's default spdlog logger. internal_log_level: above 0, the camera
 * transport's (Aravis's) messages on standard error (1 warning, 2 info, 3 debug). The program starts with
 * (2, 0, 1, NULL, 0). */
struct vyn_init_config {
    int32_t log_level;
    int32_t internal_log_level;
    int32_t log_targets;
    const char* log_file; /* UTF-8 path or NULL */
    uint64_t reserved;    /* 0 */
};

struct vyn_image_type {
    uint32_t pixel_format; /* VYN_PIXELFORMAT_* / PFNC */
    int32_t width;
    int32_t height;
};

/* Nine stream counters since the stream was set up. */
struct vyn_stream_statistics {
    uint64_t device_delivered;          /* [0] frames completed by the transport */
    uint64_t device_transmission_error; /* [1] frames lost or broken in transmission */
    uint64_t transform_underrun;        /* [2] frames dropped because no conversion buffer was free */
    uint64_t driver_underrun;           /* [3] frames dropped for want of a free buffer (all waiting or held) */
    uint64_t transform_delivered;       /* [4] frames converted */
    uint64_t sink_underrun;             /* [5] filled frames a sink dropped (0: the queue sink keeps them all) */
    uint64_t sink_delivered;            /* [6] frames delivered to the sink */
    uint64_t sink_ignored;              /* [7] frames discarded while acquisition was paused */
    uint64_t device_incomplete;         /* [8] frames the transport delivered incomplete */
};

typedef void (*vyn_release_callback)(void* context);

/* Optional buffer memory provider of queue sinks and pools (all NULL for the library's own memory).
 * allocate: returns the memory for one buffer (at least size bytes) in *buffer and a tag in *buffer_context.
 * free: gives it back. release: the library no longer uses the allocator context. Library threads. */
typedef bool (*vyn_allocate_buffer_callback)(void* allocator_context, size_t size, size_t alignment, void** buffer,
                                             void** buffer_context);
typedef void (*vyn_free_buffer_callback)(void* allocator_context, void* buffer, size_t size, void* buffer_context);
typedef void (*vyn_allocator_release_callback)(void* allocator_context);

/* Queue sink callbacks, all on library threads. */
/* Once at vyn_grabber_stream_setup: the frame type and the least number of buffers the stream needs. The
 * listener may call vyn_queuesink_alloc_and_queue_buffers from inside; false refuses the connection. */
typedef bool (*vyn_sink_connected_callback)(VYN_SINK* sink, void* context, const struct vyn_image_type* image_type,
                                            uint64_t min_buffers_required);
/* Once at stream stop; after vyn_grabber_stream_stop returns no sink callback runs any more. */
typedef void (*vyn_sink_disconnected_callback)(VYN_SINK* sink, void* context);
/* Once per buffer queued into the output queue (pop one buffer per call). */
typedef void (*vyn_frames_queued_callback)(VYN_SINK* sink, void* context);

struct vyn_queuesink_config {
    vyn_release_callback release;                     /* of context */
    vyn_sink_connected_callback sink_connected;       /* or NULL: accept, queue nothing */
    vyn_sink_disconnected_callback sink_disconnected; /* or NULL */
    vyn_frames_queued_callback frames_queued;         /* or NULL */
    void* context;
    const uint32_t* accepted_pixel_formats; /* NULL with count 0: the device's format */
    uint64_t num_accepted_pixel_formats;
    vyn_allocate_buffer_callback allocate_buffer;
    vyn_free_buffer_callback free_buffer;
    vyn_allocator_release_callback allocator_release;
    void* allocator_context;
    uint64_t buffer_limit; /* most buffers the sink allocates; 0: the library's choice */
};

struct vyn_bufferpool_config {
    uint64_t cache_buffers_max; /* free buffers kept for reuse (default 1) */
    uint64_t cache_bytes_max;   /* bytes kept for reuse; 0: no byte limit */
    vyn_allocate_buffer_callback allocate_buffer;
    vyn_free_buffer_callback free_buffer;
    vyn_allocator_release_callback allocator_release;
    void* allocator_context;
};

struct vyn_bufferpool_allocation_options {
    int64_t alignment;   /* 0: default */
    int64_t pitch;       /* 0: the format's least pitch */
    int64_t buffer_size; /* 0: pitch * height */
};

/* Called once when the library no longer needs wrapped memory (library thread or the last unref's thread). */
typedef void (*vyn_memory_release_callback)(void* data, size_t size, void* context);

struct vyn_save_bmp_options {
    uint32_t flags; /* 0 */
};
struct vyn_save_png_options {
    uint32_t flags;             /* 0 */
    uint32_t compression_level; /* 0: default, else 1..9 */
};
struct vyn_save_jpeg_options {
    int32_t quality_pct; /* 1..100 */
};
struct vyn_save_tiff_options {
    uint32_t flags; /* 0 */
};

/* Callbacks of registrations, all on library threads. */
typedef void (*vyn_device_list_changed_callback)(VYN_DEVICE_ENUM* enumerator, void* context);
typedef void (*vyn_device_lost_callback)(VYN_GRABBER* grabber, void* context);
typedef void (*vyn_prop_notification_callback)(VYN_PROPERTY* prop, void* context);
typedef void* (*vyn_allocation_function)(size_t size);

/* ---- library (4) ------------------------------------------------------------------------------------------ */
/* Initialises the library; config may be NULL (defaults). Calling it again succeeds and keeps the first settings. */
VYN_API bool vyn_init_library(const struct vyn_init_config* config);
/* Version text into buffer (in/out length incl. zero); flags 0. */
VYN_API bool vyn_get_version_info(char* buffer, size_t* length, uint32_t flags);
/* The calling thread's last error. code may be NULL; buffer and length NULL fetch the code alone. False when the
 * buffer is too small (length then holds the size needed). Does not change the last error itself. */
VYN_API bool vyn_get_last_error(int32_t* code, char* buffer, size_t* length);
/* Now on the host's steady clock that capture times count on (vyn_imagebuffer_get_capture_time), in nanoseconds.
 * Any thread; never fails, needs no vyn_init_library and does not change the last error. */
VYN_API int64_t vyn_get_steady_time_ns(void);

/* ---- devenum (10) ----------------------------------------------------------------------------------------- */
VYN_API bool vyn_devenum_create(VYN_DEVICE_ENUM** enumerator);
VYN_API VYN_DEVICE_ENUM* vyn_devenum_ref(VYN_DEVICE_ENUM* enumerator);
/* The last unref ends the enumerator's registrations: no callback runs after it returns. */
VYN_API void vyn_devenum_unref(VYN_DEVICE_ENUM* enumerator);
/* Takes a new snapshot of all reachable devices (every interface). */
VYN_API bool vyn_devenum_update_device_list(VYN_DEVICE_ENUM* enumerator);
/* Devices of the last snapshot; -1 on failure. */
VYN_API int32_t vyn_devenum_get_device_count(VYN_DEVICE_ENUM* enumerator);
VYN_API bool vyn_devenum_get_devinfo(VYN_DEVICE_ENUM* enumerator, int32_t index, VYN_DEVICE_INFO** devinfo);
VYN_API bool vyn_devenum_update_interface_list(VYN_DEVICE_ENUM* enumerator);
VYN_API int32_t vyn_devenum_get_interface_count(VYN_DEVICE_ENUM* enumerator);
VYN_API bool vyn_devenum_get_devitf(VYN_DEVICE_ENUM* enumerator, int32_t index, VYN_DEVICE_INTERFACE** devitf);
/* The callback runs on the device watcher's thread whenever the set of reachable devices changes. No removal:
 * the registration lasts until the enumerator's last unref. */
VYN_API bool vyn_devenum_event_add_device_list_changed(VYN_DEVICE_ENUM* enumerator,
                                                       vyn_device_list_changed_callback callback, void* context,
                                                       vyn_release_callback release);

/* ---- devitf (11) ------------------------------------------------------------------------------------------ */
VYN_API VYN_DEVICE_INTERFACE* vyn_devitf_ref(VYN_DEVICE_INTERFACE* devitf);
VYN_API void vyn_devitf_unref(VYN_DEVICE_INTERFACE* devitf);
/* Same interface (false when either is NULL). */
VYN_API bool vyn_devitf_equals(VYN_DEVICE_INTERFACE* a, VYN_DEVICE_INTERFACE* b);
VYN_API const char* vyn_devitf_get_display_name(VYN_DEVICE_INTERFACE* devitf);
VYN_API const char* vyn_devitf_get_tl_name(VYN_DEVICE_INTERFACE* devitf);
VYN_API const char* vyn_devitf_get_tl_version(VYN_DEVICE_INTERFACE* devitf);
/* VYN_TLTYPE_*; 0 on failure. */
VYN_API int32_t vyn_devitf_get_tl_type(VYN_DEVICE_INTERFACE* devitf);
/* The interface's own features (category "Root" at the top): "InterfaceDisplayName"; "DeviceSelector", which
 * chooses the listed device that the Device* features ("DeviceModelName", "DeviceSerialNumber",
 * "DeviceReachableStatus", ...) describe. GigE Vision: the camera's "GevDeviceIPAddress" and "GevDeviceMACAddress",
 * the computer's subnets ("GevInterfaceSubnetSelector", "GevInterfaceSubnetIPAddress", "GevInterfaceSubnetMask"),
 * and the force-IP settings "GevDeviceForceIPAddress", "GevDeviceForceSubnetMask", "GevDeviceForceGateway" with
 * the command "GevDeviceForceIP", which refuses settings a camera cannot work with. The virtual cameras' interface:
 * the firmware update features ("FirmwareUpdatePackageFile", "FirmwareUpdateUpload", "FirmwareUpdateState",
 * "FirmwareUpdateProgress", "FirmwareUpdateProgressPercent", "FirmwarePackageModelsSelector",
 * "FirmwarePackageModels", "FirmwareUpdateModelOverride"), simulating an update from a test package. */
VYN_API bool vyn_devitf_get_property_map(VYN_DEVICE_INTERFACE* devitf, VYN_PROPERTY_MAP** map);
VYN_API bool vyn_devitf_update_device_list(VYN_DEVICE_INTERFACE* devitf);
VYN_API int32_t vyn_devitf_get_device_count(VYN_DEVICE_INTERFACE* devitf);
VYN_API bool vyn_devitf_get_devinfo(VYN_DEVICE_INTERFACE* devitf, int32_t index, VYN_DEVICE_INFO** devinfo);

/* ---- devinfo (9) ------------------------------------------------------------------------------------------ */
VYN_API VYN_DEVICE_INFO* vyn_devinfo_ref(VYN_DEVICE_INFO* devinfo);
VYN_API void vyn_devinfo_unref(VYN_DEVICE_INFO* devinfo);
/* Same device (by unique name; false when either is NULL). */
VYN_API bool vyn_devinfo_equals(VYN_DEVICE_INFO* a, VYN_DEVICE_INFO* b);
VYN_API const char* vyn_devinfo_get_model_name(VYN_DEVICE_INFO* devinfo);
VYN_API const char* vyn_devinfo_get_serial(VYN_DEVICE_INFO* devinfo);
/* Identity of the device across sessions ("<model>_<serial>" style; never empty). */
VYN_API const char* vyn_devinfo_get_unique_name(VYN_DEVICE_INFO* devinfo);
VYN_API const char* vyn_devinfo_get_user_id(VYN_DEVICE_INFO* devinfo);
VYN_API const char* vyn_devinfo_get_version(VYN_DEVICE_INFO* devinfo);
VYN_API bool vyn_devinfo_get_devitf(VYN_DEVICE_INFO* devinfo, VYN_DEVICE_INTERFACE** devitf);

/* ---- grabber (20) ----------------------------------------------------------------------------------------- */
VYN_API bool vyn_grabber_create(VYN_GRABBER** grabber);
/* The last unref stops the stream, closes the device and ends the device-lost registrations synchronously. */
VYN_API void vyn_grabber_unref(VYN_GRABBER* grabber);
VYN_API bool vyn_grabber_device_open(VYN_GRABBER* grabber, VYN_DEVICE_INFO* devinfo);
/* Stops a running stream first. */
VYN_API bool vyn_grabber_device_close(VYN_GRABBER* grabber);
VYN_API bool vyn_grabber_is_device_open(VYN_GRABBER* grabber);
/* False once the open device was lost. */
VYN_API bool vyn_grabber_is_device_valid(VYN_GRABBER* grabber);
VYN_API bool vyn_grabber_get_device(VYN_GRABBER* grabber, VYN_DEVICE_INFO** devinfo);
/* The camera's features, category "Root" at the top. */
VYN_API bool vyn_grabber_device_get_property_map(VYN_GRABBER* grabber, VYN_PROPERTY_MAP** map);
/* Driver features (version, device address; GigE Vision: the persistent IP settings with
 * GevDeviceIPConfigApply), category "Root" at the top. */
VYN_API bool vyn_grabber_driver_get_property_map(VYN_GRABBER* grabber, VYN_PROPERTY_MAP** map);
/* Sets up the stream into sink (NULL: none) and display (NULL: none); calls the sink's connected callback once
 * (on a library thread, before this returns); start_acquisition also starts the camera. */
VYN_API bool vyn_grabber_stream_setup(VYN_GRABBER* grabber, VYN_SINK* sink, VYN_DISPLAY* display,
                                      bool start_acquisition);
/* Stops acquisition and the stream; the sink's disconnected callback has run when this returns, and no sink
 * callback of this stream runs afterwards (called from inside a sink callback: disconnected follows once that
 * callback returns). Buffers already popped stay valid; waiting ones are dropped. */
VYN_API bool vyn_grabber_stream_stop(VYN_GRABBER* grabber);
VYN_API bool vyn_grabber_is_streaming(VYN_GRABBER* grabber);
VYN_API bool vyn_grabber_acquisition_start(VYN_GRABBER* grabber);
VYN_API bool vyn_grabber_acquisition_stop(VYN_GRABBER* grabber);
VYN_API bool vyn_grabber_is_acquisition_active(VYN_GRABBER* grabber);
/* The sink of the present stream (fails when none). */
VYN_API bool vyn_grabber_get_sink(VYN_GRABBER* grabber, VYN_SINK** sink);
VYN_API bool vyn_grabber_get_display(VYN_GRABBER* grabber, VYN_DISPLAY** display);
/* The callback runs once on a library thread when the open device is lost. No removal: the registration lasts
 * until the grabber's last unref. */
VYN_API bool vyn_grabber_event_add_device_lost(VYN_GRABBER* grabber, vyn_device_lost_callback callback, void* context,
                                               vyn_release_callback release);
/* Writes the device state (the JSON text of vyn_propmap_serialize_to_memory) to a file. */
VYN_API bool vyn_grabber_device_save_state_to_fileW(VYN_GRABBER* grabber, const wchar_t* path);
VYN_API bool vyn_grabber_get_stream_stats_v2(VYN_GRABBER* grabber, struct vyn_stream_statistics* stats);

/* ---- propmap (20) ----------------------------------------------------------------------------------------- */
VYN_API VYN_PROPERTY_MAP* vyn_propmap_ref(VYN_PROPERTY_MAP* map);
VYN_API void vyn_propmap_unref(VYN_PROPERTY_MAP* map);
/* Any kind, including categories and registers. */
VYN_API bool vyn_propmap_find(VYN_PROPERTY_MAP* map, const char* name, VYN_PROPERTY** prop);
/* Typed finds fail with VYN_ERROR_PROPERTY_TYPE_MISMATCH when the feature is of another kind. */
VYN_API bool vyn_propmap_find_integer(VYN_PROPERTY_MAP* map, const char* name, VYN_PROPERTY** prop);
VYN_API bool vyn_propmap_find_float(VYN_PROPERTY_MAP* map, const char* name, VYN_PROPERTY** prop);
VYN_API bool vyn_propmap_find_boolean(VYN_PROPERTY_MAP* map, const char* name, VYN_PROPERTY** prop);
VYN_API bool vyn_propmap_find_string(VYN_PROPERTY_MAP* map, const char* name, VYN_PROPERTY** prop);
VYN_API bool vyn_propmap_find_command(VYN_PROPERTY_MAP* map, const char* name, VYN_PROPERTY** prop);
VYN_API bool vyn_propmap_find_enumeration(VYN_PROPERTY_MAP* map, const char* name, VYN_PROPERTY** prop);
VYN_API bool vyn_propmap_find_category(VYN_PROPERTY_MAP* map, const char* name, VYN_PROPERTY** prop);
VYN_API bool vyn_propmap_find_register(VYN_PROPERTY_MAP* map, const char* name, VYN_PROPERTY** prop);
/* Every feature of the map (categories included, enumeration entries not). */
VYN_API bool vyn_propmap_get_all(VYN_PROPERTY_MAP* map, VYN_PROPERTY_LIST** list);
/* Integer, boolean (0/1) or enumeration (entry value) feature. */
VYN_API bool vyn_propmap_get_value_int64(VYN_PROPERTY_MAP* map, const char* name, int64_t* value);
/* String feature, an enumeration's selected entry name, or an integer as text: dotted for an IPv4 address
 * ("192.168.0.1"), colon-separated for a MAC address ("00:11:22:33:44:55"), else decimal; in/out length. */
VYN_API bool vyn_propmap_get_value_string(VYN_PROPERTY_MAP* map, const char* name, char* buffer, size_t* length);
/* Integer, boolean or enumeration (entry value). */
VYN_API bool vyn_propmap_set_value_int64(VYN_PROPERTY_MAP* map, const char* name, int64_t value);
VYN_API bool vyn_propmap_set_value_bool(VYN_PROPERTY_MAP* map, const char* name, bool value);
/* String feature, an enumeration entry by name, or an integer from text in the form get_value_string gives
 * (IPv4 parts strictly decimal 0..255 without leading zeros; MAC parts two hex digits, ':' or '-'). */
VYN_API bool vyn_propmap_set_value_string(VYN_PROPERTY_MAP* map, const char* name, const char* value);
VYN_API bool vyn_propmap_execute_command(VYN_PROPERTY_MAP* map, const char* name);
/* The map's state as UTF-8 JSON text (not zero-terminated) in a block from alloc (e.g. malloc); the caller frees
 * the block. */
VYN_API bool vyn_propmap_serialize_to_memory(VYN_PROPERTY_MAP* map, vyn_allocation_function alloc, void** data,
                                             size_t* size);
/* Restores a state from serialize; features the map lacks or refuses are skipped (the call still succeeds when
 * the text is valid). */
VYN_API bool vyn_propmap_deserialize_from_memory(VYN_PROPERTY_MAP* map, const void* data, size_t size);

/* ---- proplist (3) ----------------------------------------------------------------------------------------- */
VYN_API bool vyn_proplist_size(VYN_PROPERTY_LIST* list, size_t* size);
VYN_API bool vyn_proplist_at(VYN_PROPERTY_LIST* list, size_t index, VYN_PROPERTY** prop);
VYN_API void vyn_proplist_unref(VYN_PROPERTY_LIST* list);

/* ---- prop (14) -------------------------------------------------------------------------------------------- */
VYN_API VYN_PROPERTY* vyn_prop_ref(VYN_PROPERTY* prop);
VYN_API void vyn_prop_unref(VYN_PROPERTY* prop);
VYN_API const char* vyn_prop_get_name(VYN_PROPERTY* prop);
VYN_API const char* vyn_prop_get_display_name(VYN_PROPERTY* prop);
VYN_API const char* vyn_prop_get_description(VYN_PROPERTY* prop);
VYN_API const char* vyn_prop_get_tooltip(VYN_PROPERTY* prop);
/* VYN_PROPTYPE_*; 0 on failure. */
VYN_API int32_t vyn_prop_get_type(VYN_PROPERTY* prop);
/* VYN_PROPVIS_*. */
VYN_API int32_t vyn_prop_get_visibility(VYN_PROPERTY* prop);
VYN_API bool vyn_prop_is_available(VYN_PROPERTY* prop);
VYN_API bool vyn_prop_is_locked(VYN_PROPERTY* prop);
VYN_API bool vyn_prop_is_readonly(VYN_PROPERTY* prop);
/* True while a running stream keeps the feature from being written (stop the stream to change it). */
VYN_API bool vyn_prop_is_likely_locked_by_stream(VYN_PROPERTY* prop);
/* Calls callback (library thread) with the feature's handle whenever its value, limits, availability or lock
 * state changes. Every handle of the same feature shares the registrations. */
VYN_API bool vyn_prop_event_add_notification(VYN_PROPERTY* prop, vyn_prop_notification_callback callback, void* context,
                                             vyn_release_callback release);
/* Removes the registration with this callback and context, through any handle of the same feature; release has
 * run and no call of it is running when this returns (unless called from inside that very callback). */
VYN_API bool vyn_prop_event_remove_notification(VYN_PROPERTY* prop, vyn_prop_notification_callback callback,
                                                void* context);

/* ---- typed properties (37) -------------------------------------------------------------------------------- */
VYN_API bool vyn_prop_integer_get_value(VYN_PROPERTY* prop, int64_t* value);
VYN_API bool vyn_prop_integer_set_value(VYN_PROPERTY* prop, int64_t value); /* no clamping */
VYN_API bool vyn_prop_integer_get_min(VYN_PROPERTY* prop, int64_t* value);
VYN_API bool vyn_prop_integer_get_max(VYN_PROPERTY* prop, int64_t* value);
VYN_API bool vyn_prop_integer_get_inc(VYN_PROPERTY* prop, int64_t* value);
VYN_API int32_t vyn_prop_integer_get_inc_mode(VYN_PROPERTY* prop); /* VYN_PROPINCMODE_* */
/* values NULL: count receives the number of values and the call succeeds; else in/out count. */
VYN_API bool vyn_prop_integer_get_valid_value_set(VYN_PROPERTY* prop, int64_t* values, size_t* count);
VYN_API int32_t vyn_prop_integer_get_representation(VYN_PROPERTY* prop); /* VYN_PROPINTREP_* */
VYN_API const char* vyn_prop_integer_get_unit(VYN_PROPERTY* prop);

VYN_API bool vyn_prop_float_get_value(VYN_PROPERTY* prop, double* value);
VYN_API bool vyn_prop_float_set_value(VYN_PROPERTY* prop, double value);
VYN_API bool vyn_prop_float_get_min(VYN_PROPERTY* prop, double* value);
VYN_API bool vyn_prop_float_get_max(VYN_PROPERTY* prop, double* value);
VYN_API bool vyn_prop_float_get_inc(VYN_PROPERTY* prop, double* value);
VYN_API int32_t vyn_prop_float_get_inc_mode(VYN_PROPERTY* prop); /* VYN_PROPINCMODE_* */
VYN_API bool vyn_prop_float_get_valid_value_set(VYN_PROPERTY* prop, double* values, size_t* count);
VYN_API int32_t vyn_prop_float_get_representation(VYN_PROPERTY* prop); /* VYN_PROPFLOATREP_* */
VYN_API const char* vyn_prop_float_get_unit(VYN_PROPERTY* prop);
VYN_API int32_t vyn_prop_float_get_display_notation(VYN_PROPERTY* prop);  /* VYN_PROPDISPNOTATION_* */
VYN_API int64_t vyn_prop_float_get_display_precision(VYN_PROPERTY* prop); /* digits to show */

VYN_API bool vyn_prop_boolean_get_value(VYN_PROPERTY* prop, bool* value);
VYN_API bool vyn_prop_boolean_set_value(VYN_PROPERTY* prop, bool value);

/* in/out length incl. the terminating zero */
VYN_API bool vyn_prop_string_get_value(VYN_PROPERTY* prop, char* buffer, size_t* length);
/* length bytes of UTF-8, no terminating zero needed */
VYN_API bool vyn_prop_string_set_value(VYN_PROPERTY* prop, const char* buffer, size_t length);
VYN_API bool vyn_prop_string_get_max_len(VYN_PROPERTY* prop, uint64_t* max_length);

VYN_API bool vyn_prop_command_execute(VYN_PROPERTY* prop);
VYN_API bool vyn_prop_command_is_done(VYN_PROPERTY* prop, bool* is_done);

/* All entries in the library's order, available or not (each of type VYN_PROPTYPE_ENUMENTRY). */
VYN_API bool vyn_prop_enum_get_entries(VYN_PROPERTY* prop, VYN_PROPERTY_LIST** entries);
VYN_API bool vyn_prop_enum_get_selected_entry(VYN_PROPERTY* prop, VYN_PROPERTY** entry);
VYN_API bool vyn_prop_enum_set_selected_entry(VYN_PROPERTY* prop, VYN_PROPERTY* entry);
/* Selects the entry by its name (never its display name). */
VYN_API bool vyn_prop_enum_set_value(VYN_PROPERTY* prop, const char* entry_name);
VYN_API bool vyn_prop_enum_get_int_value(VYN_PROPERTY* prop, int64_t* value);
VYN_API bool vyn_prop_enum_set_int_value(VYN_PROPERTY* prop, int64_t value);
VYN_API bool vyn_prop_enumentry_get_int_value(VYN_PROPERTY* entry, int64_t* value);

/* Direct children of a category, any kind including categories. */
VYN_API bool vyn_prop_category_get_features(VYN_PROPERTY* prop, VYN_PROPERTY_LIST** features);

VYN_API bool vyn_prop_register_get_size(VYN_PROPERTY* prop, uint64_t* size);
/* size must equal the register's size. */
VYN_API bool vyn_prop_register_set_value(VYN_PROPERTY* prop, const void* data, size_t size);

/* ---- sink (3) --------------------------------------------------------------------------------------------- */
VYN_API VYN_SINK* vyn_sink_ref(VYN_SINK* sink);
VYN_API void vyn_sink_unref(VYN_SINK* sink);
VYN_API int32_t vyn_sink_get_type(VYN_SINK* sink); /* VYN_SINK_TYPE_*; 0 on failure */

/* ---- queuesink (3) ---------------------------------------------------------------------------------------- */
VYN_API bool vyn_queuesink_create(VYN_SINK** sink, const struct vyn_queuesink_config* config);
/* The oldest filled buffer (one reference). Its last unref gives it back to the stream for refilling. Fails with
 * VYN_ERROR_NO_DATA when none waits. */
VYN_API bool vyn_queuesink_pop_output_buffer(VYN_SINK* sink, VYN_IMAGE_BUFFER** buffer);
/* Allocates count buffers of the connected stream's type and queues them for filling; only while connected. */
VYN_API bool vyn_queuesink_alloc_and_queue_buffers(VYN_SINK* sink, uint64_t count);

/* ---- bufferpool (3) --------------------------------------------------------------------------------------- */
/* config may be NULL (1, 0, no allocator). */
VYN_API bool vyn_bufferpool_create(VYN_BUFFER_POOL** pool, const struct vyn_bufferpool_config* config);
/* A buffer of that type (one reference); options may be NULL. Buffers outlive their pool. */
VYN_API bool vyn_bufferpool_get_buffer(VYN_BUFFER_POOL* pool, const struct vyn_image_type* image_type,
                                       const struct vyn_bufferpool_allocation_options* options,
                                       VYN_IMAGE_BUFFER** buffer);
VYN_API void vyn_bufferpool_unref(VYN_BUFFER_POOL* pool);

/* ---- imagebuffer (12) ------------------------------------------------------------------------------------- */
VYN_API bool vyn_imagebuffer_get_image_type(VYN_IMAGE_BUFFER* buffer, struct vyn_image_type* image_type);
VYN_API void* vyn_imagebuffer_get_ptr(VYN_IMAGE_BUFFER* buffer);    /* NULL on failure */
VYN_API size_t vyn_imagebuffer_get_pitch(VYN_IMAGE_BUFFER* buffer); /* 0 on failure */
/* When the frame was captured, in nanoseconds of the host's steady clock (vyn_get_steady_time_ns). Frames of a
 * GigE Vision or USB3 Vision camera carry the camera's own timestamp anchored to the host clock at the stream's
 * first frame (its arrival time when the camera gives none); frames of a virtual camera carry their slot in the
 * camera's schedule, or the moment a trigger was taken. Buffers from vyn_imagebuffer_wrap_memory or a buffer pool carry
 * none until set: the getter then fails with VYN_ERROR_NO_DATA. */
VYN_API bool vyn_imagebuffer_get_capture_time(VYN_IMAGE_BUFFER* buffer, int64_t* time_ns);
/* time_ns >= 0. */
VYN_API bool vyn_imagebuffer_set_capture_time(VYN_IMAGE_BUFFER* buffer, int64_t time_ns);
/* Converts source into destination's pixel format, capture time included; sizes must match; flags 0. */
VYN_API bool vyn_imagebuffer_copy(VYN_IMAGE_BUFFER* source, VYN_IMAGE_BUFFER* destination, uint32_t flags);
/* A buffer over caller memory. With release, the library calls it once when done with the memory; without,
 * the caller keeps the memory alive as long as the buffer exists. */
VYN_API bool vyn_imagebuffer_wrap_memory(VYN_IMAGE_BUFFER** buffer, void* data, size_t size, size_t pitch,
                                         const struct vyn_image_type* image_type, vyn_memory_release_callback release,
                                         void* context);
/* Image files; options may be NULL. The file is written to a temporary name and renamed. */
VYN_API bool vyn_imagebuffer_save_as_bmpW(VYN_IMAGE_BUFFER* buffer, const wchar_t* path,
                                          const struct vyn_save_bmp_options* options);
VYN_API bool vyn_imagebuffer_save_as_pngW(VYN_IMAGE_BUFFER* buffer, const wchar_t* path,
                                          const struct vyn_save_png_options* options);
VYN_API bool vyn_imagebuffer_save_as_jpegW(VYN_IMAGE_BUFFER* buffer, const wchar_t* path,
                                           const struct vyn_save_jpeg_options* options);
VYN_API bool vyn_imagebuffer_save_as_tiffW(VYN_IMAGE_BUFFER* buffer, const wchar_t* path,
                                           const struct vyn_save_tiff_options* options);
VYN_API void vyn_imagebuffer_unref(VYN_IMAGE_BUFFER* buffer);

/* ---- pixelformat (2) -------------------------------------------------------------------------------------- */
/* Static name text ("Mono8", "BayerRG12p", ...); NULL for an unknown code. */
VYN_API const char* vyn_pixelformat_tostring(uint32_t pixel_format);
/* Bits per pixel; 0 for an unknown code. */
VYN_API int32_t vyn_pixelformat_bpp(uint32_t pixel_format);

/* ---- display (3) ------------------------------------------------------------------------------------------ */
VYN_API VYN_DISPLAY* vyn_display_ref(VYN_DISPLAY* display);
VYN_API void vyn_display_unref(VYN_DISPLAY* display);
VYN_API bool vyn_display_external_opengl_notify_window_closed(VYN_DISPLAY* display);

/* ---- videowriter (10) ------------------------------------------------------------------------------------- */
VYN_API bool vyn_videowriter_create(uint32_t type, VYN_VIDEO_WRITER** writer); /* VYN_VIDEO_WRITER_TYPE_* */
/* Opens an MP4 file for frames of image_type; frame_rate <= 0 (e.g. -1): unknown (taken as 25), declared as the
 * stream's rate. The file is a fragmented MP4, its index first: every frame reaches the file and the disk, in a
 * whole fragment, within the writer's share of max(0.5 s, one frame period) of being added (half of it, or more where
 * the encoder's threads hold frames back: vyn_videowriter_get_share_ns), and the index's durations follow
 * each fragment: a recording whose program is killed (or whose machine loses power) plays up to within about a
 * frame period or half a second of the end, whichever is longer, and tells that length. Fails when the file, once
 * created, cannot be opened a second time. */
VYN_API bool vyn_videowriter_begin_fileW(VYN_VIDEO_WRITER* writer, const wchar_t* path,
                                         const struct vyn_image_type* image_type, double frame_rate);
/* Encodes (or copies) the frame before returning; the buffer may be reused at once. The frame is shown at the
 * buffer's capture time (the time of this call when it carries none), counted from the first frame's; one whose
 * time does not move forward follows the frame before by a microsecond (logged, counted, once a file); the last
 * frame lasts as long as the spacing before it, so the clip lasts as long as the recording. When the file cannot
 * be written (a full disk), it is cut back to its last whole fragment and the call fails with VYN_ERROR_FILE_IO
 * and a message that says so: "Writing '<path>' failed: <reason>; '<path>' keeps its first <s> s (<n> frames)";
 * later frames and vyn_videowriter_finish_file fail with the same message, and the file plays. */
VYN_API bool vyn_videowriter_add_frame(VYN_VIDEO_WRITER* writer, VYN_IMAGE_BUFFER* buffer);
/* As vyn_videowriter_add_frame, for a frame that is to be on the disk by due_ns (host steady clock, as
 * vyn_get_steady_time_ns): a caller whose own queue spent part of the frame's time bound tells what is left, and the
 * frame gives way to a newer one only once it can no longer be on the disk by then. due_ns 0: the writer's share of
 * max(0.5 s, one frame period) from the call, as vyn_videowriter_add_frame. The file's fragments are still written
 * out within that share, whatever due_ns says. */
VYN_API bool vyn_videowriter_add_frame_due(VYN_VIDEO_WRITER* writer, VYN_IMAGE_BUFFER* buffer, int64_t due_ns);
/* Finishes the file into a playable MP4. */
VYN_API bool vyn_videowriter_finish_file(VYN_VIDEO_WRITER* writer);
/* The frames the file holds once vyn_videowriter_finish_file returned, whether it succeeded or not: after a
 * failure (a full disk) fewer than were added; 0 before the file is finished. */
VYN_API bool vyn_videowriter_get_frames_kept(VYN_VIDEO_WRITER* writer, int64_t* frames);
/* Of the frames added to the open (or last) file, those that gave way to a newer frame before they were encoded:
 * once a frame could no longer reach the disk in time, the next one added takes its place, so that an encoder that
 * falls behind encodes the newest frames. The file holds none of them. Any thread, also while a frame is added. */
VYN_API bool vyn_videowriter_get_frames_dropped(VYN_VIDEO_WRITER* writer, int64_t* frames);
/* Of a frame's time bound, max(0.5 s, one frame period), how long from its vyn_videowriter_add_frame the writer may
 * take to have it on the disk, for the open file: the frames its encoder's threads hold back, what a frame needs of
 * its own, and half of the bound at the least (1080p at 30/s on four processors: 317 ms). A caller's own queue has
 * the rest. Fails when no file is open. */
VYN_API bool vyn_videowriter_get_share_ns(VYN_VIDEO_WRITER* writer, int64_t* ns);
/* "UseHardwareAcceleration" (Boolean), "BitRateAuto" (Boolean, default true), "BitRate" (Integer, kbit/s,
 * 100..100000, default 8000; read when BitRateAuto is false). BitRateAuto gives every camera the same bits per pixel
 * per frame: width x height x the frame rate given to vyn_videowriter_begin_fileW x 0.15 bits (H.264) or 0.10 bits
 * (H.265), within 100 kbit/s to 100 Mbit/s. Bit rates are per second of capture time: with H.264 a camera that
 * delivers fewer frames than its frame rate keeps the bits per second (H.265 counts frames at the frame rate). */
VYN_API bool vyn_videowriter_get_property_map(VYN_VIDEO_WRITER* writer, VYN_PROPERTY_MAP** map);
/* Finishes an open file. */
VYN_API void vyn_videowriter_unref(VYN_VIDEO_WRITER* writer);

/* ---- TEST ONLY -------------------------------------------------------------------------------------------- */
/* TEST ONLY, not among the library's functions for applications. Replaces the virtual cameras (from the next
 * device-list update on) by the JSON text {"aravis": false, "devices": [{...}, ...]}; NULL restores the default
 * (one colour and one mono camera, Aravis transports on). "aravis" (default false here) also lists GigE Vision
 * and USB3 Vision cameras. Keys of a device, all optional: "model", "serial", "unique_name" (default
 * model + "-" + serial; may collide on purpose), "user_id", "color" (true), "analog" (adds InputChannel and
 * VideoNorm), "sensor_width", "sensor_height", "lose_after_frames" (the device is lost after that many frames),
 * "delivered_rate" (frames per second the camera delivers when below its AcquisitionFrameRate, 0 to 1000; 0: the
 * target rate),
 * "fail": one text or a list of "open", "stream_setup", "acquisition_start", "write:<Feature>" (those calls fail
 * with VYN_ERROR_DEVICE_ERROR), "notification" (vyn_prop_event_add_notification fails with VYN_ERROR_DEVICE_ERROR
 * on every feature of the device map) or "add_notification:<Feature>" (on that feature only);
 * "cyclic_category": true adds the category "CyclicControl" whose sub-category "CyclicSubControl" lists it again
 * (with "DeviceUserID"), as a broken camera description may. The virtual "ExposureTime" (us) has the increment 1.
 * A top-level "aravis_fail": "open" makes opening a GigE Vision or USB3 Vision camera fail with
 * VYN_ERROR_DEVICE_ERROR late, once the device is half built.
 * The environment variable VYNCORE_TEST_VIRTUAL_DEVICES, read once at the first use, takes the same text. */
VYN_API bool vyn_test_configure_virtual_devices(const char* json);
/* TEST ONLY. Sends the GigE Vision force-IP command (GevDeviceForceIP of a GigE Vision interface map) to this
 * loopback address and UDP port instead of the directed broadcast address of every network adapter; NULL
 * restores the broadcast. Other addresses than 127.x.y.z fail with VYN_ERROR_INVALID_PARAMETER. */
VYN_API bool vyn_test_set_gvcp_destination(const char* address, uint16_t port);

#ifdef __cplusplus
}
#endif

#endif /* VYNCORE_H */
