/*
 * Holds one reference to a library display, added or taken over on construction, and drops it on
 * destruction.
 */
#include "vyn/Display.h"

#include "vyn/detail/Result.h"

namespace vyn {

Display::Display(c_interface::VYN_DISPLAY* handle, bool addRef) : handle_(addRef ? vyn_display_ref(handle) : handle) {}

Display::~Display()
{
    vyn_display_unref(handle_);
}

bool Display::externalOpenGLNotifyWindowClosed(Error& err)
{
    return detail::checkResult(err, vyn_display_external_opengl_notify_window_closed(handle_));
}

} // namespace vyn
