#include "Registration.h"

#include "Api.h"

#include <deque>

namespace vyncore {

void Registration::invoke(const std::function<void(void*, void*)>& call)
{
    {
        std::lock_guard lock(mutex_);
        if (removed_)
            return;
        ++active_;
        activeThread_ = std::this_thread::get_id();
    }
    callUser("Registration::invoke()", [&] { call(callback_, context_); });
    bool releaseNow = false;
    {
        std::lock_guard lock(mutex_);
        if (--active_ == 0) {
            activeThread_ = {};
            // Only a removal from inside this very callback leaves the release to us; any other waits and
            // releases itself, so that release has run when its removal returns.
            releaseNow = releaseAfterCall_ && !released_;
            if (releaseNow)
                released_ = true;
        }
    }
    idle_.notify_all();
    if (releaseNow && release_)
        callUser("Registration::release()", [&] { release_(context_); });
}

void Registration::remove()
{
    std::unique_lock lock(mutex_);
    if (removed_)
        return;
    removed_ = true;
    if (active_ > 0 && activeThread_ == std::this_thread::get_id()) {
        releaseAfterCall_ = true; // removed from inside its own callback: invoke() releases once it returns
        return;
    }
    idle_.wait(lock, [&] { return active_ == 0; });
    if (released_)
        return;
    released_ = true;
    lock.unlock();
    if (release_)
        callUser("Registration::release()", [&] { release_(context_); });
}

struct Dispatcher::Impl {
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<std::function<void()>> tasks;
    bool stop = false;
    std::thread thread;
};

Dispatcher::Dispatcher() : impl_(std::make_unique<Impl>())
{
    impl_->thread = std::thread([this] { run(); });
}

Dispatcher::~Dispatcher()
{
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stop = true;
    }
    impl_->cv.notify_all();
    if (impl_->thread.joinable())
        impl_->thread.join();
}

Dispatcher& Dispatcher::instance()
{
    // Never destroyed: callbacks may still be posted while the process exits.
    static Dispatcher* d = new Dispatcher;
    return *d;
}

void Dispatcher::post(std::function<void()> task)
{
    {
        std::lock_guard lock(impl_->mutex);
        impl_->tasks.push_back(std::move(task));
    }
    impl_->cv.notify_one();
}

void Dispatcher::run()
{
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(impl_->mutex);
            impl_->cv.wait(lock, [&] { return impl_->stop || !impl_->tasks.empty(); });
            if (impl_->tasks.empty())
                return;
            task = std::move(impl_->tasks.front());
            impl_->tasks.pop_front();
        }
        callUser("Dispatcher::run()", task);
    }
}

} // namespace vyncore
