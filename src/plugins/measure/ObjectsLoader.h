#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <thread>
#include <type_traits>
#include <vector>

namespace Measure {

// How far a load has come.
struct LoadProgress {
    enum Stage { Reading, Checking, Building } stage = Reading;
    std::size_t done = 0, total = 0; // objects built of those the file holds, while Building
};

// Thrown by LoadControl::checkCancelled: the job ends at once, handing nothing over.
struct LoadCancelled : std::exception {
    const char* what() const noexcept override { return "the load was cancelled"; }
};

// What a job on the loader's thread may ask of it. Loader's thread.
class LoadControl {
public:
    virtual ~LoadControl() = default;
    // The load was given up (a later load, the close): the job ends as soon as it can.
    virtual bool cancelled() const = 0;
    void checkCancelled() const
    {
        if (cancelled()) {
            throw LoadCancelled();
        }
    }
    // Often as the job likes: the GUI thread hears of it a few times a second.
    virtual void report(const LoadProgress& progress) = 0;
};

// Runs one load at a time on a thread of its own and hands its end to the GUI thread. A new start cancels the load
// running: the later load wins, and the earlier one's end is never handed over. The destructor cancels and waits
// for the threads, which a job ends within milliseconds of a cancel. GUI thread, except where said.
class ObjectsLoader {
public:
    using Post = std::function<void(std::function<void()>)>;
    // post: any thread; runs the work on the GUI thread later, or drops it when its queue goes first.
    explicit ObjectsLoader(Post post);
    ~ObjectsLoader();
    ObjectsLoader(const ObjectsLoader&) = delete;
    ObjectsLoader& operator=(const ObjectsLoader&) = delete;

    // job: on the loader's thread; returns what the GUI thread does at its end (nothing when it threw, which it
    // may only do with LoadCancelled). progress: on the GUI thread while the job runs.
    using Job = std::function<std::function<void()>(LoadControl&)>;
    void start(Job job, std::function<void(const LoadProgress&)> progress);
    void cancel();
    // A load started and its end not yet handed over.
    bool running() const { return static_cast<bool>(current); }

private:
    struct Run;
    // Joins the threads of cancelled loads that have ended.
    void reap(bool all);

    Post post;
    std::shared_ptr<Run> current;
    std::vector<std::pair<std::shared_ptr<Run>, std::thread>> threads;
};

// Runs work(part) for every part from 0 to parts - 1 on a few threads, the calling one among them, and returns once
// all have ended; between its own parts the calling thread calls between (to report progress). A control's cancel
// leaves the parts not yet begun undone and ends it with LoadCancelled; the first exception a part threw is thrown
// again. work: on any of the threads, one part per call.
void forEachPart(std::size_t parts, const std::function<void(std::size_t part)>& work, const LoadControl* control,
                 const std::function<void()>& between = nullptr);

// Any thread: destroys what the work holds on a thread of its own, in the order given, so that the GUI thread never
// spends the quarter of a second that 100000 objects take to free. The program's exit waits for what is queued.
void releaseLater(std::function<void()> holder);

// The same for any value: the objects a load replaced, a closed workspace's objects and history.
template <typename T> void releaseLater(T&& value)
{
    releaseLater(std::function<void()>([held = std::make_shared<std::decay_t<T>>(std::forward<T>(value))] {}));
}

} // namespace Measure
