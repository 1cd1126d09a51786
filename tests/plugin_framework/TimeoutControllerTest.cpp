/*
 * Drives a TimeoutController by hand, calling processTimeouts where a running program would have a
 * tick. Work enters through beginInvoke, which runs once, or addTimeout, which takes a delay in
 * milliseconds and a number of calls, and it runs inside a pass. The tests fix the order of work,
 * when entries end, and what happens when a callable throws, starts a pass, clears the queue or
 * adds to it. Where the exact pass is left open they use passUntil, otherwise they count passes.
 */
#include "plugin_framework/TimeoutController.h"

#include "support/LogCapture.h"
#include "support/Polling.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using app::TimeoutController;

// Runs passes until the condition holds (at most 10 s), as the 16 ms tick would.
template <typename F> bool passUntil(TimeoutController& q, F condition)
{
    // The condition is looked at every millisecond and the last argument runs a pass while
    // waiting, so the work is done on the calling thread.
    return testsupport::waitUntil(condition, std::chrono::seconds(10), std::chrono::milliseconds(1),
                                  [&q] { q.processTimeouts(); });
}

TEST(TimeoutController, InvokedWorkRunsOnceInOrderAtTheNextPass)
{
    TimeoutController q;
    q.processTimeouts(); // an empty queue: nothing to do
    std::vector<int> ran;
    for (int i = 0; i < 3; ++i) {
        // The index is captured by value: a reference to i would dangle by the time of the pass.
        q.beginInvoke([&ran, i] { ran.push_back(i); });
    }
    q.beginInvoke({}); // an empty callable is refused, not queued
    EXPECT_EQ(q.pendingTimeouts(), 3u);
    q.processTimeouts();
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
    // A second pass shows that finished work has left the queue and does not run again.
    q.processTimeouts();
    EXPECT_EQ(ran.size(), 3u);
    EXPECT_EQ(q.pendingTimeouts(), 0u);
}

TEST(TimeoutController, WorkQueuedByACallableRunsAfterTheRestOfThePass)
{
    TimeoutController q;
    std::vector<std::string> ran;
    q.beginInvoke([&] {
        ran.push_back("first");
        q.beginInvoke([&] { ran.push_back("queued by first"); });
    });
    q.beginInvoke([&] { ran.push_back("second"); });
    q.processTimeouts();
    // At least two, not exactly two: the test leaves open whether the entry queued by the first
    // callable runs late in this pass or in a later one. Only its place after "second" is fixed.
    ASSERT_GE(ran.size(), 2u);
    EXPECT_EQ(ran[0], "first");
    EXPECT_EQ(ran[1], "second");
    EXPECT_TRUE(passUntil(q, [&] { return ran.size() == 3; }));
    EXPECT_EQ(ran[2], "queued by first");
}

TEST(TimeoutController, RepeatingEntriesKeepTheirPeriodAndEndWhenTheyReturnFalse)
{
    TimeoutController q;
    int slow = 0;
    // The comma expression counts the call and then returns true, which asks for more calls; -1
    // sets no limit on their number. This entry stays queued to the end of the test.
    q.addTimeout([&] { return ++slow, true; }, 1000, -1);
    q.processTimeouts();
    EXPECT_EQ(slow, 0) << "the first call comes a delay after the entry was added, not at once";

    int everyPass = 0;
    // The calls return 1 < 3, 2 < 3 and then 3 < 3, which is false, so three of the six passes
    // find nothing left to call.
    q.addTimeout([&] { return ++everyPass < 3; }, 0, -1);
    for (int i = 0; i < 6; ++i) {
        q.processTimeouts();
    }
    EXPECT_EQ(everyPass, 3) << "called at every pass until it returned false on its third call";

    int timed = 0;
    // Taken before the entry is added, so the time measured can only be longer than the entry's
    // own wait, and the 40 ms lower bound holds on a slow machine too.
    const auto start = std::chrono::steady_clock::now();
    q.addTimeout([&] { return ++timed, false; }, 40, -1);
    ASSERT_TRUE(passUntil(q, [&] { return timed == 1; }));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(40));

    int limited = 0;
    // The callable always returns true, so only the limit of 2 can end it.
    q.addTimeout([&] { return ++limited, true; }, 0, 2);
    for (int i = 0; i < 5; ++i) {
        q.processTimeouts();
    }
    EXPECT_EQ(limited, 2) << "a positive count is the number of calls";

    // Unlike beginInvoke, addTimeout queues an empty callable. The count before the pass is 2,
    // this entry and the slow one, and 1 after it.
    q.addTimeout({}, 0, -1);
    const auto before = q.pendingTimeouts();
    q.processTimeouts();
    EXPECT_EQ(q.pendingTimeouts(), before - 1) << "an entry without callable is dropped when due";
}

TEST(TimeoutController, AThrowingCallableIsLoggedAndLosesNoOtherWork)
{
    testsupport::LogCapture log;
    TimeoutController q;
    int before = 0, after = 0, repeating = 0;
    q.beginInvoke([&] { ++before; });
    // Placed between the plain work and the throwing one, so that the pass has entries to lose on
    // both sides of the exception.
    q.addTimeout([&] { return ++repeating, true; }, 0, -1);
    q.beginInvoke([] { throw std::runtime_error("broken work"); });
    // Throws something that is not a std::exception, to reach the "unknown exception" text. The
    // return type is spelled out because a body without a return would give void. Its 5 ms delay
    // is meant to keep it out of the first pass.
    q.addTimeout([]() -> bool { throw 42; }, 5, -1);
    q.beginInvoke([&] { ++after; });
    q.processTimeouts();
    EXPECT_EQ(before, 1);
    EXPECT_EQ(after, 1);
    EXPECT_EQ(repeating, 1);
    EXPECT_EQ(log.texts("error"), std::vector<std::string>{"TimeoutController::processTimeouts() failed: broken work"});

    // The next passes still run: the repeating entries survive, the thrown one-shot is gone.
    log.clear();
    ASSERT_TRUE(passUntil(q, [&] { return log.texts("error").size() == 1; }));
    EXPECT_EQ(log.texts("error")[0], "TimeoutController::processTimeouts() failed: unknown exception");
    EXPECT_GE(repeating, 2);
    // The two left are the repeating counter and the entry that throws 42: an exception does not
    // count as returning false.
    EXPECT_EQ(q.pendingTimeouts(), 2u);
}

// If the inner call ran a pass, the second callable would come between the two halves of the first
// and the order would be 1, 3, 2.
TEST(TimeoutController, APassFromInsideACallableDoesNothing)
{
    TimeoutController q;
    std::vector<int> ran;
    q.beginInvoke([&] {
        ran.push_back(1);
        q.processTimeouts(); // a nested event loop's tick
        ran.push_back(2);
    });
    q.beginInvoke([&] { ran.push_back(3); });
    q.processTimeouts();
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
}

// The queue is cleared while a pass is working through it. The repeating entry has run once and
// returned true, yet must not come back; "cleared" was due in the same pass and must not run; what
// is queued after the clear must.
TEST(TimeoutController, ClearingFromInsideACallableDropsTheOldWorkAndKeepsTheNew)
{
    TimeoutController q;
    std::vector<std::string> ran;
    q.addTimeout([&] { return ran.push_back("repeating"), true; }, 0, -1);
    q.beginInvoke([&] {
        q.clearTimeouts();
        q.beginInvoke([&] { ran.push_back("after clear"); });
    });
    q.beginInvoke([&] { ran.push_back("cleared"); });
    q.processTimeouts();
    ASSERT_TRUE(passUntil(q, [&] { return q.pendingTimeouts() == 0; }));
    EXPECT_EQ(ran, (std::vector<std::string>{"repeating", "after clear"}));
}

TEST(TimeoutController, WorkAddedFromOtherThreadsDuringPassesRunsExactlyOnce)
{
    TimeoutController q;
    constexpr int threads = 4, perThread = 2000;
    std::atomic<int> ran{0};
    // One counter for each callable, 4 * 2000 = 8000. They are plain ints because the callables
    // run only in passes on the test's thread.
    std::vector<int> counts(threads * perThread, 0);
    std::atomic<bool> go{false};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            // The workers spin until go is set, so that they add work at the same time and while
            // passes are already running.
            while (!go) {
            }
            for (int i = 0; i < perThread; ++i) {
                // Gives each callable its own slot: thread 3 with i = 1999 has 3 * 2000 + 1999 =
                // 7999, the last one.
                const int id = t * perThread + i;
                q.beginInvoke([&, id] {
                    ++counts[id];
                    ++ran;
                });
            }
        });
    }
    go = true;
    ASSERT_TRUE(passUntil(q, [&] { return ran == threads * perThread; }));
    for (auto& w : workers) {
        w.join();
    }
    // One more pass after the workers have ended, so that an entry queued twice would show up as a
    // count of 2.
    q.processTimeouts();
    for (int c : counts) {
        ASSERT_EQ(c, 1);
    }
}

} // namespace
