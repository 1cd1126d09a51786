/*
 * Takes pictures of widgets for the view tests, handling pending Qt events first so that the
 * picture shows the widget's latest state.
 */
#pragma once
#include <QCoreApplication>
#include <QString>
#include <QWidget>

namespace testviews {

// Saves the widget's picture as <build>/tests/screenshots/views_<name>.png.
inline void screenshot(QWidget* widget, const char* name)
{
    QCoreApplication::processEvents();
    widget->grab().save(QStringLiteral(VANTREL_SCREENSHOT_DIR "/views_") + QString::fromUtf8(name) +
                        QStringLiteral(".png"));
}

} // namespace testviews
