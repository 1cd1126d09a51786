/*
 * Runs a worker thread on its own X connection that sends a window one ping at a time and times
 * the answers as they reach the root window. The constructor starts the thread and the destructor
 * stops and joins it. Both sides share State: the thread writes the timings under the mutex, and
 * the reading methods take the same mutex. If the connection fails, answers() stays at zero while
 * longest() keeps growing.
 */
#include "WindowPing.h"

#include <xcb/xcb.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <thread>

namespace mainroad {

struct WindowPing::State {
    using Clock = std::chrono::steady_clock;
    mutable std::mutex mutex;
    Clock::time_point lastAnswer = Clock::now();
    Clock::duration longest{};
    long answers = 0;
    // Read by the thread outside the mutex, hence atomic.
    std::atomic<bool> quit{false};
    std::thread thread;
};

namespace {

xcb_atom_t internAtom(xcb_connection_t* c, const char* name)
{
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(r);
    return atom;
}

} // namespace

WindowPing::WindowPing(WindowId window, std::chrono::milliseconds interval) : state_(std::make_shared<State>())
{
    state_->thread = std::thread([s = state_, window, interval] {
        xcb_connection_t* c = xcb_connect(nullptr, nullptr);
        // xcb_connect returns an object even on failure, and it must still be disconnected.
        if (xcb_connection_has_error(c)) {
            xcb_disconnect(c);
            return;
        }
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        // The answer goes to the root window, to those who watch it or its children.
        const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
        const xcb_atom_t protocols = internAtom(c, "WM_PROTOCOLS");
        const xcb_atom_t ping = internAtom(c, "_NET_WM_PING");
        uint32_t serial = 0;
        bool outstanding = false;
        State::Clock::time_point sent{};
        {
            // Connecting and interning take time that is not the window's, so the first gap starts
            // here.
            std::lock_guard lock(s->mutex);
            s->lastAnswer = State::Clock::now();
        }
        while (!s->quit && !xcb_connection_has_error(c)) {
            const auto now = State::Clock::now();
            // One question at a time, with the interval counted from the last sending: at 50 ms,
            // an answer after 20 ms leaves 30 ms to wait, and one after 80 ms lets the next
            // question go out on the following round.
            if (!outstanding && now - sent >= interval) {
                xcb_client_message_event_t event{};
                event.response_type = XCB_CLIENT_MESSAGE;
                event.format = 32;
                event.window = window;
                event.type = protocols;
                event.data.data32[0] = ping;
                event.data.data32[1] = ++serial;
                event.data.data32[2] = window;
                xcb_send_event(c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
                xcb_flush(c);
                sent = now;
                outstanding = true;
            }
            // Empties xcb's own queue first, since poll() below sees only bytes still in the
            // socket.
            while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
                // The top bit marks events made by SendEvent, as the answer is, and is masked off.
                if ((e->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                    const auto* m = reinterpret_cast<const xcb_client_message_event_t*>(e);
                    if (m->data.data32[0] == ping && m->data.data32[1] == serial && outstanding) {
                        outstanding = false;
                        const auto at = State::Clock::now();
                        std::lock_guard lock(s->mutex);
                        s->longest = std::max(s->longest, at - s->lastAnswer);
                        s->lastAnswer = at;
                        ++s->answers;
                    }
                }
                std::free(e);
            }
            // Sleeps 5 ms at most, so that quit is noticed soon.
            pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
            ::poll(&fd, 1, 5);
        }
        xcb_disconnect(c);
    });
}

WindowPing::~WindowPing()
{
    state_->quit = true;
    state_->thread.join();
}

std::chrono::milliseconds WindowPing::longest() const
{
    std::lock_guard lock(state_->mutex);
    // With a stored gap of 120 ms and the last answer 300 ms ago, this gives 300.
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::max(state_->longest, State::Clock::now() - state_->lastAnswer));
}

void WindowPing::reset()
{
    std::lock_guard lock(state_->mutex);
    state_->longest = {};
    // No answer came now, but the running gap must not reach back before the reset. The count of
    // answers is kept.
    state_->lastAnswer = State::Clock::now();
}

long WindowPing::answers() const
{
    std::lock_guard lock(state_->mutex);
    return state_->answers;
}

} // namespace mainroad
