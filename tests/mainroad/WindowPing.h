#pragma once
// The question a desktop asks a window to learn whether its program still answers (_NET_WM_PING), put to the
// program's window again and again from a thread and a display connection of the test's own: the longest time
// between two answers is the longest the program's GUI thread was away, seen from outside as a user sees it.
#include "X11Session.h"

#include <chrono>
#include <memory>

namespace mainroad {

class WindowPing {
public:
    // Asks at once, then every interval after the last answer.
    explicit WindowPing(WindowId window, std::chrono::milliseconds interval = std::chrono::milliseconds(50));
    ~WindowPing();
    WindowPing(const WindowPing&) = delete;
    WindowPing& operator=(const WindowPing&) = delete;

    // The longest time between two answers since the last reset, a question still unanswered counted up to now.
    std::chrono::milliseconds longest() const;
    void reset();
    // Answers since the start: none means the window never answered, and longest() proves nothing.
    long answers() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace mainroad
