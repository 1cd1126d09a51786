#pragma once
#include "vyn/CallGate.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace app {

// Root of every view interface. Views report what happened through public lists of handlers whose first
// argument is the sending view; controllers append handlers through a HandlerScope, so that a view may outlive
// its controller.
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

// Ties the handlers a controller installs on its views and its model to the controller's lifetime: a handler made
// by bind does nothing once the scope has begun to end. A controller keeps one as its last member, so that a view
// that lives on (or fires while being torn down) never calls into a destroyed controller. The handlers may run on
// any thread (a camera's frames, a library's notifications); the scope's end refuses new calls and waits for those
// running on other threads, so that nothing of the controller is freed under a handler. A handler running on the
// ending thread itself (one that ends its own controller) is not waited for. The scope ends on the GUI thread
// while it holds nothing that a handler on another thread may wait for (a lock, a call to the GUI thread).
class HandlerScope {
public:
    HandlerScope() = default;
    HandlerScope(const HandlerScope&) = delete;
    HandlerScope& operator=(const HandlerScope&) = delete;
    ~HandlerScope() { gate_->close(); }

    template <typename F> auto bind(F handler) const
    {
        return [gate = gate_, handler = std::move(handler)](auto&&... args) {
            if (const vyn::GateEntry entry(*gate); entry) {
                handler(std::forward<decltype(args)>(args)...);
            }
        };
    }

private:
    // Shared with every handler made, which enters it for each call, so that it outlives the scope.
    std::shared_ptr<vyn::CallGate> gate_ = std::make_shared<vyn::CallGate>();
};

} // namespace app
