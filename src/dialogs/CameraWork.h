// Work of the dialogs on a camera (opens, reads, writes), run off the GUI thread: an open waits for the camera's own
// last connection to end and fetches and checks its description, seconds for a large one or a silent camera.
#pragma once

#include "vyn_ui/PropControlBase.h"

#include "vyn/ThreadHandOff.h"

#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <mutex>

namespace dialogs {

// The one way from camera work back to the widget that asked for it: the widget's destructor cuts it, after which
// no result reaches the widget. Shared by the widget and its work in flight.
struct WidgetLink {
    explicit WidgetLink(QObject* target) : target(target) {}
    void cut()
    {
        std::lock_guard lock(mutex);
        target = nullptr;
    }
    std::mutex mutex;
    QObject* target = nullptr;
};

// The threads of the dialogs' camera work: apart from Qt's global pool, whose threads the painting of the GUI thread
// waits for. The application waits for the work as it ends, before the camera library goes; every piece of it ends
// within the transport's retries. GUI thread.
QThreadPool& cameraPool();
void startOnCameraPool(std::function<void()> work);

// Runs work on the camera pool; done gets its result on the GUI thread, in the link's widget's event loop, and never
// once the widget is gone. Work that throws is logged and gives failed's result instead.
template <class Result>
void runCameraWork(const std::shared_ptr<WidgetLink>& link, const char* where, std::function<Result()> work,
                   std::function<void(Result)> done, std::function<Result(const QString&)> failed)
{
    startOnCameraPool([l = link, where, work = std::move(work), done = std::move(done), failed = std::move(failed)] {
        // The top of a pool thread: nothing may leave it, and the widget hears of every end, or it would wait for
        // the result for ever.
        std::shared_ptr<Result> result;
        if (!vyn::ui::guarded(
                where, [&] { result = std::make_shared<Result>(work()); },
                [&](const QString& what) { result = std::make_shared<Result>(failed(what)); }))
            if (!result)
                return;
        vyn::ui::guarded(where, [&] {
            std::lock_guard lock(l->mutex);
            if (l->target)
                QMetaObject::invokeMethod(l->target, vyn::handedOver([done, result] { done(std::move(*result)); }),
                                          Qt::QueuedConnection);
        });
    });
}

} // namespace dialogs
