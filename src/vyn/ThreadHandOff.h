#pragma once
// Hand-offs between threads that ThreadSanitizer cannot see. It sees the locks and atomics of code built with it,
// never those inside Qt, glib or Aravis, which are not: work that crosses threads through them (a call posted to
// Qt's event queue, a callback a library runs on its own thread) looks like a race between the side that made it
// and the side that runs it. The side that hands over marks handOver on an address both sides know, the side that
// takes over marks takeOver on it before it touches what it was given: the queued calls and posted events of the
// windows, the GUI thread's work queue, the end of a QThread that another thread waits for, and the binding's
// callbacks from the camera library, which take their context over from the registration. Outside a ThreadSanitizer
// build both are empty and inline away. Without Qt, so that every layer from this one up can mark its hand-offs.
//
// The token is the object handed over, made for that one hand-off: the posted event, the callable (HandedOver), the
// context registered with a callback and freed with it, the thread object that ends once. Never a long-lived shared
// object such as a window, a controller or a model: takeOver acquires what every earlier handOver on the same
// address released, so a take-over on a window would put its thread after the whole past of every thread that ever
// posted to that window, and hide the races between them.
//
// A library's own accesses to memory of ours (a copy, an upload, a fill, a free) are marked apart, in
// threadmarks/LibraryAccess.h.

#include <type_traits>
#include <utility>

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#endif

namespace vyn {

// Everything this thread wrote so far happens before what a later takeOver(token) on another thread reads.
inline void handOver(const void* token)
{
#if defined(__SANITIZE_THREAD__)
    __tsan_release(const_cast<void*>(token));
#else
    (void)token;
#endif
}

inline void takeOver(const void* token)
{
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(const_cast<void*>(token));
#else
    (void)token;
#endif
}

// A callable for Qt's queued calls (QMetaObject::invokeMethod, QTimer::singleShot) from another thread. Qt moves it
// into the call it posts, the last thing written before the post; each move marks the hand-over on the callable's
// new place, and the thread that runs it, or drops it unrun, takes over from there. Qt counts its references to the
// call, so the thread that frees it may be the one that posted it, after the run: the run hands it back.
template <typename F> class HandedOver {
public:
    explicit HandedOver(F work) : work_(std::move(work)) { handOver(this); }
    HandedOver(HandedOver&& other) noexcept(std::is_nothrow_move_constructible_v<F>) : work_(std::move(other.work_))
    {
        handOver(this);
    }
    HandedOver(const HandedOver& other) : work_(other.work_) { handOver(this); }
    HandedOver& operator=(const HandedOver&) = delete;
    HandedOver& operator=(HandedOver&&) = delete;
    ~HandedOver() { takeOver(this); }

    decltype(auto) operator()()
    {
        takeOver(this);
        struct Back {
            const void* token;
            ~Back() { handOver(token); }
        } back{this};
        return work_();
    }

private:
    F work_;
};

template <typename F> HandedOver<std::decay_t<F>> handedOver(F&& work)
{
    return HandedOver<std::decay_t<F>>(std::forward<F>(work));
}

} // namespace vyn
