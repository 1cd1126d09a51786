#pragma once
#include <cstddef>
#include <functional>
#include <vector>

namespace app {

class IViewBase;

// A list of the model's listeners of one event; each is called with a null sender.
template <typename... Args> using ModelEvent = std::vector<std::function<void(IViewBase*, Args...)>>;

// Calls every listener with a null sender, in the order they were added; each is copied before it runs, so a
// listener that appends to its own list cannot pull the running callable away.
template <typename List, typename... Args> void fireEvents(const List& listeners, Args&&... args)
{
    for (std::size_t i = 0; i < listeners.size(); ++i) {
        const auto listener = listeners[i];
        listener(nullptr, args...);
    }
}

} // namespace app
