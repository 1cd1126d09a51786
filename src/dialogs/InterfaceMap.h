#pragma once

#include "vyn/DeviceInfo.h"
#include "vyn/DeviceInterface.h"
#include "vyn/PropertyMap.h"

namespace dialogs {

// The property map of the device's interface with its device list read afresh and "DeviceSelector" pointing at
// the device, so that the interface's device features describe it. An empty map when the interface cannot be
// reached; the selector stays unset when the device is no longer listed.
vyn::PropertyMap interfaceMapFor(const vyn::DeviceInfo& device, vyn::DeviceInterface* itf = nullptr);

} // namespace dialogs
