#pragma once

#include "vyn/DeviceInfo.h"
#include "vyn/Display.h"
#include "vyn/Error.h"
#include "vyn/PropertyMap.h"
#include "vyn/Sink.h"
#include "vyn/detail/CInterface.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace vyn {

enum class StreamSetupOption : int32_t { AcquisitionStart = 0, DeferAcquisitionStart = 1 };

// Counters as the library fills them: [1] device transmission errors, [2] driver transform underruns, [3] driver
// underruns, [6] frames delivered.
// Indices of StreamStatistics::counters, in the library's order.
enum StreamCounter : size_t {
    DeviceDelivered,         // frames completed by the transport
    DeviceTransmissionError, // lost or broken in transmission
    TransformUnderrun,       // dropped: no conversion buffer was free
    DriverUnderrun,          // dropped: no free buffer (all waiting or held)
    TransformDelivered,      // converted
    SinkUnderrun,            // filled frames a sink dropped
    SinkDelivered,           // delivered to the sink
    SinkIgnored,             // discarded while acquisition was paused
    DeviceIncomplete,        // delivered incomplete by the transport
    StreamCounterCount
};

struct StreamStatistics {
    std::array<uint64_t, StreamCounterCount> counters{};
    // Frames lost on their way to the sink: in transmission, or for want of a buffer.
    uint64_t dropped() const
    {
        return counters[DeviceTransmissionError] + counters[TransformUnderrun] + counters[DriverUnderrun];
    }
};

using DeviceLostToken = void*;

// Opens one device and streams from it. Not copyable and never moved (the device-lost registration keeps its
// address): hold it in a std::shared_ptr. Used from the GUI thread.
class Grabber {
public:
    explicit Grabber(Error& err = Error::followLibraryBehavior());
    ~Grabber();
    Grabber(const Grabber&) = delete;
    Grabber& operator=(const Grabber&) = delete;

    c_interface::VYN_GRABBER* handle() const { return handle_; }

    bool deviceOpen(const DeviceInfo& device, Error& err = Error::followLibraryBehavior());
    bool deviceClose(Error& err = Error::followLibraryBehavior());
    bool isDeviceOpen() const;
    bool isDeviceValid() const;
    DeviceInfo device(Error& err = Error::followLibraryBehavior()) const;
    PropertyMap devicePropertyMap(Error& err = Error::followLibraryBehavior()) const;
    PropertyMap driverPropertyMap(Error& err = Error::followLibraryBehavior()) const;

    // The caller keeps sink and display alive while the stream runs.
    bool streamSetup(const std::shared_ptr<Sink>& sink, const std::shared_ptr<Display>& display = {},
                     StreamSetupOption option = StreamSetupOption::AcquisitionStart,
                     Error& err = Error::followLibraryBehavior());
    bool streamStop(Error& err = Error::followLibraryBehavior());
    bool isStreaming() const;
    bool acquisitionStart(Error& err = Error::followLibraryBehavior());
    bool acquisitionStop(Error& err = Error::followLibraryBehavior());
    bool isAcquisitionActive() const;
    std::shared_ptr<Sink> sink(Error& err = Error::followLibraryBehavior()) const;
    std::shared_ptr<Display> display(Error& err = Error::followLibraryBehavior()) const;

    // The handler runs on a library thread and lasts as long as the grabber; an exception leaving it is logged and
    // dropped.
    DeviceLostToken eventAddDeviceLost(std::function<void(Grabber&)> handler,
                                       Error& err = Error::followLibraryBehavior());

    bool deviceSaveStateToFile(const std::wstring& path, Error& err = Error::followLibraryBehavior());
    bool deviceSaveStateToFile(const wchar_t* path, Error& err = Error::followLibraryBehavior());
    StreamStatistics streamStatistics(Error& err = Error::followLibraryBehavior()) const;

private:
    c_interface::VYN_GRABBER* handle_ = nullptr;
    std::weak_ptr<Sink> sink_;
    std::weak_ptr<Display> display_;
};

} // namespace vyn
