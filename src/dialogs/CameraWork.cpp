#include "dialogs/CameraWork.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

namespace dialogs {

QThreadPool& cameraPool()
{
    // A read and an open at a time per dialog, an apply or a check of a panel; an open given up with Cancel may
    // still be ending.
    static QPointer<QThreadPool> pool;
    if (!pool) {
        pool = new QThreadPool(QCoreApplication::instance());
        pool->setMaxThreadCount(4);
    }
    return *pool;
}

void startOnCameraPool(std::function<void()> work)
{
    cameraPool().start(vyn::handedOver(std::move(work)));
}

} // namespace dialogs
