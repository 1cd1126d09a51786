#pragma once
// The GUI thread of another program watched from outside over X11, as a window manager watches it: its main
// window (the largest viewable top-level window whose _NET_WM_PID is the program's) is sent _NET_WM_PING again
// and again, the next one a period after the last was sent or at once when its answer came later, and the
// longest time between two answers is kept. Qt answers the ping on the GUI thread. The window is also closed as
// a window manager closes it (WM_DELETE_WINDOW) and its picture read.
#include <QImage>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <sys/types.h>
#include <thread>

struct _XDisplay;

namespace testsupport {

// Sends one _NET_WM_PING with this serial to a window, as a window manager does, on the connection given.
void sendPing(_XDisplay* display, unsigned long window, long serial);

// A connection of its own that asks a window pings one at a time, from whichever thread owns it; their answers
// are not read here (a program's native event filter sees the pings it takes).
class PingAsker {
public:
    PingAsker();
    ~PingAsker();
    PingAsker(const PingAsker&) = delete;
    PingAsker& operator=(const PingAsker&) = delete;
    bool connected() const { return display_ != nullptr; }
    // The atom the pings carry in their first word.
    unsigned long pingAtom() const { return ping_; }
    void ask(unsigned long window, long serial);

private:
    _XDisplay* display_ = nullptr;
    unsigned long ping_ = 0;
};

class WindowPings {
public:
    explicit WindowPings(pid_t pid, std::chrono::milliseconds period = std::chrono::milliseconds(100));
    // A window named by its id, for a program with several top-level windows (a dialog larger than the main one).
    struct Named {
        unsigned long window;
    };
    explicit WindowPings(Named named, std::chrono::milliseconds period = std::chrono::milliseconds(100));
    ~WindowPings();
    WindowPings(const WindowPings&) = delete;
    WindowPings& operator=(const WindowPings&) = delete;

    // Whether the window was found and has answered a ping asked after this call.
    bool answeredSince(long asked) const;
    long answers() const;
    // The longest time between two answers (or from the last answer to now, while one is awaited) since the last
    // call of restart; restart begins a new watch from now.
    std::chrono::milliseconds longestGap() const;
    void restart();
    // Asks the window to close, as its close button does; false without a window.
    bool close();
    // The window's picture as the screen shows it; null without a window.
    QImage grab();

private:
    void run();

    const pid_t pid_ = 0;
    const unsigned long named_ = 0; // the window asked for by id; 0: found by the program's id
    const std::chrono::milliseconds period_;
    std::atomic<bool> stop_{false};
    std::atomic<unsigned long> window_{0};
    // Written by the pinging thread, read by the caller's (restart writes the last two).
    std::atomic<long> answers_{0};
    std::atomic<bool> awaiting_{false};
    std::atomic<std::int64_t> lastAnswerNs_{0}; // on the steady clock
    std::atomic<std::int64_t> longestNs_{0};
    std::thread thread_;
};

} // namespace testsupport
