// Identity and behaviour of one virtual camera (defaults, or the test-only configuration).
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace vyncore {

struct VirtualCameraConfig {
    std::string model;
    std::string serial;
    std::string uniqueName; // empty: model + "-" + serial
    std::string userId;
    bool color = true;
    bool analog = false; // adds InputChannel and VideoNorm
    int sensorWidth = 640;
    int sensorHeight = 480;
    // "open", "stream_setup", "acquisition_start", "write:<Feature>", "notification", "add_notification:<Feature>"
    std::set<std::string> failing;
    bool cyclicCategory = false;  // a category listed inside its own sub-category, as a broken camera file may
    int64_t loseAfterFrames = -1; // the device is lost after that many frames (-1: never)
    // Frames per second the camera actually delivers when that is below AcquisitionFrameRate (0: the target),
    // as a camera limited by its exposure, link or host does.
    double deliveredRate = 0;
    // Width and Height take only these values (a valid-value set) instead of a range; empty: a range.
    std::vector<int64_t> widthValues, heightValues;
};

struct VirtualSetup {
    std::vector<VirtualCameraConfig> cameras;
    bool aravis = true; // also list Aravis transports
    // "open": opening an Aravis camera fails once it is half built (its signal handler connected)
    std::set<std::string> aravisFailing;
};

VirtualSetup defaultVirtualSetup();
// Parses the test-only JSON text (throws the library error on bad input).
VirtualSetup parseVirtualSetup(const std::string& json);
VirtualSetup currentVirtualSetup();
void setVirtualSetup(const VirtualSetup& setup);
// A user ID written to a virtual camera lasts for the process, as a real camera keeps it in its flash.
std::string virtualUserId(const std::string& uniqueName, const std::string& configured);
void setVirtualUserId(const std::string& uniqueName, const std::string& userId);

} // namespace vyncore
