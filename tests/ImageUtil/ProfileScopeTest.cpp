#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ImageUtil/profile_scope.h"

using helper::profile_scope;

namespace {
// The tests run on fresh threads so that each starts from an empty table.
template <typename Fn> void on_fresh_thread(Fn fn)
{
    std::thread(fn).join();
}
int entries_used()
{
    int n = 0;
    for (const auto& e : helper::thread_profiler().entries)
        n += e.name != nullptr;
    return n;
}
} // namespace

TEST(ProfileScope, EntriesPerNameAndDepth)
{
    on_fresh_thread([] {
        auto& state = helper::thread_profiler();
        {
            profile_scope none(nullptr);
        }
        EXPECT_EQ(entries_used(), 0);
        {
            profile_scope outer("A");
            profile_scope inner("A");
            EXPECT_EQ(state.depth, 2);
        }
        {
            profile_scope again("A");
        }
        EXPECT_EQ(entries_used(), 2);
        EXPECT_EQ(state.entries[0].count, 2);
        EXPECT_EQ(state.entries[1].count, 1);
        EXPECT_EQ(state.entries[1].depth, 1);
        EXPECT_EQ(state.entries[1].parent, &state.entries[0]);
        EXPECT_EQ(state.entries[0].children[0], &state.entries[1]);
        EXPECT_EQ(state.depth, 0);
        EXPECT_EQ(state.current, nullptr);

        // Names compare by their characters, not their addresses.
        const std::string copy = "A";
        {
            profile_scope byText(copy.c_str());
        }
        EXPECT_EQ(state.entries[0].count, 3);

        profile_scope stopped("B");
        stopped.stop();
        stopped.stop();
        EXPECT_EQ(state.entries[2].count, 1);
    });
}

TEST(ProfileScope, FullTablesRecordNothing)
{
    on_fresh_thread([] {
        auto& state = helper::thread_profiler();
        static std::vector<std::string> names;
        for (int i = 0; i < 70; ++i)
            names.push_back(std::to_string(i) + "n");
        {
            profile_scope parent(names[0].c_str());
            for (int i = 1; i < 64; ++i)
                profile_scope child(names[i].c_str());
            // 63 distinct children: the list keeps the first 31 and the latest in its last slot.
            EXPECT_EQ(std::strcmp(state.entries[0].children[30]->name, "31n"), 0);
            EXPECT_EQ(std::strcmp(state.entries[0].children[31]->name, "63n"), 0);
            profile_scope extra(names[65].c_str());
            EXPECT_EQ(state.depth, 1) << "an unrecorded scope leaves the depth alone";
        }
        EXPECT_EQ(entries_used(), 64);
        EXPECT_EQ(state.depth, 0);
    });
}
