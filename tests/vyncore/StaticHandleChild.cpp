// A client that keeps its handles where C and C++ programs keep them, in a static object and in a thread's
// thread_local one, and lets the ends of the thread and of the program release them after a failed call: each
// release runs after the library's own objects of that thread are gone. Exits 0, having printed the failed
// call's message.
#include "LastError.h"
#include "vyncore.h"

#include <cstdio>
#include <thread>

namespace {

struct Kept {
    VYN_GRABBER* grabber = nullptr;
    ~Kept() { vyn_grabber_unref(grabber); }
};

Kept g_kept;

// A call on the grabber that fails: it has no camera open.
void failOn(VYN_GRABBER* grabber)
{
    VYN_PROPERTY_MAP* map = nullptr;
    if (!vyn_grabber_device_get_property_map(grabber, &map))
        std::printf("%s\n", lastMessage().c_str());
}

} // namespace

int main()
{
    vyn_init_config cfg{2, 0, 1, nullptr, 0};
    if (!vyn_init_library(&cfg))
        return 1;
    std::thread([] {
        thread_local Kept kept; // made before the thread's first call, so ended after the library's objects
        if (vyn_grabber_create(&kept.grabber))
            failOn(kept.grabber);
    }).join();
    if (!vyn_grabber_create(&g_kept.grabber))
        return 1;
    failOn(g_kept.grabber);
    return 0;
}
