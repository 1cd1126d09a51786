#pragma once
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QString>
#include <QWidget>

#include <functional>

namespace qtviewtest {

// Saves the widget's picture as <build>/tests/screenshots/qtview_<name>.png.
inline void screenshot(QWidget* widget, const char* name)
{
    QCoreApplication::processEvents();
    widget->grab().save(QStringLiteral(VANTREL_SCREENSHOT_DIR "/qtview_") + QString::fromUtf8(name) +
                        QStringLiteral(".png"));
}

// Runs the event loop until the condition holds or 5 s passed; returns the condition.
inline bool waitFor(const std::function<bool()>& condition)
{
    QDeadlineTimer deadline(5000);
    while (!condition() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return condition();
}

} // namespace qtviewtest
