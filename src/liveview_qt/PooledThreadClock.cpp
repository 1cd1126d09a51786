#include "liveview_qt/PooledThreadClock.h"

#include <dirent.h>
#include <sys/stat.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace app::QtView {
namespace {

// The name Qt gives the threads of its pools, as the kernel keeps it (15 characters at most).
constexpr const char* kPooledName = "Thread (pooled)";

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

} // namespace

void PooledThreadClock::findThreads()
{
    threadCount_ = countThreads();
    threads_.clear();
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) {
        return;
    }
    while (const dirent* entry = readdir(tasks)) {
        const pid_t tid = pid_t(std::atol(entry->d_name));
        if (tid <= 0) {
            continue;
        }
        char path[64];
        std::snprintf(path, sizeof path, "/proc/self/task/%d/comm", int(tid));
        if (FILE* comm = std::fopen(path, "r")) {
            char name[32] = {};
            const bool read = std::fgets(name, sizeof name, comm) != nullptr;
            std::fclose(comm);
            if (read && std::strncmp(name, kPooledName, std::strlen(kPooledName)) == 0) {
                threads_[tid] = threadClock(tid);
            }
        }
    }
    closedir(tasks);
}

PooledThreadClock::Reading PooledThreadClock::read()
{
    if (countThreads() != threadCount_) {
        findThreads();
    }
    Reading reading;
    for (const auto& [tid, clock] : threads_) {
        timespec t{};
        if (clock_gettime(clock, &t) == 0) {
            reading[tid] = std::int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
        }
    }
    return reading;
}

std::int64_t PooledThreadClock::spentSinceNs(const Reading& before)
{
    std::int64_t spent = 0;
    for (const auto& [tid, ns] : read()) {
        const auto earlier = before.find(tid);
        spent += ns - (earlier != before.end() ? earlier->second : 0);
    }
    return spent;
}

} // namespace app::QtView
