// Runs in its own process: the library must not be initialised before these checks.
#include "vyncore.h"

#include <gtest/gtest.h>

#include <thread>

TEST(VyncoreInit, EveryCallFailsWithCode5UntilInitThenSucceeds)
{
    char buf[64];
    size_t len = sizeof buf;
    EXPECT_FALSE(vyn_get_version_info(buf, &len, 0));
    int32_t code = -1;
    EXPECT_TRUE(vyn_get_last_error(&code, nullptr, nullptr));
    EXPECT_EQ(code, 5);
    EXPECT_EQ(vyn_prop_get_type(nullptr), 0);
    EXPECT_TRUE(vyn_get_last_error(&code, nullptr, nullptr));
    EXPECT_EQ(code, 5);
    // The clock capture times count on works before the library does and leaves the last error alone.
    const int64_t before = vyn_get_steady_time_ns();
    EXPECT_GT(before, 0);
    EXPECT_GE(vyn_get_steady_time_ns(), before);
    EXPECT_TRUE(vyn_get_last_error(&code, nullptr, nullptr));
    EXPECT_EQ(code, 5);

    // A fresh thread that never called the library reports the same.
    std::thread([] {
        int32_t c = -1;
        vyn_get_last_error(&c, nullptr, nullptr);
        EXPECT_EQ(c, 5);
    }).join();

    vyn_init_config cfg{2, 0, 1, nullptr, 0};
    ASSERT_TRUE(vyn_init_library(&cfg));
    EXPECT_TRUE(vyn_init_library(&cfg)); // a second call is harmless
    len = sizeof buf;
    ASSERT_TRUE(vyn_get_version_info(buf, &len, 0));
    vyn_get_last_error(&code, nullptr, nullptr);
    EXPECT_EQ(code, 0);
    // A thread that has made no call yet no longer reports the library as uninitialised.
    std::thread([] {
        int32_t c = -1;
        vyn_get_last_error(&c, nullptr, nullptr);
        EXPECT_EQ(c, 0);
    }).join();
}
