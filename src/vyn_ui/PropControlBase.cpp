#include "vyn_ui/PropControlBase.h"

#include <QKeyEvent>

#include <spdlog/spdlog.h>

namespace vyn::ui {

void logFailure(const char* where, const std::exception& e)
{
    spdlog::error("{} failed: {}", where, e.what());
}

void logFailure(const char* where)
{
    spdlog::error("{} failed: unknown exception", where);
}

void showWriteError(QWidget* parent, const std::string& message)
{
    QMessageBox::critical(parent, QString(), QString::fromUtf8(message), QMessageBox::Ok);
}

void EscapeLineEdit::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        emit editingFinished();
        return;
    case Qt::Key_Escape:
        for (const auto& handler : escapeHandlers)
            handler(nullptr);
        return;
    default:
        QLineEdit::keyPressEvent(event);
    }
}

} // namespace vyn::ui
