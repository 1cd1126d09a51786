#pragma once
#include <cstdint>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace app::QtView {

// The processor time of Qt's pooled threads, the helpers among which QPainter splits a primitive of many rows: read
// before and after a call, the difference is what they spent on it meanwhile (and on any other work they did at
// that time: another thread painting at once is counted too). The threads are found by their name in the
// process's list of threads; the list is kept for the whole process and made again only when the number of the
// process's threads changed, a known thread has ended or the list is 10 ms old, so that a reading costs one clock
// read per pooled thread, and primitives drawn one after the other share the readings between them.
// Each object is used on one thread; any number of them at once.
class PooledThreadClock {
public:
    // Reads every known pooled thread's clock: the start of a measurement.
    void begin();
    // What the pooled threads spent since begin(). A thread that was not known then (made meanwhile, or found only
    // now) is charged what it used, but no more than the time since begin(), which is all one thread can have
    // spent since: never the work of its whole life.
    std::int64_t spentSinceBeginNs();
    // Whether the last reading knew any pooled thread.
    bool foundThreads() const { return !after_.empty(); }

private:
    using Reading = std::vector<std::pair<pid_t, std::int64_t>>;
    // Each known thread's clock now, into reading, the list made again first when check is set and the number of
    // threads changed; a thread that has ended has it made again at the next check.
    void read(Reading& reading, bool check);

    Reading before_, after_;
    std::vector<pid_t> threads_;
    std::int64_t beginNs_ = 0;
    std::int64_t afterNs_ = 0;
};

} // namespace app::QtView
