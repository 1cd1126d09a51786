#pragma once
#include <cstdint>
#include <map>
#include <sys/types.h>

namespace app::QtView {

// The processor time of Qt's pooled threads, the helpers among which QPainter splits a primitive of many rows: read
// before and after a call, the difference is what they spent on it meanwhile (and on any other work they did at
// that time: another thread painting at once is counted too). The threads are found by their name in the
// process's list of threads, read again whenever the number of threads changed. Used on one thread.
class PooledThreadClock {
public:
    // Each known pooled thread's processor time now.
    using Reading = std::map<pid_t, std::int64_t>;
    Reading read();
    // What the pooled threads spent since the reading before; a thread made meanwhile counts all it used.
    std::int64_t spentSinceNs(const Reading& before);
    // Whether the last reading found any pooled thread.
    bool foundThreads() const { return !threads_.empty(); }

private:
    void findThreads();

    std::map<pid_t, int> threads_; // thread id, its processor clock
    long threadCount_ = -1;
};

} // namespace app::QtView
