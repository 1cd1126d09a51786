#pragma once

#include "orvix_gui/Message.h"

#include <memory>

#include "orvix_gui/detail/gfx.h"

namespace orvix {

// The control interface the GUI root works with.
class IControl {
public:
    virtual ~IControl() = default;
    // (ox, oy) is the target-pixel position of the parent's client origin.
    virtual std::shared_ptr<IControl> control_at(int px, int py, int ox, int oy) = 0;
    virtual void handle_message(Message& msg) = 0;
    virtual void post_message(const Message& msg) = 0;
    virtual void update() = 0;
    virtual void dispose() = 0;
    virtual void set_focused(bool focused) = 0;
    virtual bool is_visible() const = 0;
    virtual void paint(Graphics& g, int x, int y) = 0;
    virtual void set_hovered(bool hovered) = 0;
};

} // namespace orvix
