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

// Format features the dock shows even while the stream locks them, as long as no recording runs: their controls
// stop the stream around a write and set it up again. One list for the dock and for the device controller, so a
// feature added here is restarted wherever the list is read.
inline std::vector<std::string> dockRestartableFeatureNames()
{
    return {"Width",
            "Height",
            "PixelFormat",
            "BinningHorizontal",
            "BinningVertical",
            "DecimationHorizontal",
            "DecimationVertical",
            "UserSetLoad",
            "AcquisitionFrameRate"};
}

} // namespace vyn::ui
