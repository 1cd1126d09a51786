#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace app {

// Root of every view interface. Views report what happened through public lists of handlers whose first
// argument is the sending view; controllers append handlers and never remove them.
class IViewBase {
public:
    virtual ~IViewBase() = default;

    std::int64_t reserved = 0;
    // Fired by views that can be closed (docks and dialogs) from their close event.
    std::vector<std::function<void(IViewBase*)>> onClosed;
};

// Calls every handler of a list once, in registration order, with the sender and the arguments. Arguments that
// a handler takes by value are copied afresh for each handler; an empty handler throws std::bad_function_call
// and the handlers after it are not called.
//
// Each handler is copied before it runs and the list is walked by index, so a handler may append to the list it
// was fired from, or empty it (menus rebuild their own entries from inside an entry's handler), without pulling
// the running callable or the iteration out from under itself.
template <typename List, typename... Args> void fireEvent(const List& handlers, IViewBase* sender, Args&&... args)
{
    for (std::size_t i = 0; i < handlers.size(); ++i) {
        const auto handler = handlers[i];
        handler(sender, args...);
    }
}

} // namespace app
