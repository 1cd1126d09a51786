#include "RowBands.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <vector>

namespace vynmedia::detail {
namespace {

struct Job {
    const std::function<void(int, int)>* work;
    int rows;
    int rowsPerChunk;
    int chunks;
    std::atomic<int> next{0};
    int active = 0; // helpers inside the job; guarded by the pool mutex

    // Takes and runs chunks until none are left.
    void drain()
    {
        for (int c = next.fetch_add(1); c < chunks; c = next.fetch_add(1)) {
            const int first = c * rowsPerChunk;
            (*work)(first, std::min(rows, first + rowsPerChunk));
        }
    }
};

class Pool {
public:
    Pool()
    {
        const unsigned hw = std::thread::hardware_concurrency();
        const unsigned helpers = hw > 1 ? std::min(3u, hw - 1) : 0u;
        try {
            for (unsigned i = 0; i < helpers; ++i)
                threads_.emplace_back([this] {
                    pthread_setname_np(pthread_self(), "vyn-convert"); // tells them apart in a debugger or top
                    serve();
                });
        } catch (...) {
            // Fewer helpers (or none): the callers do the work themselves.
        }
    }

    bool hasHelpers() const { return !threads_.empty(); }

    void run(Job& job)
    {
        bool busy;
        {
            std::lock_guard lock(mutex_);
            busy = current_ != nullptr; // serving another caller: this one does its job alone
            if (!busy) {
                current_ = &job;
                ++generation_;
            }
        }
        if (busy) {
            job.drain();
            return;
        }
        wake_.notify_all();
        job.drain();
        std::unique_lock lock(mutex_);
        current_ = nullptr; // late helpers see no job
        done_.wait(lock, [&] { return job.active == 0; });
    }

private:
    void serve()
    {
        std::unique_lock lock(mutex_);
        unsigned seen = generation_;
        for (;;) {
            wake_.wait(lock, [&] { return current_ && generation_ != seen; });
            seen = generation_;
            Job* job = current_;
            ++job->active;
            lock.unlock();
            job->drain();
            lock.lock();
            if (--job->active == 0)
                done_.notify_all();
        }
    }

    std::mutex mutex_; // guards current_, generation_ and Job::active
    std::condition_variable wake_;
    std::condition_variable done_;
    Job* current_ = nullptr;
    unsigned generation_ = 0;
    std::vector<std::thread> threads_;
};

} // namespace

void runRowBands(int rows, int rowsPerChunk, const std::function<void(int, int)>& work)
{
    rowsPerChunk = std::max(1, rowsPerChunk);
    Job job;
    job.work = &work;
    job.rows = rows;
    job.rowsPerChunk = rowsPerChunk;
    job.chunks = (rows + rowsPerChunk - 1) / rowsPerChunk;
    if (job.chunks <= 1) {
        job.drain();
        return;
    }
    // Never destroyed: its helpers sleep through the end of the process instead of being joined while some
    // other thread may still be converting.
    static Pool& pool = *new Pool;
    if (!pool.hasHelpers()) {
        job.drain();
        return;
    }
    pool.run(job);
}

} // namespace vynmedia::detail
