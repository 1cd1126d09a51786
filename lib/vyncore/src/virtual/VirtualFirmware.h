// Firmware update features of the virtual cameras' interface, simulating what a camera maker's transport offers:
// a package file, the models it holds, an upload with progress, and its end state. The package is a text file
// with the extension ".fwpack" whose first line begins with "VYNFW"; its lines "model=<name>" list the models it
// holds and "outcome=<state>" chooses how the simulated update ends ("Success", "ErrorWritingToDevice",
// "ErrorUnsupportedFirmwarePackage", "Error", or "Silent" for an update that never reports its end).
#pragma once

#include "Device.h"

namespace vyncore {

void addVirtualFirmwareFeatures(PropertyContext& ctx, CategoryProperty* category, IntegerProperty* selector,
                                std::function<const DeviceDescriptor&()> current);

} // namespace vyncore

namespace vyncore {
// Lets the map's notifications follow the simulated updates of these devices.
void watchVirtualFirmware(const std::shared_ptr<PropertyContext>& ctx,
                          const std::vector<std::shared_ptr<DeviceDescriptor>>& devices);
} // namespace vyncore
