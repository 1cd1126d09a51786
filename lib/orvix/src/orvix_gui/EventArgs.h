#pragma once

#include "orvix_gui/MouseState.h"

#include <functional>
#include <memory>
#include <vector>

#include "orvix_gui/detail/gfx.h"

namespace orvix {

class IControl;

struct event_args {};

struct mouse_event_args {
    MouseState mouse;
};

struct key_event_args {
    Keys key = KEY_NONE;
};

struct paint_event_args {
    Graphics* graphics = nullptr;
};

// Handlers are raised in registration order with the sending control first.
template <class Args> using EventHandler = std::function<void(std::shared_ptr<IControl>, const Args&)>;
template <class Args> using EventList = std::vector<EventHandler<Args>>;

// The one shared instance passed with every focus, resize and timer event.
const event_args& empty_event_args();

// Raises by index so that a handler appending to another list cannot invalidate the walk.
template <class Args>
void raise_event(const EventList<Args>& list, const std::shared_ptr<IControl>& sender, const Args& args)
{
    for (size_t i = 0; i < list.size(); ++i)
        list[i](sender, args);
}

} // namespace orvix
