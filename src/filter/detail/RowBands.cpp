/*
 * Splits a range of rows into contiguous bands and runs them in parallel on one pool of worker
 * threads, returning only when every band is done. The entry function picks the number of bands
 * from the amount of memory touched; small jobs run directly on the caller's thread. For larger
 * ones the pool queues all bands but the first, the caller works on the first itself, and a
 * per-call record on the caller's stack counts the bands still open and holds the first exception.
 */
#include "filter/detail/RowBands.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace filter::detail {
namespace {

// Below this a band is not worth waking a thread for (about the cost of the hand-over).
constexpr uint64_t kBytesPerBand = 1u << 20;
constexpr unsigned kMaxBands = 8;

class BandPool {
public:
    static BandPool& instance()
    {
        static BandPool pool;
        return pool;
    }

    unsigned workers() const { return static_cast<unsigned>(threads.size()); }

    // A band that throws must not unwind the caller while workers still run on its stack, nor end a worker
    // thread: every band finishes, then the first exception is rethrown on the caller's thread.
    void run(uint32_t rows, unsigned bands, const std::function<void(uint32_t, uint32_t)>& body)
    {
        struct Batch {
            const std::function<void(uint32_t, uint32_t)>* body;
            std::mutex m;
            std::condition_variable done;
            unsigned left = 0;
            std::exception_ptr error;

            void band(uint32_t first, uint32_t end) noexcept
            {
                try {
                    (*body)(first, end);
                } catch (...) {
                    std::lock_guard l(m);
                    if (!error)
                        error = std::current_exception();
                }
            }
        } batch;
        batch.body = &body;
        batch.left = bands - 1;
        // Each band ends where the next one starts, so no row is lost or done twice: 10 rows in 4
        // bands start at 0, 2, 5 and 7. The product is taken in 64 bits so that it cannot
        // overflow.
        auto bandStart = [&](unsigned b) { return static_cast<uint32_t>(uint64_t(rows) * b / bands); };
        {
            std::lock_guard lock(mutex);
            for (unsigned b = 1; b < bands; ++b) {
                const uint32_t first = bandStart(b), end = bandStart(b + 1);
                // One pointer and two rows fit the function's own storage: no allocation per band and frame.
                queue.push_back([batchPtr = &batch, first, end] {
                    batchPtr->band(first, end);
                    // Count down and notify under the batch's lock: otherwise the caller could see
                    // zero, return and destroy the batch while this thread still uses its
                    // condition variable.
                    std::lock_guard l(batchPtr->m);
                    if (--batchPtr->left == 0)
                        batchPtr->done.notify_one();
                });
            }
        }
        wake.notify_all();
        batch.band(0, bandStart(1));
        std::unique_lock l(batch.m);
        batch.done.wait(l, [&] { return batch.left == 0; });
        if (batch.error)
            std::rethrow_exception(batch.error);
    }

private:
    BandPool()
    {
        // hardware_concurrency may return 0, which counts as 1. The caller's thread takes a band
        // too, hence one worker fewer: 4 hardware threads give 3 workers.
        const unsigned n = std::min(kMaxBands, std::max(1u, std::thread::hardware_concurrency())) - 1;
        for (unsigned i = 0; i < n; ++i)
            threads.emplace_back([this] { work(); });
    }
    ~BandPool()
    {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        wake.notify_all();
        for (auto& t : threads)
            t.join();
    }

    void work()
    {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [this] { return stopping || !queue.empty(); });
                // Stopping alone does not end a worker; jobs still queued are run first.
                if (queue.empty())
                    return;
                job = std::move(queue.front());
                queue.pop_front();
            }
            // Runs with the queue unlocked, so that other workers can take jobs meanwhile.
            job();
        }
    }

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> queue;
    std::vector<std::thread> threads;
    bool stopping = false;
};

} // namespace

void for_each_row_band(uint32_t rows, uint64_t bytes_touched, const std::function<void(uint32_t, uint32_t)>& body)
{
    if (rows == 0)
        return;
    // Rounded down: a 1920 x 1080 frame with 8294400 bytes touched asks for 7 bands.
    const uint64_t wanted = bytes_touched / kBytesPerBand;
    unsigned bands = static_cast<unsigned>(std::min<uint64_t>(wanted, rows));
    if (bands > 1)
        bands = std::min(bands, BandPool::instance().workers() + 1);
    if (bands <= 1) {
        body(0, rows);
        return;
    }
    BandPool::instance().run(rows, bands, body);
}

} // namespace filter::detail
