#pragma once
#include "app/IDeviceController.h"

#include "vyn/DeviceInfo.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace app {

// The open cameras in the order of their tabs, the selected one, and which connected cameras could still be
// opened. Bookkeeping only: it tells no listener and closes no camera. GUI thread, except selected(), which any
// thread may call (the frame thread reads the selection while the GUI thread changes it); only the selection is
// guarded, by its own mutex, which is never held while calling out.
class OpenDevices {
public:
    using DevicePtr = std::shared_ptr<IDeviceController>;

    explicit OpenDevices(std::shared_ptr<IDeviceFactory> factory);
    OpenDevices(const OpenDevices&) = delete;
    OpenDevices& operator=(const OpenDevices&) = delete;

    // A new, not yet opened controller from the factory.
    DevicePtr create() { return factory_->create(); }

    const std::vector<DevicePtr>& all() const { return devices_; }
    bool empty() const { return devices_.empty(); }
    DevicePtr find(const vyn::DeviceInfo& info) const;
    bool contains(const DevicePtr& device) const;
    // Whether an open camera has that unique name (UTF-8).
    bool isOpen(const std::string& name) const;
    void add(DevicePtr device);
    // Takes the camera out of the list; true when it was the selected one, whose selection is cleared then.
    bool remove(const DevicePtr& device);
    // Empties the list and the selection; the cameras that were open, in order.
    std::vector<DevicePtr> takeAll();
    // Orders the list like order (duplicates and unknown cameras ignored) and returns, in their old order, the
    // cameras it leaves out, which are no longer listed.
    std::vector<DevicePtr> reorder(const std::vector<vyn::DeviceInfo>& order);

    // Any thread; null when none.
    DevicePtr selected() const;
    void select(DevicePtr device);

    // Whether the camera of that name is connected and not open; does not wait for transports that list slowly
    // when another has it.
    bool isAvailable(const std::wstring& name) const { return isAvailable(connected(name)); }
    // isAvailable in two halves: the connected camera of that name, which any thread may ask (it lists the
    // cameras, waiting for a network's answers), and whether that camera is not open.
    std::optional<vyn::DeviceInfo> connected(const std::wstring& name) const;
    bool isAvailable(const std::optional<vyn::DeviceInfo>& connected) const;
    // Unique names of the connected cameras that are not open.
    std::vector<std::wstring> availableNames() const;

private:
    mutable std::mutex selectedMutex_;
    DevicePtr selected_; // guarded by selectedMutex_
    std::vector<DevicePtr> devices_;
    std::shared_ptr<IDeviceFactory> factory_;
};

} // namespace app
