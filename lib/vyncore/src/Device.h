// The internal device interface that every back end (virtual cameras, Aravis) implements, and the transport
// interfaces that list devices.
#pragma once

#include "engine/PropertyContext.h"
#include "vyncore.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vyncore {

class Interface;

// Where an opened device delivers frames (the grabber's stream). Device threads only.
class FrameTarget {
public:
    virtual ~FrameTarget() = default;
    // Renders one frame into a free buffer, which carries captureTimeNs (host steady clock); counts an underrun
    // when none is free.
    virtual void deliver(const vyn_image_type& type, int64_t captureTimeNs,
                         const std::function<void(uint8_t* data, size_t pitch, size_t size)>& render) = 0;
    // The transport lost or broke a frame.
    virtual void transmissionError() = 0;
};

class Device {
public:
    virtual ~Device() = default;
    virtual std::shared_ptr<PropertyContext> properties() = 0;
    virtual std::shared_ptr<PropertyContext> driverProperties() = 0;
    virtual vyn_image_type imageType() = 0;
    // Stream set-up: features that shape frames lock until stopStream.
    virtual void startStream(FrameTarget* target) = 0;
    virtual void stopStream() = 0;
    virtual void startAcquisition() = 0;
    virtual void stopAcquisition() = 0;
    virtual bool isLost() const { return lost_.load(); }
    // Adds the transport's own counters (frames it lost before they reached the library).
    virtual void addStatistics(vyn_stream_statistics&) {}
    // Set by the grabber; the device calls it once from one of its threads when it is lost.
    void setOnLost(std::function<void()> f)
    {
        std::lock_guard lock(lostMutex_);
        onLost_ = std::move(f);
    }

protected:
    // What every back end's maps share: every call on the device's features fails with the device-lost code once
    // it is lost (none waits on a camera that is gone), and the driver map holds the read-only "DriverVersion"
    // in its "DriverInformation" category (returned for further entries).
    void refuseAccessOnceLost(const std::shared_ptr<PropertyContext>& device);
    static CategoryProperty* addDriverInformation(PropertyContext& driver, const std::string& version);

    void reportLost()
    {
        if (lost_.exchange(true))
            return;
        std::function<void()> f;
        std::shared_ptr<PropertyContext> features;
        {
            std::lock_guard lock(lostMutex_);
            f = onLost_;
            features = features_.lock();
        }
        if (features)
            features->markLost();
        if (f)
            f();
    }
    std::atomic<bool> lost_{false};

private:
    std::mutex lostMutex_;
    std::function<void()> onLost_;
    std::weak_ptr<PropertyContext> features_;
};

// One device as a list shows it.
struct DeviceDescriptor {
    std::string model, serial, uniqueName, userId, version, vendor;
    std::string address; // transport address (IP for GigE Vision), informative
    std::string mac;     // GigE Vision: the MAC address as "00:11:22:33:44:55", else empty
    // False for a device that is listed but cannot be opened from here (a USB3 Vision camera whose device file this
    // user may not open): its interface reports it as not reachable.
    bool reachable = true;
    std::shared_ptr<Interface> itf;
    std::function<std::unique_ptr<Device>()> open;
};

class Interface : public std::enable_shared_from_this<Interface> {
public:
    virtual ~Interface() = default;
    std::string displayName, tlName, tlVersion;
    int32_t tlType = VYN_TLTYPE_UNKNOWN;
    // Fresh list of reachable devices (may block for the transport's discovery time).
    virtual std::vector<std::shared_ptr<DeviceDescriptor>> enumerate() = 0;
    // The interface's own map; "DeviceSelector" selects which listed device its device features describe.
    std::shared_ptr<PropertyContext> propertyMap(const std::vector<std::shared_ptr<DeviceDescriptor>>& devices);
};

// All interfaces of this process: virtual cameras first, then the Aravis transports.
std::vector<std::shared_ptr<Interface>> allInterfaces();
// Unique names of devices opened on some grabber (a device opens on one grabber at a time). A claim of a device
// whose last connection is still ending waits for that end, however long it takes.
bool claimDevice(const std::string& uniqueName);
void unclaimDevice(const std::string& uniqueName);
// The device's grabber let go of it, but its connection still ends on a thread of its own: opened again only
// once unclaimDevice follows.
void markClosing(const std::string& uniqueName);

} // namespace vyncore
