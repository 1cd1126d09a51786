#pragma once
#include "app/IDeviceController.h"

#include <memory>
#include <string>

namespace app {

// The cameras' settings files in the user's data folder: their names, the file that opening a camera reads and
// applies, and the file that closing it writes. Holds no state; the thread of the open or close that asks (the GUI
// thread, or the device commands' camera thread for the user's closes).
class DeviceStateFiles {
public:
    using DevicePtr = std::shared_ptr<IDeviceController>;

    // The file's name without folder and extension.
    static std::wstring fileName(const DevicePtr& device);
    // The file that opening the device reads: its own, else one of the name used before.
    static std::wstring fileToRead(const DevicePtr& device);
    // Applies the file that opening reads, when there is one; true when the device took it. A file that cannot
    // be read, or that the device refuses, is logged and kept beside itself, since the close writes over it.
    static bool apply(const DevicePtr& device);
    // Writes the device's state to its own file; a failure is logged.
    static void save(const DevicePtr& device);
};

} // namespace app
