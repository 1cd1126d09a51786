// The handlers a scope binds: quiet once it ends, and a scope's end that waits for the handlers running on other
// threads but not for one running on its own.
#include "support/Polling.h"
#include "view_interfaces/IViewBase.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

using namespace std::chrono_literals;

// One handler held inside on another thread while the scope ends on a third: the end refuses the calls after it
// began and returns only once the held one has left.
TEST(HandlerScope, TheEndRefusesNewCallsAndWaitsForOneRunningOnAnotherThread)
{
    auto scope = std::make_unique<app::HandlerScope>();
    std::atomic<bool> inside{false}, release{false}, left{false}, ended{false};
    std::atomic<int> quickCalls{0};
    const auto handler = scope->bind([&](bool hold) {
        if (!hold) {
            ++quickCalls;
            return;
        }
        inside = true;
        while (!release)
            std::this_thread::yield();
        left = true;
    });
    std::thread held([&] { handler(true); });
    ASSERT_TRUE(testsupport::waitUntil([&] { return inside.load(); }, 10s));
    handler(false);
    EXPECT_EQ(quickCalls, 1);

    std::thread ending([&] {
        scope.reset();
        ended = true;
    });
    // The end has begun once a call is refused; the held handler keeps it from returning.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            const int before = quickCalls;
            handler(false);
            return quickCalls == before;
        },
        10s, 1ms));
    EXPECT_FALSE(ended);
    release = true;
    ending.join();
    EXPECT_TRUE(left);
    held.join();
    inside = false;
    const int before = quickCalls;
    handler(false);
    handler(true);
    EXPECT_EQ(quickCalls, before);
    EXPECT_FALSE(inside) << "a call after the end ran";
}

// A handler that ends its own scope (a controller released from its own handler) is not waited for, and the
// scope's handlers are quiet afterwards. Run on a thread of its own, so that a wait for itself fails the test
// instead of holding it.
TEST(HandlerScope, AHandlerThatEndsItsOwnScopeIsNotWaitedFor)
{
    auto scope = std::make_unique<app::HandlerScope>();
    std::atomic<int> calls{0};
    std::atomic<bool> returned{false};
    const auto handler = scope->bind([&] {
        ++calls;
        scope.reset();
    });
    // Nested inside a handler of the same scope, as a view that fires while its handler runs.
    const auto outer = scope->bind([&] { handler(); });
    std::thread caller([&] {
        outer();
        handler();
        returned = true;
    });
    const bool done = testsupport::waitUntil([&] { return returned.load(); }, 10s);
    if (!done) {
        caller.detach(); // waits for itself forever
        FAIL() << "the scope's end waited for the handler that ended it";
    }
    caller.join();
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(scope);
}

} // namespace
