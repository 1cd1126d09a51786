#pragma once

#include "vyn/Error.h"
#include "vyn/detail/CInterface.h"

namespace vyn {

// A display of the library; the program creates none but may be handed one by Grabber::display.
class Display {
public:
    Display(c_interface::VYN_DISPLAY* handle, bool addRef);
    ~Display();
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;

    c_interface::VYN_DISPLAY* handle() const { return handle_; }
    bool externalOpenGLNotifyWindowClosed(Error& err = Error::followLibraryBehavior());

private:
    c_interface::VYN_DISPLAY* handle_;
};

} // namespace vyn
