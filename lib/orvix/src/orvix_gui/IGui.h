#pragma once

#include "orvix_gui/Message.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "orvix_gui/detail/gfx.h"

namespace orvix {

class Control;
class IControl;
class Style;

// What every control keeps (as a plain pointer) to reach its GUI root.
class IGui {
public:
    virtual ~IGui() = default;
    // Never throws: an unknown name gives a new default style.
    virtual std::shared_ptr<Style> get_style(const std::string& name) = 0;
    virtual std::shared_ptr<Control> root() = 0;
    virtual MouseState mouse_state() = 0;
    // While not empty, its last control is hit-tested instead of the root.
    virtual std::vector<std::shared_ptr<IControl>>& popups() = 0;
    virtual Graphics* graphics() = 0;
    virtual void forget_control(const std::shared_ptr<IControl>& control) = 0;
    // Never throws: an unknown name gives opaque white.
    virtual Color get_color(const std::string& name) = 0;
    // Callable from any thread.
    virtual void post_message(const Message& msg) = 0;
    virtual std::shared_ptr<IControl> focused_control() = 0;
    virtual void set_focused_control(const std::shared_ptr<IControl>& control) = 0;
    virtual void request_redraw(const Message& msg) = 0;
    virtual std::mutex& mutex() = 0;
    // Font for text whose style names none, so that labels and buttons always have something to measure with.
    virtual ImageFont* default_font() = 0;
};

} // namespace orvix
