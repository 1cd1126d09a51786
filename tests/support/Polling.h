#pragma once
// Waiting for a condition another thread (or the event loop) makes true: the condition is the proof, never the wait.

#include <chrono>
#include <functional>

namespace testsupport {

// Polls cond every step until it holds or the limit passes; pump, when given, runs between two polls (Qt's posted
// events, a window's tick). Returns whether cond held.
bool waitUntil(const std::function<bool()>& cond, std::chrono::milliseconds limit,
               std::chrono::milliseconds step = std::chrono::milliseconds(20), const std::function<void()>& pump = {});

// How many times slower than the plain build the tests run: the sanitizer builds set it for their time limits
// (VANTREL_TEST_TIMEOUT_FACTOR); 1 otherwise.
int slowdownFactor();

} // namespace testsupport
