#include "liveview_qt/PooledThreadClock.h"

#include <dirent.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace app::QtView {
namespace {

// The name Qt gives the threads of its pools, as the kernel keeps it (15 characters at most).
constexpr const char* kPooledName = "Thread (pooled)";
// How long a listing of the threads is trusted while their count stays: one listing costs some 20 us.
constexpr std::int64_t kListingAgeNs = 10'000'000;
// How long the reading after one primitive serves as the reading before the next.
constexpr std::int64_t kReuseReadingNs = 1'000'000;

// /proc/self/task holds a folder per thread besides "." and "..".
long countThreads()
{
    struct stat info {};
    return stat("/proc/self/task", &info) == 0 ? long(info.st_nlink) : -1;
}

// The processor clock of another thread of this process, as the C library makes it for pthread_getcpuclockid.
clockid_t threadClock(pid_t tid)
{
    return clockid_t((~unsigned(tid)) << 3 | 6);
}

std::int64_t monotonicNs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return std::int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The process's pooled threads, as last listed, shared by every clock: the frames' drivers come and go with the
// frames, the threads stay.
struct PooledThreads {
    std::mutex mutex;
    std::vector<pid_t> tids;
    // The process's threads when the list was made; -1 when it is to be made again.
    long threadCount = -1;
    std::int64_t listedNs = 0;
    // Every thread of the last listing, whether its name is the pools' and whether that is settled: a thread is
    // named by itself once it runs, so the name of one seen for the first time is read again at the next listing.
    struct Seen {
        pid_t tid;
        bool pooled;
        bool settled;
    };
    std::vector<Seen> seen;

    // Lists the threads, reading the names of those whose name is not settled.
    void list()
    {
        DIR* tasks = opendir("/proc/self/task");
        if (tasks == nullptr) {
            tids.clear();
            seen.clear();
            return;
        }
        std::vector<Seen> now;
        while (const dirent* entry = readdir(tasks)) {
            const pid_t tid = pid_t(std::atol(entry->d_name));
            if (tid > 0) {
                const auto known =
                    std::lower_bound(seen.begin(), seen.end(), tid, [](const Seen& s, pid_t t) { return s.tid < t; });
                const bool wasSeen = known != seen.end() && known->tid == tid;
                now.push_back(wasSeen && known->settled ? *known : Seen{tid, namedPooled(tid), wasSeen});
            }
        }
        closedir(tasks);
        std::sort(now.begin(), now.end(), [](const Seen& a, const Seen& b) { return a.tid < b.tid; });
        seen.swap(now);
        tids.clear();
        for (const Seen& s : seen) {
            if (s.pooled) {
                tids.push_back(s.tid);
            }
        }
    }

    static bool namedPooled(pid_t tid)
    {
        char path[64];
        std::snprintf(path, sizeof path, "/proc/self/task/%d/comm", int(tid));
        FILE* comm = std::fopen(path, "r");
        if (comm == nullptr) {
            return false;
        }
        char name[32] = {};
        const bool read = std::fgets(name, sizeof name, comm) != nullptr;
        std::fclose(comm);
        return read && std::strncmp(name, kPooledName, std::strlen(kPooledName)) == 0;
    }
};

PooledThreads& pooledThreads()
{
    // Never destroyed: frames may still be drawn while the program's statics go.
    static auto* threads = new PooledThreads;
    return *threads;
}

} // namespace

void PooledThreadClock::read(Reading& reading, bool check)
{
    PooledThreads& pooled = pooledThreads();
    {
        std::lock_guard lock(pooled.mutex);
        if (check) {
            // Counted before the listing: a thread made while it runs changes the count for the next check. One
            // thread's end can make up for another's start: the threads are listed again after a while however
            // they count.
            const long count = countThreads();
            const std::int64_t nowNs = monotonicNs();
            if (count != pooled.threadCount || nowNs - pooled.listedNs > kListingAgeNs) {
                pooled.threadCount = count;
                pooled.listedNs = nowNs;
                pooled.list();
            }
        }
        threads_ = pooled.tids;
    }
    reading.clear();
    bool ended = false;
    for (const pid_t tid : threads_) {
        timespec t{};
        if (clock_gettime(threadClock(tid), &t) == 0) {
            reading.emplace_back(tid, std::int64_t(t.tv_sec) * 1000000000 + t.tv_nsec);
        } else {
            ended = true;
        }
    }
    if (ended) {
        // Another may have taken its place without changing the count.
        std::lock_guard lock(pooled.mutex);
        pooled.threadCount = -1;
    }
}

void PooledThreadClock::begin()
{
    // Primitives drawn one after the other start where the last one ended: what the pooled threads did in between
    // (a few microseconds) counts towards the next one, and their clocks are read once a primitive.
    if (!after_.empty() && monotonicNs() - afterNs_ < kReuseReadingNs) {
        before_.swap(after_);
        beginNs_ = afterNs_;
        return;
    }
    read(before_, false);
    beginNs_ = monotonicNs();
}

std::int64_t PooledThreadClock::spentSinceBeginNs()
{
    read(after_, true);
    afterNs_ = monotonicNs();
    const std::int64_t sinceBeginNs = afterNs_ - beginNs_;
    std::int64_t spent = 0;
    for (const auto& [tid, ns] : after_) {
        const auto earlier =
            std::find_if(before_.begin(), before_.end(), [&](const auto& t) { return t.first == tid; });
        spent += earlier != before_.end() ? ns - earlier->second : std::min(ns, sinceBeginNs);
    }
    return spent;
}

} // namespace app::QtView
