/*
 * Wraps one X connection in request-and-reply calls on the windows of other programs. The lookups
 * build on atom(), property() and geometry(), which wait for the server; moveResize() and
 * requestClose() end by sending and flushing, so their effect may come after they return. A window
 * can vanish between two requests, so a missing reply is treated as nothing found and not as an
 * error.
 */
#include "X11Session.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace mainroad {
namespace {

// xcb allocates replies with malloc, so free releases them; a null reply stays a null pointer for
// the caller to test.
template <class T> using Reply = std::unique_ptr<T, decltype(&std::free)>;
template <class T> Reply<T> reply(T* r)
{
    return Reply<T>(r, &std::free);
}

} // namespace

X11Session::X11Session()
{
    connection_ = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection_)) {
        // The destructor does not run when the constructor throws, so the connection is closed
        // here.
        xcb_disconnect(connection_);
        throw std::runtime_error("no X11 display");
    }
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
}

X11Session::~X11Session()
{
    xcb_disconnect(connection_);
}

std::uint32_t X11Session::atom(const char* name)
{
    auto r = reply(xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
    return r ? std::uint32_t(r->atom) : std::uint32_t(XCB_ATOM_NONE);
}

std::vector<std::uint8_t> X11Session::property(WindowId window, std::uint32_t name, std::uint32_t type)
{
    // The length counts 32-bit units, so at most 4096 * 4 = 16384 bytes are read. A property of
    // another type than the one asked for comes back without value bytes and so gives an empty
    // result too.
    auto r = reply(
        xcb_get_property_reply(connection_, xcb_get_property(connection_, 0, window, name, type, 0, 4096), nullptr));
    if (!r || r->type == XCB_ATOM_NONE) {
        return {};
    }
    const auto* data = static_cast<const std::uint8_t*>(xcb_get_property_value(r.get()));
    return {data, data + xcb_get_property_value_length(r.get())};
}

std::string X11Session::title(WindowId window)
{
    auto name = property(window, atom("_NET_WM_NAME"), atom("UTF8_STRING"));
    if (name.empty()) {
        name = property(window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING);
    }
    return {name.begin(), name.end()};
}

std::vector<WindowId> X11Session::topLevels(qint64 pid, const std::string& wanted)
{
    std::vector<WindowId> found;
    auto tree = reply(xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr));
    if (!tree) {
        return found;
    }
    // Points into the memory of tree, which must outlive the loop.
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const std::uint32_t pidAtom = atom("_NET_WM_PID");
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        const xcb_window_t w = children[i];
        auto attributes =
            reply(xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, w), nullptr));
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) {
            continue;
        }
        const auto owner = property(w, pidAtom, XCB_ATOM_CARDINAL);
        std::uint32_t ownerPid = 0;
        if (owner.size() < sizeof ownerPid) {
            continue;
        }
        std::memcpy(&ownerPid, owner.data(), sizeof ownerPid);
        // The title is fetched only for windows of the process, and only when one is wanted, which
        // saves round trips.
        if (ownerPid == pid && (wanted.empty() || title(w) == wanted)) {
            found.push_back(w);
        }
    }
    return found;
}

QRect X11Session::geometry(WindowId window)
{
    auto g = reply(xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr));
    // The geometry reply is relative to the parent, so the window's own origin is translated: a
    // borderless window at (5, 20) in a parent at (100, 100) gives (105, 120).
    auto at = reply(xcb_translate_coordinates_reply(
        connection_, xcb_translate_coordinates(connection_, window, root_, 0, 0), nullptr));
    if (!g || !at) {
        return {};
    }
    return {at->dst_x, at->dst_y, g->width, g->height};
}

WindowId X11Session::largestChild(WindowId window)
{
    auto tree = reply(xcb_query_tree_reply(connection_, xcb_query_tree(connection_, window), nullptr));
    if (!tree) {
        return 0;
    }
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    WindowId best = 0;
    long bestArea = 0;
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        auto attributes = reply(
            xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, children[i]), nullptr));
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) {
            continue;
        }
        const QRect r = geometry(children[i]);
        // Strictly greater, so the first of equal children wins and the empty rectangle of a
        // vanished child is never chosen.
        if (long(r.width()) * r.height() > bestArea) {
            bestArea = long(r.width()) * r.height();
            best = children[i];
        }
    }
    return best;
}

void X11Session::moveResize(WindowId window, const QRect& rect)
{
    // The values must follow the order of the mask bits: x, y, width, height. A negative position
    // is sent as its two's complement bits, which the server reads as signed.
    const std::uint32_t values[] = {std::uint32_t(rect.x()), std::uint32_t(rect.y()), std::uint32_t(rect.width()),
                                    std::uint32_t(rect.height())};
    xcb_configure_window(connection_, window,
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                         values);
    // No reply is awaited, so without the flush the request could stay in xcb's buffer.
    xcb_flush(connection_);
}

void X11Session::requestClose(WindowId window)
{
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom("WM_PROTOCOLS");
    event.data.data32[0] = atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    // With an empty event mask the server delivers to the client that created the window.
    xcb_send_event(connection_, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    xcb_flush(connection_);
}

} // namespace mainroad
