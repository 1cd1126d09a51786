#include "plugin_framework/TimeoutController.h"

#include "helper/RateCounter.h"
#include "vyn/ThreadHandOff.h"

#include <spdlog/spdlog.h>

#include <exception>

namespace app {

int64_t TimeoutController::nowMs()
{
    return helper::steadyMs();
}

void TimeoutController::append(Entry entry)
{
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(entry));
}

void TimeoutController::beginInvoke(std::function<void()> work)
{
    if (!work) {
        return;
    }
    // Queued under the lock, which the sanitizer sees; marked all the same, so that the work's hand-over to the GUI
    // thread is seen whatever carries it there.
    append({nowMs(), 0, -1, [work = vyn::handedOver(std::move(work))]() mutable {
                work();
                return false;
            }});
}

void TimeoutController::addTimeout(std::function<bool()> callback, int32_t delayMs, int32_t count)
{
    append({nowMs(), delayMs, count, std::move(callback)});
}

void TimeoutController::processTimeouts()
{
    if (processing_) {
        return;
    }
    processing_ = true;
    // Cleared on every way out, so that one failure never stops the later passes.
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{processing_};

    const int64_t now = nowMs();
    std::vector<Entry> kept;
    uint64_t clears;
    {
        std::lock_guard lock(mutex_);
        clears = clearCount_;
    }
    for (std::size_t i = 0;; ++i) {
        Entry entry;
        {
            std::lock_guard lock(mutex_);
            if (clears != clearCount_) {
                // A callable emptied the queue: what this pass kept so far is dropped, and the walk starts again
                // over the work queued after the clear.
                clears = clearCount_;
                kept.clear();
                i = 0;
            }
            if (i >= entries_.size()) {
                // Checked and replaced under one hold: work appended meanwhile is either walked or kept.
                entries_.swap(kept);
                return;
            }
            entry = std::move(entries_[i]);
        }
        bool keep = true;
        if (now - entry.startMs < entry.delayMs) {
            keep = true;
        } else {
            entry.startMs = now;
            if (!entry.callback) {
                keep = false;
            } else {
                try {
                    keep = entry.callback();
                } catch (const std::exception& e) {
                    spdlog::error("TimeoutController::processTimeouts() failed: {}", e.what());
                    keep = entry.delayMs > 0 || entry.count > 0;
                } catch (...) {
                    spdlog::error("TimeoutController::processTimeouts() failed: unknown exception");
                    keep = entry.delayMs > 0 || entry.count > 0;
                }
                if (keep && entry.count > 0 && --entry.count == 0) {
                    keep = false;
                }
            }
        }
        if (keep) {
            std::lock_guard lock(mutex_);
            if (clears == clearCount_) {
                kept.push_back(std::move(entry));
            }
        }
    }
}

void TimeoutController::clearTimeouts()
{
    std::vector<Entry> dropped;
    {
        std::lock_guard lock(mutex_);
        dropped.swap(entries_);
        ++clearCount_;
    }
    // The callables are destroyed here, outside the lock, since their captures may queue work on destruction.
}

std::size_t TimeoutController::pendingTimeouts() const
{
    std::lock_guard lock(mutex_);
    return entries_.size();
}

} // namespace app
