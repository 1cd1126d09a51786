#include "support/WindowPings.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <sys/select.h>

#include <algorithm>
#include <cstring>

namespace testsupport {
namespace {

using Clock = std::chrono::steady_clock;

std::int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// The window the program closes on and answers pings from may be replaced (a window made again): each search
// takes the largest viewable one of the process. Only its top-level windows count, found below the root and below
// the frames a window manager puts around them: what lies inside a window that carries a process's id is that
// process's own, and Qt gives its id to every native window it makes, the live view's OpenGL window among them. A
// search that read the main window as unmapped just before the program mapped it, and that OpenGL window as
// viewable just after, took the OpenGL window: Qt answers its pings, but a close sent there ends only that window.
Window findWindow(Display* display, Window window, Atom pidAtom, pid_t pid, long& bestArea)
{
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* value = nullptr;
    if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                           &value) == Success &&
        value != nullptr) {
        const bool ours = items == 1 && *reinterpret_cast<unsigned long*>(value) == static_cast<unsigned long>(pid);
        XFree(value);
        XWindowAttributes attributes;
        if (ours && XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable &&
            long(attributes.width) * attributes.height > bestArea) {
            bestArea = long(attributes.width) * attributes.height;
            return window;
        }
        return 0;
    }
    Window best = 0;
    Window parent = 0, rootReturn = 0, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, window, &rootReturn, &parent, &children, &count)) {
        for (unsigned i = 0; i < count; ++i) {
            if (const Window w = findWindow(display, children[i], pidAtom, pid, bestArea))
                best = w;
        }
        if (children != nullptr)
            XFree(children);
    }
    return best;
}

// A WM_PROTOCOLS message, as a window manager sends it: the protocol's atom, then its two words.
void sendProtocol(Display* display, Window window, const char* protocol, long first, long second)
{
    XEvent event;
    std::memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display, protocol, False));
    event.xclient.data.l[1] = first;
    event.xclient.data.l[2] = second;
    XSendEvent(display, window, False, NoEventMask, &event);
}

int ignoreErrors(Display*, XErrorEvent*)
{
    return 0;
}

} // namespace

void sendPing(_XDisplay* display, unsigned long window, long serial)
{
    sendProtocol(display, window, "_NET_WM_PING", serial, long(window));
    XFlush(display);
}

PingAsker::PingAsker() : display_(XOpenDisplay(nullptr))
{
    if (display_ != nullptr)
        ping_ = XInternAtom(display_, "_NET_WM_PING", False);
}

PingAsker::~PingAsker()
{
    if (display_ != nullptr)
        XCloseDisplay(display_);
}

void PingAsker::ask(unsigned long window, long serial)
{
    if (display_ != nullptr)
        sendPing(display_, window, serial);
}

WindowPings::WindowPings(pid_t pid, std::chrono::milliseconds period)
    : pid_(pid), period_(period), thread_([this] { run(); })
{
}

WindowPings::WindowPings(Named named, std::chrono::milliseconds period)
    : named_(named.window), period_(period), thread_([this] { run(); })
{
}

WindowPings::~WindowPings()
{
    stop_ = true;
    thread_.join();
}

void WindowPings::run()
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return;
    XSetErrorHandler(ignoreErrors);
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    const Atom ping = XInternAtom(display, "_NET_WM_PING", False);
    Window window = named_;
    while (!stop_ && window == 0) {
        long area = 0;
        window = findWindow(display, DefaultRootWindow(display), pidAtom, pid_, area);
        if (window == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    window_ = window;
    // The answer is sent to the root window, for the clients that select its notifications.
    XSelectInput(display, DefaultRootWindow(display), StructureNotifyMask | SubstructureNotifyMask);
    long serial = 1000;
    Clock::time_point sent{};
    lastAnswerNs_ = nowNs();
    while (!stop_ && window != 0) {
        const auto now = Clock::now();
        if (!awaiting_ && now - sent >= period_) {
            sendPing(display, window, ++serial);
            sent = now;
            awaiting_ = true;
        }
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == ClientMessage && Atom(event.xclient.data.l[0]) == ping &&
                event.xclient.data.l[1] == serial) {
                const std::int64_t at = nowNs();
                if (awaiting_.exchange(false)) {
                    longestNs_ = std::max(longestNs_.load(), at - lastAnswerNs_.load());
                    lastAnswerNs_ = at;
                    ++answers_;
                }
            }
        }
        const int fd = ConnectionNumber(display);
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(fd, &readable);
        timeval wait{0, 5000};
        select(fd + 1, &readable, nullptr, nullptr, &wait);
    }
    XCloseDisplay(display);
}

bool WindowPings::answeredSince(long asked) const
{
    return answers_ > asked;
}

long WindowPings::answers() const
{
    return answers_;
}

std::chrono::milliseconds WindowPings::longestGap() const
{
    std::int64_t longest = longestNs_;
    if (awaiting_)
        longest = std::max(longest, nowNs() - lastAnswerNs_.load());
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::nanoseconds(longest));
}

void WindowPings::restart()
{
    longestNs_ = 0;
    lastAnswerNs_ = nowNs();
}

bool WindowPings::close()
{
    const Window window = window_;
    Display* display = window != 0 ? XOpenDisplay(nullptr) : nullptr;
    if (display == nullptr)
        return false;
    sendProtocol(display, window, "WM_DELETE_WINDOW", CurrentTime, 0);
    XCloseDisplay(display);
    return true;
}

QImage WindowPings::grab()
{
    const Window window = window_;
    Display* display = window != 0 ? XOpenDisplay(nullptr) : nullptr;
    if (display == nullptr)
        return {};
    QImage picture;
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, window, &attributes)) {
        if (XImage* image = XGetImage(display, window, 0, 0, unsigned(attributes.width), unsigned(attributes.height),
                                      AllPlanes, ZPixmap)) {
            if (image->bits_per_pixel == 32) {
                picture = QImage(reinterpret_cast<const uchar*>(image->data), image->width, image->height,
                                 image->bytes_per_line, QImage::Format_RGB32)
                              .copy();
            }
            XDestroyImage(image);
        }
    }
    XCloseDisplay(display);
    return picture;
}

} // namespace testsupport
