/*
 * Drives one library grabber: opening a device, streaming into a sink and display, and reporting
 * device loss. Calls go straight to the C handle, and their success flag is turned into an err
 * report. The sink and display of the running stream are remembered weakly, so that the getters
 * can return the caller's own objects while these live. Device-lost handlers sit in heap records
 * that the library hands back for deletion.
 */
#include "vyn/Grabber.h"

#include "vyn/CallbackGuard.h"
#include "vyn/QueueSink.h"
#include "vyn/SnapSink.h"
#include "vyn/ThreadHandOff.h"
#include "vyn/detail/Result.h"

namespace vyn {

Grabber::Grabber(Error& err)
{
    // handle_ keeps its null default when creation fails.
    c_interface::VYN_GRABBER* handle = nullptr;
    if (detail::checkResult(err, vyn_grabber_create(&handle)))
        handle_ = handle;
}

Grabber::~Grabber()
{
    sink_.reset();
    display_.reset();
    // The last unref also ends the device-lost registrations, so no handler can reach this object afterwards.
    vyn_grabber_unref(handle_);
}

bool Grabber::deviceOpen(const DeviceInfo& device, Error& err)
{
    return detail::checkResult(err, vyn_grabber_device_open(handle_, device.handle()));
}

bool Grabber::deviceClose(Error& err)
{
    return detail::checkResult(err, vyn_grabber_device_close(handle_));
}

bool Grabber::isDeviceOpen() const
{
    return vyn_grabber_is_device_open(handle_);
}

bool Grabber::isDeviceValid() const
{
    return vyn_grabber_is_device_valid(handle_);
}

DeviceInfo Grabber::device(Error& err) const
{
    c_interface::VYN_DEVICE_INFO* info = nullptr;
    // The reference in info is adopted by the DeviceInfo; the property map getters below treat
    // theirs the same way.
    if (vyn_grabber_get_device(handle_, &info))
        return detail::succeedWith(err, DeviceInfo(info, false));
    return detail::failWith(err, DeviceInfo());
}

PropertyMap Grabber::devicePropertyMap(Error& err) const
{
    c_interface::VYN_PROPERTY_MAP* map = nullptr;
    if (vyn_grabber_device_get_property_map(handle_, &map))
        return detail::succeedWith(err, PropertyMap(map, false));
    return detail::failWith(err, PropertyMap());
}

PropertyMap Grabber::driverPropertyMap(Error& err) const
{
    c_interface::VYN_PROPERTY_MAP* map = nullptr;
    if (vyn_grabber_driver_get_property_map(handle_, &map))
        return detail::succeedWith(err, PropertyMap(map, false));
    return detail::failWith(err, PropertyMap());
}

// Either pointer may be empty, and the library then gets null for it. The members change after
// success alone, so a failed setup leaves the earlier sink and display on record.
bool Grabber::streamSetup(const std::shared_ptr<Sink>& sink, const std::shared_ptr<Display>& display,
                          StreamSetupOption option, Error& err)
{
    // The enumerators cannot be passed as they are: AcquisitionStart is 0 but must arrive as true,
    // and DeferAcquisitionStart is 1 but must arrive as false. A deferred stream is started later
    // with acquisitionStart.
    bool ok = vyn_grabber_stream_setup(handle_, sink ? sink->handle() : nullptr, display ? display->handle() : nullptr,
                                       option == StreamSetupOption::AcquisitionStart);
    if (!detail::checkResult(err, ok))
        return false;
    // A weak reference does not keep the sink alive; that stays the caller's duty while the stream
    // runs.
    sink_ = sink;
    display_ = display;
    return true;
}

bool Grabber::streamStop(Error& err)
{
    if (!detail::checkResult(err, vyn_grabber_stream_stop(handle_)))
        return false;
    // Forgotten once the library has stopped. When the stop fails, both stay on record because the
    // stream may still be using them.
    sink_.reset();
    display_.reset();
    return true;
}

bool Grabber::isStreaming() const
{
    return vyn_grabber_is_streaming(handle_);
}

bool Grabber::acquisitionStart(Error& err)
{
    return detail::checkResult(err, vyn_grabber_acquisition_start(handle_));
}

bool Grabber::acquisitionStop(Error& err)
{
    return detail::checkResult(err, vyn_grabber_acquisition_stop(handle_));
}

bool Grabber::isAcquisitionActive() const
{
    return vyn_grabber_is_acquisition_active(handle_);
}

// Prefers the object given to streamSetup, so the caller gets back the same C++ sink. If that one
// is gone or none was recorded, the library's handle is wrapped in a new object of the matching
// class.
std::shared_ptr<Sink> Grabber::sink(Error& err) const
{
    if (auto alive = sink_.lock())
        return detail::succeedWith(err, alive);
    c_interface::VYN_SINK* handle = nullptr;
    if (!vyn_grabber_get_sink(handle_, &handle))
        return detail::failWith(err, std::shared_ptr<Sink>());
    // No default case: a type outside the two known ones falls through to the code below the
    // switch.
    switch (static_cast<SinkType>(vyn_sink_get_type(handle))) {
    case SinkType::QueueSink:
        return detail::succeedWith<std::shared_ptr<Sink>>(err, std::make_shared<QueueSink>(handle));
    case SinkType::SnapSink:
        return detail::succeedWith<std::shared_ptr<Sink>>(err, std::make_shared<SnapSink>(handle));
    }
    // No wrapper took the reference obtained above, so it is released here.
    vyn_sink_unref(handle);
    return detail::errorResult(err, 2, "Unexpected sink type", std::shared_ptr<Sink>());
}

std::shared_ptr<Display> Grabber::display(Error& err) const
{
    // As in sink(), the caller's own object comes first and a new wrapper is the fallback.
    if (auto alive = display_.lock())
        return detail::succeedWith(err, alive);
    c_interface::VYN_DISPLAY* handle = nullptr;
    if (vyn_grabber_get_display(handle_, &handle))
        return detail::succeedWith(err, std::make_shared<Display>(handle, false));
    return detail::failWith(err, std::shared_ptr<Display>());
}

namespace {

// Context of one registration. The raw grabber pointer stays valid because a Grabber cannot be
// copied or moved and its destructor ends the registrations.
struct DeviceLostRecord {
    std::function<void(Grabber&)> handler;
    Grabber* grabber;
};

// Runs on a library thread; takes the record over from the registration, as every callback of the binding does.
void deviceLost(c_interface::VYN_GRABBER*, void* context)
{
    takeOver(context);
    auto* record = static_cast<DeviceLostRecord*>(context);
    // The handler receives the C++ Grabber from the record, not a new wrapper around the handle
    // the library passes. The guard logs an exception and keeps it out of the library.
    guardCallback("Grabber::deviceLost", [&] { record->handler(*record->grabber); });
}

// Called by the library when it drops the registration; the record must not be used after this.
void releaseDeviceLost(void* context)
{
    takeOver(context);
    delete static_cast<DeviceLostRecord*>(context);
}

} // namespace

DeviceLostToken Grabber::eventAddDeviceLost(std::function<void(Grabber&)> handler, Error& err)
{
    auto* record = new DeviceLostRecord{std::move(handler), this};
    // Done before registering, because a device loss may be reported on another thread before the
    // registration call returns.
    handOver(record);
    if (vyn_grabber_event_add_device_lost(handle_, &deviceLost, record, &releaseDeviceLost))
        return detail::succeedWith<DeviceLostToken>(err, record);
    // The library did not accept the record, so it is still owned here.
    delete record;
    return detail::failWith<DeviceLostToken>(err, nullptr);
}

// c_str() ends at the first null character, so a path with one inside would be cut there.
bool Grabber::deviceSaveStateToFile(const std::wstring& path, Error& err)
{
    return deviceSaveStateToFile(path.c_str(), err);
}

bool Grabber::deviceSaveStateToFile(const wchar_t* path, Error& err)
{
    return detail::checkResult(err, vyn_grabber_device_save_state_to_fileW(handle_, path));
}

StreamStatistics Grabber::streamStatistics(Error& err) const
{
    vyn_stream_statistics s{};
    if (!vyn_grabber_get_stream_stats_v2(handle_, &s))
        return detail::failWith(err, StreamStatistics{});
    StreamStatistics result;
    // The order must match StreamCounter, as the values are assigned by position. With 3
    // transmission errors, 2 transform underruns and 1 driver underrun, slots 1 to 3 hold 3, 2 and
    // 1, and dropped() gives 6. Swapped entries would still compile.
    result.counters = {s.device_delivered,    s.device_transmission_error,
                       s.transform_underrun,  s.driver_underrun,
                       s.transform_delivered, s.sink_underrun,
                       s.sink_delivered,      s.sink_ignored,
                       s.device_incomplete};
    return detail::succeedWith(err, result);
}

} // namespace vyn
