// vyn_grabber_ and vyn_display_ functions.
#include "Api.h"
#include "DeviceHandles.h"
#include "MapHandles.h"
#include "Media.h"
#include "Registration.h"
#include "Stream.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace vyncore;

struct VYN_DISPLAY : vyncore::RefCounted {};

namespace {
// Device-lost registrations of one grabber; shared with the device's lost handler.
struct LostHub {
    std::mutex mutex;
    std::vector<std::shared_ptr<Registration>> regs;
};
} // namespace

struct VYN_GRABBER : vyncore::RefCounted {
    ~VYN_GRABBER() override;
    void close();
    Device& dev()
    {
        if (!device)
            fail(VYN_ERROR_INVALID_OPERATION, "No device is open");
        return *device;
    }
    Device& validDev()
    {
        Device& d = dev();
        if (d.isLost())
            fail(VYN_ERROR_DEVICE_INVALID, "The device was lost");
        return d;
    }

    std::mutex mutex;
    std::shared_ptr<DeviceDescriptor> desc;
    std::unique_ptr<Device> device;
    std::shared_ptr<Stream> stream;
    VYN_DISPLAY* display = nullptr;
    bool acquiring = false;
    bool opening = false; // a device is being opened, outside the mutex
    std::shared_ptr<LostHub> lost = std::make_shared<LostHub>();
};

namespace {
VYN_GRABBER* grab(VYN_GRABBER* g)
{
    return require(g, "grabber");
}

// Stops the stream outside the grabber's lock: its worker may be calling into this grabber.
void stopStream(VYN_GRABBER* g, std::unique_lock<std::mutex>& lock)
{
    std::shared_ptr<Stream> s = std::move(g->stream);
    VYN_DISPLAY* display = std::exchange(g->display, nullptr);
    g->acquiring = false;
    if (g->device) {
        try {
            g->device->stopAcquisition();
            g->device->stopStream();
        } catch (const std::exception& e) {
            logException("Grabber::stopStream()", e);
        }
    }
    lock.unlock();
    if (s)
        s->stop();
    releaseRef(display);
    lock.lock();
}

// Writes `text` to a fresh file beside `target` and renames it over `target`, so readers and a crash see either the
// old file or the whole new one, and two saves at once never share a temporary file. On failure the temporary file
// is gone and `target` is untouched.
bool writeFileReplacing(const std::filesystem::path& target, const std::string& text)
{
    std::string tmp = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(tmp.data());
    if (fd < 0)
        return false;
    // mkstemp creates the file private; a state file gets the usual permissions, or those of the file it replaces.
    struct stat old {};
    const mode_t mode = ::stat(target.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644;
    bool ok = ::fchmod(fd, mode) == 0;
    for (size_t done = 0; ok && done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok)
            done += size_t(n);
    }
    ok = ok && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(tmp.c_str(), target.c_str()) == 0;
    if (!ok)
        ::unlink(tmp.c_str());
    return ok;
}
} // namespace

namespace {

// Connections to devices that their grabbers let go of, ending on threads of their own; the process waits for
// them when it exits.
struct Closings {
    struct Closing {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::mutex mutex;
    std::vector<Closing> closings;

    // Runs the work on a thread of its own, or on the caller's when no thread can be started (the process is out
    // of threads or memory): the connection then ends late, but it ends, and the device can be opened again.
    void add(std::function<void()> work)
    {
        auto job = std::make_shared<std::function<void()>>(std::move(work));
        {
            std::lock_guard lock(mutex);
            std::erase_if(closings, [](Closing& c) {
                if (!c.done->load())
                    return false;
                c.thread.join();
                return true;
            });
            try {
                closings.reserve(closings.size() + 1);
                auto done = std::make_shared<std::atomic<bool>>(false);
                closings.push_back({std::thread([job, done] {
                                        (*job)();
                                        done->store(true);
                                    }),
                                    done});
                return;
            } catch (const std::exception& e) {
                logException("Grabber::close()", e);
            }
        }
        (*job)();
    }
    ~Closings()
    {
        std::lock_guard lock(mutex);
        for (auto& c : closings)
            c.thread.join();
    }
};

Closings& closings()
{
    static Closings c;
    return c;
}

} // namespace

void VYN_GRABBER::close()
{
    std::unique_lock lock(mutex);
    if (!device) {
        stopStream(this, lock);
        return;
    }
    // Ending a connection talks to the camera (its acquisition stopped, its stream channel and its control
    // channel given back), which waits out the transport's retries (seconds) when the camera stopped answering:
    // the caller (often the GUI) waits for none of it. The sink hears nothing once this returns; the camera is
    // opened again only once the old connection ended, unless it is lost and may come back meanwhile.
    std::shared_ptr<Stream> s = std::move(stream);
    VYN_DISPLAY* shown = std::exchange(display, nullptr);
    acquiring = false;
    std::shared_ptr<Device> gone(std::move(device));
    gone->setOnLost({}); // this grabber's handlers hear nothing of a device it let go of
    // The handles of its features fail from now on, as those of a device closed at once would.
    for (const auto& features : {gone->properties(), gone->driverProperties()})
        if (features)
            features->refuseFurther();
    const std::string name = desc->uniqueName;
    desc.reset();
    const bool lostAlready = gone->isLost();
    if (lostAlready)
        unclaimDevice(name);
    else
        markClosing(name);
    lock.unlock();
    if (s)
        s->stop();
    releaseRef(shown);
    auto end = [gone, s, name, lostAlready]() mutable {
        try {
            // The device delivers into the stopped stream until it lets go of it here.
            gone->stopAcquisition();
            gone->stopStream();
        } catch (const std::exception& e) {
            logException("Grabber::close()", e);
        }
        s.reset();
        gone.reset(); // its threads end here; the lost handler outlives nothing it refers to
        if (!lostAlready)
            unclaimDevice(name);
    };
    if (!lostAlready) {
        closings().add(std::move(end));
        return;
    }
    // May wait the transport's timeouts: not at the process's exit.
    auto job = std::make_shared<decltype(end)>(std::move(end));
    try {
        std::thread([job] { (*job)(); }).detach();
    } catch (const std::exception& e) {
        logException("Grabber::close()", e);
        (*job)();
    }
}

VYN_GRABBER::~VYN_GRABBER()
{
    std::vector<std::shared_ptr<Registration>> regs;
    {
        std::lock_guard lock(lost->mutex);
        regs.swap(lost->regs);
    }
    for (auto& r : regs)
        r->remove();
    close();
}

extern "C" {

VYN_API bool vyn_grabber_create(VYN_GRABBER** g)
{
    return guarded(false, [&] {
        requireOut(g);
        *g = new VYN_GRABBER;
        return true;
    });
}

VYN_API void vyn_grabber_unref(VYN_GRABBER* g)
{
    guardedUnref(g);
}

VYN_API bool vyn_grabber_device_open(VYN_GRABBER* g, VYN_DEVICE_INFO* info)
{
    return guarded(false, [&] {
        auto desc = require(info, "device info")->desc;
        {
            std::lock_guard lock(grab(g)->mutex);
            if (g->device || g->opening)
                fail(VYN_ERROR_INVALID_OPERATION, "A device is already open on this grabber");
            g->opening = true;
        }
        // The claim waits for the camera's last connection to end and the open talks to the camera (seconds
        // for a large description): the grabber answers its other callers meanwhile.
        std::unique_ptr<Device> opened;
        try {
            if (!claimDevice(desc->uniqueName))
                fail(VYN_ERROR_INVALID_OPERATION, "The device '" + desc->uniqueName + "' is already open");
            try {
                opened = desc->open();
            } catch (...) {
                unclaimDevice(desc->uniqueName);
                throw;
            }
        } catch (...) {
            std::lock_guard lock(g->mutex);
            g->opening = false;
            throw;
        }
        std::lock_guard lock(g->mutex);
        g->opening = false;
        g->device = std::move(opened);
        g->desc = desc;
        std::weak_ptr<LostHub> hub = g->lost;
        g->device->setOnLost([hub, g] {
            // Device thread: hand the callbacks to the event thread; removed registrations skip themselves.
            auto h = hub.lock();
            if (!h)
                return;
            std::vector<std::shared_ptr<Registration>> regs;
            {
                std::lock_guard l(h->mutex);
                regs = h->regs;
            }
            Dispatcher::instance().post([regs, g] {
                for (auto& r : regs)
                    r->invoke([&](void* cb, void* ctx) { reinterpret_cast<vyn_device_lost_callback>(cb)(g, ctx); });
            });
        });
        return true;
    });
}

VYN_API bool vyn_grabber_device_close(VYN_GRABBER* g)
{
    return guarded(false, [&] {
        {
            std::lock_guard lock(grab(g)->mutex);
            if (!g->device)
                fail(VYN_ERROR_INVALID_OPERATION, "No device is open");
        }
        g->close();
        return true;
    });
}

VYN_API bool vyn_grabber_is_device_open(VYN_GRABBER* g)
{
    return guarded(false, [&] {
        std::lock_guard lock(grab(g)->mutex);
        return g->device != nullptr;
    });
}

VYN_API bool vyn_grabber_is_device_valid(VYN_GRABBER* g)
{
    return guarded(false, [&] {
        std::lock_guard lock(grab(g)->mutex);
        return g->device && !g->device->isLost();
    });
}

VYN_API bool vyn_grabber_get_device(VYN_GRABBER* g, VYN_DEVICE_INFO** info)
{
    return guarded(false, [&] {
        requireOut(info);
        std::lock_guard lock(grab(g)->mutex);
        g->dev();
        *info = new VYN_DEVICE_INFO(g->desc);
        return true;
    });
}

VYN_API bool vyn_grabber_device_get_property_map(VYN_GRABBER* g, VYN_PROPERTY_MAP** map)
{
    return guarded(false, [&] {
        requireOut(map);
        std::lock_guard lock(grab(g)->mutex);
        *map = newMapHandle(g->dev().properties());
        return true;
    });
}

VYN_API bool vyn_grabber_driver_get_property_map(VYN_GRABBER* g, VYN_PROPERTY_MAP** map)
{
    return guarded(false, [&] {
        requireOut(map);
        std::lock_guard lock(grab(g)->mutex);
        *map = newMapHandle(g->dev().driverProperties());
        return true;
    });
}

VYN_API bool vyn_grabber_stream_setup(VYN_GRABBER* g, VYN_SINK* sink, VYN_DISPLAY* display, bool startAcquisition)
{
    return guarded(false, [&] {
        std::unique_lock lock(grab(g)->mutex);
        Device& d = g->validDev();
        if (g->stream)
            fail(VYN_ERROR_INVALID_OPERATION, "The grabber is already streaming");
        auto stream = std::make_shared<Stream>(sink, d.imageType());
        lock.unlock(); // the connected callback may call into this grabber
        stream->start();
        lock.lock();
        if (g->stream || g->device.get() != &d) {
            lock.unlock();
            stream->stop();
            fail(VYN_ERROR_INVALID_OPERATION, "The grabber changed during stream set-up");
        }
        try {
            d.startStream(stream.get());
            if (startAcquisition)
                d.startAcquisition();
        } catch (...) {
            d.stopStream();
            lock.unlock();
            stream->stop();
            throw;
        }
        g->stream = stream;
        g->display = addRef(display);
        g->acquiring = startAcquisition;
        return true;
    });
}

VYN_API bool vyn_grabber_stream_stop(VYN_GRABBER* g)
{
    return guarded(false, [&] {
        std::unique_lock lock(grab(g)->mutex);
        if (!g->stream)
            fail(VYN_ERROR_INVALID_OPERATION, "The grabber is not streaming");
        stopStream(g, lock);
        return true;
    });
}

VYN_API bool vyn_grabber_is_streaming(VYN_GRABBER* g)
{
    return guarded(false, [&] {
        std::lock_guard lock(grab(g)->mutex);
        return g->stream != nullptr;
    });
}

VYN_API bool vyn_grabber_acquisition_start(VYN_GRABBER* g)
{
    return guarded(false, [&] {
        std::lock_guard lock(grab(g)->mutex);
        Device& d = g->validDev();
        if (!g->stream)
            fail(VYN_ERROR_INVALID_OPERATION, "The grabber is not streaming");
        d.startAcquisition();
        g->acquiring = true;
        return true;
    });
}

VYN_API bool vyn_grabber_acquisition_stop(VYN_GRABBER* g)
{
    return guarded(false, [&] {
        std::lock_guard lock(grab(g)->mutex);
        Device& d = g->dev();
        if (!g->stream)
            fail(VYN_ERROR_INVALID_OPERATION, "The grabber is not streaming");
        d.stopAcquisition();
        g->acquiring = false;
        return true;
    });
}

VYN_API bool vyn_grabber_is_acquisition_active(VYN_GRABBER* g)
{
    return guarded(false, [&] {
        std::lock_guard lock(grab(g)->mutex);
        return g->stream && g->acquiring;
    });
}

VYN_API bool vyn_grabber_get_sink(VYN_GRABBER* g, VYN_SINK** sink)
{
    return guarded(false, [&] {
        requireOut(sink);
        std::lock_guard lock(grab(g)->mutex);
        if (!g->stream || !g->stream->sink())
            fail(VYN_ERROR_NO_DATA, "The grabber has no sink");
        *sink = addRef(g->stream->sink());
        return true;
    });
}

VYN_API bool vyn_grabber_get_display(VYN_GRABBER* g, VYN_DISPLAY** display)
{
    return guarded(false, [&] {
        requireOut(display);
        std::lock_guard lock(grab(g)->mutex);
        if (!g->display)
            fail(VYN_ERROR_NO_DATA, "The grabber has no display");
        *display = addRef(g->display);
        return true;
    });
}

VYN_API bool vyn_grabber_event_add_device_lost(VYN_GRABBER* g, vyn_device_lost_callback cb, void* context,
                                               vyn_release_callback release)
{
    return guarded(false, [&] {
        grab(g);
        if (!cb)
            fail(VYN_ERROR_INVALID_PARAMETER, "Callback is NULL");
        std::lock_guard lock(g->lost->mutex);
        g->lost->regs.push_back(std::make_shared<Registration>(reinterpret_cast<void*>(cb), context, release));
        return true;
    });
}

VYN_API bool vyn_grabber_device_save_state_to_fileW(VYN_GRABBER* g, const wchar_t* path)
{
    return guarded(false, [&] {
        std::filesystem::path target = widePath(path);
        std::string text;
        {
            std::lock_guard lock(grab(g)->mutex);
            text = serializeState(*g->validDev().properties());
        }
        if (!writeFileReplacing(target, text))
            fail(VYN_ERROR_FILE_IO, "Cannot write " + target.string());
        return true;
    });
}

VYN_API bool vyn_grabber_get_stream_stats_v2(VYN_GRABBER* g, vyn_stream_statistics* stats)
{
    return guarded(false, [&] {
        requireOut(stats);
        std::lock_guard lock(grab(g)->mutex);
        if (!g->stream)
            fail(VYN_ERROR_INVALID_OPERATION, "The grabber is not streaming");
        *stats = g->stream->statistics();
        if (g->device)
            g->device->addStatistics(*stats);
        return true;
    });
}

VYN_API VYN_DISPLAY* vyn_display_ref(VYN_DISPLAY* d)
{
    return guardedRef(d);
}

VYN_API void vyn_display_unref(VYN_DISPLAY* d)
{
    guardedUnref(d);
}

VYN_API bool vyn_display_external_opengl_notify_window_closed(VYN_DISPLAY* d)
{
    return guarded(false, [&] {
        require(d, "display");
        return true;
    });
}

} // extern "C"
