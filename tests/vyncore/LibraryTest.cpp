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

TEST_F(VyncoreTest, HandlesCountReferencesAndOutliveTheirMakers)
{
    useVirtualDevices();
    VYN_DEVICE_ENUM* e = nullptr;
    ASSERT_TRUE(vyn_devenum_create(&e));
    ASSERT_EQ(vyn_devenum_ref(e), e);
    vyn_devenum_unref(e);
    ASSERT_TRUE(vyn_devenum_update_device_list(e));
    VYN_DEVICE_INFO* info = nullptr;
    ASSERT_TRUE(vyn_devenum_get_devinfo(e, 0, &info));
    vyn_devenum_unref(e); // the device info lives on
    VYN_DEVICE_INFO* copy = vyn_devinfo_ref(info);
    EXPECT_EQ(copy, info);
    vyn_devinfo_unref(info);
    EXPECT_STRNE(vyn_devinfo_get_unique_name(copy), "");
    EXPECT_EQ(lastCode(), 0);
    vyn_devinfo_unref(copy);
    for (auto* null : {(void*)vyn_devinfo_ref(nullptr), (void*)vyn_devitf_ref(nullptr), (void*)vyn_propmap_ref(nullptr),
                       (void*)vyn_sink_ref(nullptr), (void*)vyn_display_ref(nullptr)})
        EXPECT_EQ(null, nullptr);
    vyn_grabber_unref(nullptr);
    vyn_imagebuffer_unref(nullptr);
    vyn_bufferpool_unref(nullptr);
    vyn_videowriter_unref(nullptr);
    vyn_proplist_unref(nullptr);
    EXPECT_EQ(lastCode(), 0);
    EXPECT_EQ(vyn_devitf_get_display_name(nullptr), nullptr);
    EXPECT_EQ(lastCode(), VYN_ERROR_INVALID_HANDLE);

    // A pooled buffer outlives its pool; while the pool lives, a returned buffer is handed out again.
    VYN_BUFFER_POOL* pool = nullptr;
    vyn_bufferpool_config cfg{1, 0, nullptr, nullptr, nullptr, nullptr};
    ASSERT_TRUE(vyn_bufferpool_create(&pool, &cfg));
    vyn_image_type t{VYN_PIXELFORMAT_MONO8, 64, 64};
    VYN_IMAGE_BUFFER *a = nullptr, *b = nullptr;
    ASSERT_TRUE(vyn_bufferpool_get_buffer(pool, &t, nullptr, &a));
    void* memory = vyn_imagebuffer_get_ptr(a);
    vyn_imagebuffer_unref(a);
    ASSERT_TRUE(vyn_bufferpool_get_buffer(pool, &t, nullptr, &b));
    EXPECT_EQ(vyn_imagebuffer_get_ptr(b), memory);
    vyn_bufferpool_unref(pool);
    EXPECT_NE(vyn_imagebuffer_get_ptr(b), nullptr);
    vyn_imagebuffer_unref(b);
}
