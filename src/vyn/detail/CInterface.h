#pragma once

// The camera library's C interface. Its handle types are also reachable as vyn::c_interface::<TYPE>, the names the
// binding's headers use.
#include <vyncore.h>

namespace vyn::c_interface {
using ::VYN_BUFFER_POOL;
using ::VYN_DEVICE_ENUM;
using ::VYN_DEVICE_INFO;
using ::VYN_DEVICE_INTERFACE;
using ::VYN_DISPLAY;
using ::VYN_GRABBER;
using ::VYN_IMAGE_BUFFER;
using ::VYN_PROPERTY;
using ::VYN_PROPERTY_LIST;
using ::VYN_PROPERTY_MAP;
using ::VYN_SINK;
using ::VYN_VIDEO_WRITER;
} // namespace vyn::c_interface
