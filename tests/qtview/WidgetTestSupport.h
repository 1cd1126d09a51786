#pragma once
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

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

// The first (or every) widget below root of a class without its own meta-object (findChild cannot tell those
// apart from their Qt base).
template <typename T> std::vector<T*> findAll(QObject* root)
{
    std::vector<T*> found;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (auto* t = dynamic_cast<T*>(w)) {
            found.push_back(t);
        }
    }
    return found;
}

template <typename T> T* findFirst(QObject* root)
{
    const auto all = findAll<T>(root);
    return all.empty() ? nullptr : all.front();
}

} // namespace qtviewtest
