/*
 * Exercises the controller's overlay state on a fake view: a capped toast list, and banners kept
 * by key. The first two tests read the state back without painting; the last removes a banner on a
 * second thread while the test thread shows it and paints.
 */
#include "FakeLiveView.h"

#include "liveview/LiveViewController.h"

#include <gtest/gtest.h>

#include <thread>

using app::LiveViewController;

TEST(OverlayTest, ToastListKeepsAtMostSixEntries)
{
    auto view = std::make_shared<lvtest::FakeLiveView>();
    LiveViewController c(view);
    for (int i = 0; i < 5; ++i)
        c.addToastMessage(L"t" + std::to_wstring(i));
    EXPECT_EQ(c.toastCount(), 5u);
    c.addToastMessage(L"six");
    EXPECT_EQ(c.toastCount(), 6u);
    c.addToastMessage(L"seven");
    EXPECT_EQ(c.toastCount(), 6u);
}

TEST(OverlayTest, BannersByKey)
{
    auto view = std::make_shared<lvtest::FakeLiveView>();
    LiveViewController c(view);
    c.showMessage(L"b", L"first");
    // A second text under the same key replaces the first, so "b" is listed once; the keys come
    // back sorted, not in the order shown.
    c.showMessage(L"b", L"second");
    c.showMessage(L"a", L"other");
    EXPECT_EQ(c.messageKeys(), (std::vector<std::wstring>{L"a", L"b"}));
    EXPECT_EQ(c.messageText(L"b"), L"second");
    c.removeMessage(L"missing");
    c.removeMessage(L"a");
    EXPECT_EQ(c.messageKeys(), (std::vector<std::wstring>{L"b"}));
}

TEST(OverlayTest, BannersRemovedOnTheFrameThreadWhilePainting)
{
    // The main controller removes the trigger-mode banner before every frame, on the camera thread.
    auto view = std::make_shared<lvtest::FakeLiveView>();
    LiveViewController c(view);
    std::atomic<bool> done{false};
    std::thread camera([&] {
        for (int i = 0; i < 2000; ++i)
            c.removeMessage(L"DeviceStartedInTriggerMode");
        done = true;
    });
    int shown = 0;
    // The body runs before the flag is read, so at least one paint happens even if the camera
    // thread finishes first.
    do {
        c.showMessage(L"DeviceStartedInTriggerMode", L"trigger");
        view->paint();
        ++shown;
    } while (!done);
    camera.join();
    EXPECT_GT(shown, 0);
}
