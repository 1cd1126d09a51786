// The window that WindowPings watches and closes, among windows made here as a program and a window manager make
// them: the program's top-level window, never a window inside it that carries the program's id as well (Qt gives
// it to every native window, the live view's OpenGL window among them), however large that one is.
#include "support/Polling.h"
#include "support/WindowPings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

using namespace std::chrono_literals;

namespace {

// Beyond the largest process id the kernel gives: only the windows made here carry it.
constexpr pid_t kProgram = 0x7ffff00;

struct Layout {
    const char* name;
    bool framed; // the top-level window inside a frame without an id, as a reparenting window manager puts it
};

class WindowPingsChoice : public testing::TestWithParam<Layout> {};

void markProgram(Display* display, Window window)
{
    const unsigned long pid = kProgram;
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
}

// An inner window larger than its top-level one stands for the moment when a search reads the top-level window
// as unmapped and the inner one as viewable: the program maps its top-level window between the two reads.
TEST_P(WindowPingsChoice, TheCloseGoesToTheTopLevelWindowNotToALargerOneInsideIt)
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        GTEST_SKIP() << "no X display";
    }
    const Window root = DefaultRootWindow(display);
    const Window frame = GetParam().framed ? XCreateSimpleWindow(display, root, 0, 0, 320, 240, 0, 0, 0) : root;
    const Window top = XCreateSimpleWindow(display, frame, 0, 0, 200, 100, 0, 0, 0);
    const Window inner = XCreateSimpleWindow(display, top, 0, 0, 640, 480, 0, 0, 0);
    markProgram(display, top);
    markProgram(display, inner);
    XMapWindow(display, inner);
    XMapWindow(display, top);
    if (frame != root) {
        XMapWindow(display, frame);
    }
    XSync(display, False);

    Window closed = 0;
    {
        testsupport::WindowPings pings(kProgram, 10ms);
        ASSERT_TRUE(testsupport::waitUntil([&] { return pings.close(); }, 10s)) << "no window found";
        // The close is delivered to the client that made the window: this connection.
        const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
        const Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
        testsupport::waitUntil(
            [&] {
                while (closed == 0 && XPending(display) > 0) {
                    XEvent event;
                    XNextEvent(display, &event);
                    if (event.type == ClientMessage && event.xclient.message_type == protocols &&
                        Atom(event.xclient.data.l[0]) == deleteWindow) {
                        closed = event.xclient.window;
                    }
                }
                return closed != 0;
            },
            10s);
    }
    EXPECT_EQ(closed, top) << "the close went to " << (closed == inner ? "the window inside" : "no window");
    XDestroyWindow(display, frame != root ? frame : top);
    XCloseDisplay(display);
}

INSTANTIATE_TEST_SUITE_P(Layouts, WindowPingsChoice,
                         testing::Values(Layout{"on_the_root", false}, Layout{"in_a_frame", true}),
                         [](const auto& p) { return std::string(p.param.name); });

} // namespace
