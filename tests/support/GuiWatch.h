#pragma once
// A watchdog of the GUI thread: a thread of its own asks the GUI thread's event loop to answer, again and again, and
// keeps how long the answers took and which steps of the caller left one unanswered beyond its patience.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

class GuiWatch {
public:
    // Starts asking at once; the application object must exist.
    explicit GuiWatch(std::chrono::milliseconds patience = std::chrono::milliseconds(2000));
    ~GuiWatch();
    GuiWatch(const GuiWatch&) = delete;
    GuiWatch& operator=(const GuiWatch&) = delete;

    // Names what the GUI thread does from now on (the stalls name it); GUI thread.
    void step(const std::string& name);
    // The longest wait for an answer since the last reset, one still waiting included.
    std::chrono::microseconds longest() const;
    void reset();
    // The steps during which a question went unanswered beyond the patience, each once.
    std::vector<std::string> stalls() const;
    // Whether the GUI thread answered a question asked after this call (the caller runs the event loop meanwhile).
    bool answeredSince(unsigned long long asked) const;
    unsigned long long asked() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

// The patience of a watch in the tests: the sanitizer builds run everything several times slower.
std::chrono::milliseconds guiPatience();

} // namespace testsupport
