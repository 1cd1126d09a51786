#pragma once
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
    std::vector<std::function<void(IViewBase*)>> onClosed;
};

// Calls every handler of a list in registration order.
template <typename List, typename... Args> void fireEvent(const List& handlers, IViewBase* sender, Args&&... args)
{
    for (const auto& handler : handlers) {
        handler(sender, args...);
    }
}

} // namespace app
