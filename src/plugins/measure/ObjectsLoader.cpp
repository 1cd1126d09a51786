#include "plugins/measure/ObjectsLoader.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <system_error>

namespace Measure {
namespace {

// Often enough for a status line that moves, rarely enough to cost the GUI thread nothing.
constexpr auto kReportPeriod = std::chrono::milliseconds(100);

// Set as the releaser goes at exit: what is released later than that goes at once.
std::atomic<bool> releaserEnded{false};

// The thread of releaseLater, made at its first use and joined at exit, its queue emptied first.
class Releaser {
public:
    static Releaser& instance()
    {
        static Releaser releaser;
        return releaser;
    }
    void add(std::function<void()> holder)
    {
        {
            std::lock_guard lock(mutex);
            queue.push_back(std::move(holder));
        }
        changed.notify_one();
    }

private:
    Releaser()
        : thread([this] {
              pthread_setname_np(pthread_self(), "objects-release");
              std::unique_lock lock(mutex);
              for (;;) {
                  changed.wait(lock, [this] { return stop || !queue.empty(); });
                  if (queue.empty()) {
                      return;
                  }
                  std::function<void()> holder = std::move(queue.front());
                  queue.pop_front();
                  lock.unlock();
                  holder = nullptr; // what it held goes here
                  lock.lock();
              }
          })
    {
    }
    ~Releaser()
    {
        releaserEnded = true;
        {
            std::lock_guard lock(mutex);
            stop = true;
        }
        changed.notify_one();
        thread.join();
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::function<void()>> queue;
    bool stop = false;
    std::thread thread;
};

// The threads a load builds on: the cores the program may run on, up to four (more gain little beside the reading,
// which is one thread's).
std::size_t workThreads()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    const int cores = sched_getaffinity(0, sizeof(set), &set) == 0 ? CPU_COUNT(&set) : 1;
    return std::size_t(std::clamp(cores, 1, 4));
}

} // namespace

void forEachPart(std::size_t parts, const std::function<void(std::size_t part)>& work, const LoadControl* control,
                 const std::function<void()>& between)
{
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::mutex failureMutex;
    std::exception_ptr failure;
    const auto runParts = [&](bool caller) {
        while (!failed.load(std::memory_order_relaxed) && !(control && control->cancelled())) {
            const std::size_t part = next.fetch_add(1);
            if (part >= parts) {
                return;
            }
            try {
                work(part);
                if (caller && between) {
                    between();
                }
            } catch (...) {
                std::lock_guard lock(failureMutex);
                if (!failure) {
                    failure = std::current_exception();
                }
                failed = true;
            }
        }
    };
    std::vector<std::thread> helpers;
    const std::size_t threads = std::min(parts, workThreads());
    for (std::size_t i = 1; i < threads; ++i) {
        try {
            helpers.emplace_back([&runParts] {
                pthread_setname_np(pthread_self(), "objects-build");
                runParts(false);
            });
        } catch (const std::system_error&) {
            break; // fewer threads do the same work
        }
    }
    runParts(true);
    for (auto& helper : helpers) {
        helper.join();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    if (control) {
        control->checkCancelled();
    }
}

void releaseLater(std::function<void()> holder)
{
    if (releaserEnded) {
        return; // the holder goes here
    }
    Releaser::instance().add(std::move(holder));
}

struct ObjectsLoader::Run final : LoadControl, std::enable_shared_from_this<Run> {
    ObjectsLoader* owner = nullptr; // used on the GUI thread while the run is not cancelled, as the owner lives
    Post post;
    std::function<void(const LoadProgress&)> progress;  // called on the GUI thread only
    std::atomic<bool> given{false};                     // cancelled
    std::atomic<bool> ended{false};                     // the thread has nothing left to do
    std::chrono::steady_clock::time_point lastReport{}; // the loader's thread only

    bool cancelled() const override { return given.load(std::memory_order_relaxed); }
    void report(const LoadProgress& now) override
    {
        const auto at = std::chrono::steady_clock::now();
        if (at - lastReport < kReportPeriod) {
            return;
        }
        lastReport = at;
        post([self = shared_from_this(), now] {
            if (!self->cancelled() && self->progress) {
                self->progress(now);
            }
        });
    }
};

ObjectsLoader::ObjectsLoader(Post post) : post(std::move(post)) {}

ObjectsLoader::~ObjectsLoader()
{
    cancel();
    reap(true);
}

void ObjectsLoader::cancel()
{
    if (current) {
        current->given = true;
        current.reset();
    }
}

void ObjectsLoader::reap(bool all)
{
    for (auto it = threads.begin(); it != threads.end();) {
        if (all || it->first->ended) {
            it->first->given = true;
            it->second.join();
            it = threads.erase(it);
        } else {
            ++it;
        }
    }
}

void ObjectsLoader::start(Job job, std::function<void(const LoadProgress&)> progress)
{
    cancel();
    reap(false);
    auto run = std::make_shared<Run>();
    run->owner = this;
    run->post = post;
    run->progress = std::move(progress);
    current = run;
    // Loader's thread from here on.
    std::thread thread([run, job = std::move(job)] {
        pthread_setname_np(pthread_self(), "objects-load");
        // The thread's top: whatever the job or the post throws is logged here, never let out to end the program.
        try {
            std::function<void()> end;
            try {
                end = job(*run);
            } catch (const LoadCancelled&) {
            } catch (const std::exception& e) {
                spdlog::error("ObjectsLoader::start() failed: {}", e.what());
            }
            if (!run->cancelled()) {
                run->post([run, end = std::move(end)] {
                    if (run->cancelled()) {
                        return;
                    }
                    run->owner->current.reset();
                    run->given = true; // handed over: a progress report still queued is dropped
                    if (end) {
                        end();
                    }
                });
            }
        } catch (const std::exception& e) {
            spdlog::error("ObjectsLoader::start() failed: {}", e.what());
        } catch (...) {
            spdlog::error("ObjectsLoader::start() failed: {}", "an exception of unknown type");
        }
        run->ended = true;
    });
    threads.emplace_back(run, std::move(thread));
}

} // namespace Measure
