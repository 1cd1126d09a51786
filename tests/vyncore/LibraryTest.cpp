#include "VyncoreTest.h"

#include <cstring>
#include <string>
#include <thread>

TEST_F(VyncoreTest, VersionTextFollowsTheInOutLengthRule)
{
    size_t len = 2;
    char small[2];
    EXPECT_FALSE(vyn_get_version_info(small, &len, 0));
    EXPECT_EQ(lastCode(), VYN_ERROR_BUFFER_TOO_SMALL);
    std::string text(len, '\0');
    size_t len2 = len;
    ASSERT_TRUE(vyn_get_version_info(text.data(), &len2, 0));
    EXPECT_EQ(len2, len);
    EXPECT_EQ(std::strlen(text.c_str()), len - 1);
    EXPECT_NE(text.find("vyncore"), std::string::npos);
    EXPECT_EQ(lastCode(), 0);
}

TEST_F(VyncoreTest, LastErrorIsPerThread)
{
    EXPECT_FALSE(vyn_get_version_info(nullptr, nullptr, 0));
    EXPECT_EQ(lastCode(), VYN_ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(lastMessage().empty());

    // Another thread's success does not clear this thread's error.
    std::thread([] {
        size_t l = 64;
        char b[64];
        EXPECT_TRUE(vyn_get_version_info(b, &l, 0));
        EXPECT_EQ(lastCode(), 0);
    }).join();
    EXPECT_EQ(lastCode(), VYN_ERROR_INVALID_PARAMETER);
}
