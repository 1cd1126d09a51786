#pragma once

#include "rowbands/RowBands.h"

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace testsupport {

// Busy threads, so many per processor the process may use, while it lives: the machine that the code under test
// shares with other work.
class BusyThreads {
public:
    explicit BusyThreads(unsigned perProcessor)
    {
        for (unsigned i = 0; i < perProcessor * rowbands::usable_processors(); ++i)
            threads_.emplace_back([this] {
                while (!stop_.load(std::memory_order_relaxed))
                    spins_.fetch_add(1, std::memory_order_relaxed);
            });
    }
    ~BusyThreads()
    {
        stop_ = true;
        for (auto& t : threads_)
            t.join();
    }
    BusyThreads(const BusyThreads&) = delete;
    BusyThreads& operator=(const BusyThreads&) = delete;

private:
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> spins_{0};
    std::vector<std::thread> threads_;
};

} // namespace testsupport
