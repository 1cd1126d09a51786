#pragma once
#include <string>
#include <vector>

namespace vyn::ui {

// Features the GenICam dock never shows: the stream's own controls and the IP and reset commands, which have
// panels of their own. One list for the dock and for the device controller that hands it to the dock.
inline std::vector<std::string> dockHiddenFeatureNames()
{
    return {"ChunkModeActive",
            "ChunkEnable",
            "AcquisitionMode",
            "AcquisitionStop",
            "AcquisitionStart",
            "GevCurrentIPConfigurationLLA",
            "GevCurrentIPConfigurationDHCP",
            "GevCurrentIPConfigurationPersistentIP",
            "GevPersistentIPAddress",
            "GevPersistentSubnetMask",
            "GevPersistentDefaultGateway",
            "DeviceReset",
            "DeviceFactoryReset"};
}

} // namespace vyn::ui
