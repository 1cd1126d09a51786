#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "ImageUtil/RowBands.h"

namespace {
constexpr uint64_t kLarge = uint64_t(256) << 20; // worth as many bands as the pool allows
}

TEST(RowBands, EveryRowRunsOnceWhateverTheSplit)
{
    for (uint32_t rows : {1u, 2u, 7u, 64u, 1000u, 4097u})
        for (uint64_t bytes : {uint64_t(0), uint64_t(3) << 20, kLarge}) {
            std::vector<std::atomic<int>> seen(rows);
            ImageUtil::for_each_row_band(rows, bytes, [&](uint32_t first, uint32_t end) {
                ASSERT_LT(first, end);
                for (uint32_t r = first; r < end; ++r)
                    ++seen[r];
            });
            for (uint32_t r = 0; r < rows; ++r)
                ASSERT_EQ(seen[r].load(), 1) << rows << " rows, row " << r;
        }
}

TEST(RowBands, ConcurrentAndNestedCallersAllFinish)
{
    // Several threads converting at once share the helpers, and a band that itself splits its work (a helper
    // becoming a caller) must not wait for helpers that are all busy waiting in turn.
    std::atomic<uint64_t> total{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < 6; ++t)
        callers.emplace_back([&] {
            for (int round = 0; round < 20; ++round)
                ImageUtil::for_each_row_band(64, kLarge, [&](uint32_t first, uint32_t end) {
                    for (uint32_t r = first; r < end; ++r)
                        ImageUtil::for_each_row_band(16, kLarge, [&](uint32_t a, uint32_t b) { total += b - a; });
                });
        });
    for (auto& c : callers)
        c.join();
    EXPECT_EQ(total.load(), uint64_t(6) * 20 * 64 * 16);
}
