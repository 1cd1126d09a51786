// One pool of helper threads for splitting a frame into bands of rows: one helper per processor the process
// may run on (its affinity mask, so `taskset` limits it), less the caller. A caller claims bands itself and
// waits only for bands a helper has already begun, so concurrent callers share the helpers, a band that splits
// its own work cannot deadlock, and a busy machine costs no more than doing the work alone.
// Header-only: each binary that includes it (the camera library, the program) has its own pool.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <pthread.h>
#include <sched.h>
#endif

namespace rowbands {

// The processors this process may run on, at least 1.
inline unsigned usable_processors()
{
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
#endif
    return std::max(1u, std::thread::hardware_concurrency());
}

namespace detail {

struct Job {
    const std::function<void(uint32_t, uint32_t)>* body = nullptr;
    uint32_t rows = 0;
    unsigned bands = 0;
    std::atomic<unsigned> next{0};
    unsigned helpers = 0; // helpers inside drain(); guarded by the pool's mutex
    std::mutex errorMutex;
    std::exception_ptr error;

    bool hasWork() const { return next.load(std::memory_order_relaxed) < bands; }

    // Claims and runs bands until none are left; a band that throws is recorded and the others still run.
    void drain() noexcept
    {
        for (unsigned b = next.fetch_add(1); b < bands; b = next.fetch_add(1)) {
            const auto first = static_cast<uint32_t>(uint64_t(rows) * b / bands);
            const auto end = static_cast<uint32_t>(uint64_t(rows) * (b + 1) / bands);
            try {
                (*body)(first, end);
            } catch (...) {
                std::lock_guard l(errorMutex);
                if (!error)
                    error = std::current_exception();
            }
        }
    }
};

class Pool {
public:
    Pool()
    {
        const unsigned n = usable_processors() - 1;
        try {
            for (unsigned i = 0; i < n; ++i)
                threads_.emplace_back([this] { serve(); });
        } catch (...) {
            // Fewer helpers (or none): the callers do the work themselves.
        }
    }

    unsigned helpers() const { return static_cast<unsigned>(threads_.size()); }

    void run(Job& job)
    {
        unsigned sleeping = 0;
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back(&job);
            posted_.fetch_add(1, std::memory_order_release);
            sleeping = sleepers_;
        }
        // Helpers still spinning after their last job see it without a system call. One wake-up for all sleeping
        // helpers: waking them one by one cost the caller a system call each before it could start on its own
        // bands, which at 1080p took as long as the frame's work.
        if (sleeping > 0) {
            if (job.bands > 2)
                wake_.notify_all();
            else
                wake_.notify_one();
        }
        job.drain();
        std::unique_lock lock(mutex_);
        jobs_.erase(std::find(jobs_.begin(), jobs_.end(), &job)); // no helper joins it from now on
        done_.wait(lock, [&] { return job.helpers == 0; });
    }

private:
    // The job with work left that the fewest helpers serve, so that concurrent callers share the helpers.
    Job* pick() const
    {
        Job* best = nullptr;
        for (Job* j : jobs_)
            if (j->hasWork() && (!best || j->helpers < best->helpers))
                best = j;
        return best;
    }

    void serve()
    {
#if defined(__linux__)
        pthread_setname_np(pthread_self(), "row-bands"); // tells them apart in a debugger or top
#endif
        std::unique_lock lock(mutex_);
        for (;;) {
            Job* job = pick();
            if (!job) {
                // Frames come one after another: a helper that looks for the next job a little while before it
                // sleeps is there at once, where a sleeping one first costs the caller a wake-up and then starts
                // late. The wait is short, so an idle process soon sleeps.
                const uint64_t seen = posted_.load(std::memory_order_acquire);
                lock.unlock();
                for (int i = 0; i < kSpinRounds && posted_.load(std::memory_order_acquire) == seen; ++i)
                    std::this_thread::yield();
                lock.lock();
                ++sleepers_;
                wake_.wait(lock, [&] { return (job = pick()) != nullptr; });
                --sleepers_;
            }
            ++job->helpers;
            lock.unlock();
            job->drain();
            lock.lock();
            if (--job->helpers == 0)
                done_.notify_all();
        }
    }

    // How often a helper without work yields before it sleeps (a few tens of microseconds).
    static constexpr int kSpinRounds = 64;

    std::mutex mutex_;                // guards jobs_, sleepers_ and Job::helpers
    std::atomic<uint64_t> posted_{0}; // jobs ever posted: a spinning helper watches it without the mutex
    unsigned sleepers_ = 0;           // helpers waiting on wake_
    std::condition_variable wake_;
    std::condition_variable done_;
    std::vector<Job*> jobs_;
    std::vector<std::thread> threads_;
};

// Never destroyed: its helpers sleep through the end of the process instead of being joined while another
// thread may still be working.
inline Pool& pool()
{
    static Pool& p = *new Pool;
    return p;
}

} // namespace detail

// Threads that can work on one call: the caller and every helper.
inline unsigned threads()
{
    return detail::pool().helpers() + 1;
}

// Runs body(first, end) over [0, rows) in `bands` bands of (nearly) equal size, each exactly once, on the
// caller's thread and the free helpers; returns when every band has ended. The body must touch only its own
// rows of the output. A band that throws does not stop the others; the first exception is rethrown here once
// every band has ended.
inline void run(uint32_t rows, unsigned bands, const std::function<void(uint32_t, uint32_t)>& body)
{
    bands = std::min<unsigned>(bands, rows);
    if (bands <= 1 || detail::pool().helpers() == 0) {
        if (rows > 0)
            body(0, rows);
        return;
    }
    detail::Job job;
    job.body = &body;
    job.rows = rows;
    job.bands = bands;
    detail::pool().run(job);
    if (job.error)
        std::rethrow_exception(job.error);
}

} // namespace rowbands
