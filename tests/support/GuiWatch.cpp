/*
 * Measures how promptly the GUI thread's event loop responds. A separate thread posts one numbered
 * question at a time, waits for its answer and records the wait, and the step name if patience
 * runs out. Both threads and the readers share one State under its mutex; queued answers hold a
 * reference to it, so they may arrive after the watch is destroyed.
 */
#include "support/GuiWatch.h"

#include "support/Polling.h"

#include "vyn/ThreadHandOff.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace testsupport {

using Clock = std::chrono::steady_clock;

struct GuiWatch::State {
    std::chrono::milliseconds patience;
    mutable std::mutex mutex;
    std::condition_variable cv;
    bool quit = false;
    unsigned long long sent = 0, answered = 0;
    Clock::time_point sentAt;
    std::chrono::microseconds longest{0};
    std::string step = "start";
    std::vector<std::string> stalls;
    std::thread asker;

    void ask(const std::shared_ptr<State>& self)
    {
        std::unique_lock lock(mutex);
        while (!quit) {
            const unsigned long long question = ++sent;
            // Kept in the state rather than in a local, so that reset can move the start of a
            // running wait and longest can read it.
            sentAt = Clock::now();
            lock.unlock();
            // The answer reaches the state through the event loop, also after the watch is gone.
            QMetaObject::invokeMethod(QCoreApplication::instance(), vyn::handedOver([self, question] {
                                          std::lock_guard l(self->mutex);
                                          self->answered = std::max(self->answered, question);
                                          self->cv.notify_all();
                                      }),
                                      Qt::QueuedConnection);
            lock.lock();
            bool stalled = false;
            while (!quit && answered < question) {
                // The step recorded is the one current when patience runs out. With 2 s of
                // patience and a 5 s block, the step is noted at 2 s; later timeouts of the same
                // question add nothing.
                if (cv.wait_for(lock, patience) == std::cv_status::timeout && answered < question && !stalled) {
                    stalled = true;
                    if (std::find(stalls.begin(), stalls.end(), step) == stalls.end())
                        stalls.push_back(step);
                }
            }
            longest = std::max(longest, std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - sentAt));
            // A short pause between questions, cut short when the watch ends.
            cv.wait_for(lock, std::chrono::milliseconds(2), [this] { return quit; });
        }
    }
};

GuiWatch::GuiWatch(std::chrono::milliseconds patience) : state_(std::make_shared<State>())
{
    state_->patience = patience;
    state_->asker = std::thread([s = state_.get(), self = std::weak_ptr<State>(state_)] { s->ask(self.lock()); });
}

// The asker leaves its wait on quit without needing an answer, so joining it from the GUI thread
// cannot deadlock.
GuiWatch::~GuiWatch()
{
    {
        std::lock_guard lock(state_->mutex);
        state_->quit = true;
    }
    state_->cv.notify_all();
    state_->asker.join();
}

void GuiWatch::step(const std::string& name)
{
    std::lock_guard lock(state_->mutex);
    state_->step = name;
}

std::chrono::microseconds GuiWatch::longest() const
{
    std::lock_guard lock(state_->mutex);
    // Without this a block still in progress would not show, as the asker updates longest only
    // once its wait ends.
    auto waiting = state_->answered < state_->sent
                       ? std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - state_->sentAt)
                       : std::chrono::microseconds(0);
    return std::max(state_->longest, waiting);
}

void GuiWatch::reset()
{
    std::lock_guard lock(state_->mutex);
    state_->longest = std::chrono::microseconds(0);
    // A question still unanswered counts from now on.
    state_->sentAt = Clock::now();
}

std::vector<std::string> GuiWatch::stalls() const
{
    std::lock_guard lock(state_->mutex);
    return state_->stalls;
}

unsigned long long GuiWatch::asked() const
{
    std::lock_guard lock(state_->mutex);
    return state_->sent;
}

bool GuiWatch::answeredSince(unsigned long long asked) const
{
    std::lock_guard lock(state_->mutex);
    // Strictly greater, because question number asked may have been sent before the caller took
    // the count: after 7, only an answer to 8 or later counts.
    return state_->answered > asked;
}

std::chrono::milliseconds guiPatience()
{
    return std::chrono::milliseconds(2000 * slowdownFactor());
}

} // namespace testsupport
