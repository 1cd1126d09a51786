/*
 * Queues work to the Qt application object's thread, logging a std::exception that the work
 * throws; the overload with an owner wraps its check around the work and uses the same queue.
 */
#include "view_controllers/GuiThread.h"

#include "vyn/ThreadHandOff.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <spdlog/spdlog.h>

namespace app {

void postToGuiThread(std::function<void()> work)
{
    auto guarded = [work = std::move(work)] {
        // An exception must not leave a Qt event handler.
        try {
            work();
        } catch (const std::exception& e) {
            spdlog::error("postToGuiThread: {}", e.what());
        }
    };
    auto* application = QCoreApplication::instance();
    if (!application) {
        guarded();
        return;
    }
    QMetaObject::invokeMethod(application, vyn::handedOver(std::move(guarded)), Qt::QueuedConnection);
}

void postToGuiThread(std::weak_ptr<void> owner, std::function<void()> work)
{
    postToGuiThread([owner = std::move(owner), work = std::move(work)] {
        // Tested here and not when posting, because the owner may be destroyed while the work
        // waits in the queue.
        if (!owner.expired())
            work();
    });
}

} // namespace app
