#pragma once

#include <QElapsedTimer>
#include <QTest>
#include <QWidget>

namespace testsupport {

// Makes the window the active one. The GUI tests share one X server without a window manager, so another test's
// window can take the focus right after this one asked for it: the request is repeated until it holds.
inline bool activate(QWidget* window, qint64 limitMs = 30000)
{
    QElapsedTimer clock;
    clock.start();
    do {
        window->raise();
        window->activateWindow();
        if (QTest::qWaitForWindowActive(window, 500)) {
            return true;
        }
    } while (clock.elapsed() < limitMs);
    return false;
}

} // namespace testsupport
