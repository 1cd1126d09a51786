#pragma once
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
    std::vector<std::function<void(IViewBase*)>> onClosed;
};

// Calls every handler of a list in registration order.
template <typename List, typename... Args> void fireEvent(const List& handlers, IViewBase* sender, Args&&... args)
{
    for (const auto& handler : handlers) {
        handler(sender, args...);
    }
}

// Ties the handlers a controller installs on its views to the controller's lifetime: a handler made by bind does
// nothing once the scope is gone. A controller keeps one as a member, so that a view that lives on (or fires
// while being torn down) never calls into a destroyed controller. GUI thread only, like the views.
class HandlerScope {
public:
    HandlerScope() = default;
    HandlerScope(const HandlerScope&) = delete;
    HandlerScope& operator=(const HandlerScope&) = delete;

    template <typename F> auto bind(F handler) const
    {
        return [alive = std::weak_ptr<const char>(alive_), handler = std::move(handler)](auto&&... args) {
            if (!alive.expired()) {
                handler(std::forward<decltype(args)>(args)...);
            }
        };
    }

private:
    std::shared_ptr<const char> alive_ = std::make_shared<const char>('\0');
};

} // namespace app
