#pragma once
// What a user's window manager would do to the program's windows, through a connection of the test's own to the
// display: find a process's top-level windows, read their geometry, move them and ask them to close.
#include <QRect>

#include <cstdint>
#include <string>
#include <vector>

struct xcb_connection_t;

namespace mainroad {

using WindowId = std::uint32_t;

class X11Session {
public:
    X11Session();
    ~X11Session();
    X11Session(const X11Session&) = delete;
    X11Session& operator=(const X11Session&) = delete;

    // The viewable top-level windows of the process, with that title (any title when empty).
    std::vector<WindowId> topLevels(qint64 pid, const std::string& title = {});
    std::string title(WindowId window);
    // On the screen, in root coordinates.
    QRect geometry(WindowId window);
    // The largest viewable child window, 0 when there is none.
    WindowId largestChild(WindowId window);
    // What a window manager does when the user drags or resizes the window.
    void moveResize(WindowId window, const QRect& rect);
    // What a window manager sends when the user clicks the close button of the frame.
    void requestClose(WindowId window);

private:
    std::uint32_t atom(const char* name);
    std::vector<std::uint8_t> property(WindowId window, std::uint32_t name, std::uint32_t type);

    xcb_connection_t* connection_ = nullptr;
    WindowId root_ = 0;
};

} // namespace mainroad
