#include "qtview/QtMainView.h"

#include "helper/Localization.h"
#include "qtview/QTitleBar.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QMoveEvent>
#include <QResizeEvent>

#include <spdlog/spdlog.h>

namespace app {

QtMainView::QtMainView(int left, int top, int width, int height, QWidget* parent) : QMainWindow(parent)
{
    move(left, top);
    resize(width, height);
    setMinimumSize(1024, 768);
}

QtView::QTitleBar* QtMainView::titleBar() const
{
    return qobject_cast<QtView::QTitleBar*>(menuWidget());
}

void QtMainView::chooseLanguage(const std::wstring& displayName)
{
    const auto it = Localization::languages.find(displayName);
    const std::wstring code = it == Localization::languages.end() ? std::wstring() : it->second;
    fireEvent(onLanguageChanged, this, code);
    close();
    QCoreApplication::exit(-1);
}

void QtMainView::setTitle(const std::wstring& title)
{
    setWindowTitle(QString::fromStdWString(title));
}

void QtMainView::setWindowGeometry(orvix::Vec2<int> position, orvix::Vec2<int> size)
{
    resize(std::max(size.x, minimumWidth()), std::max(size.y, minimumHeight()));
    move(position.x, position.y);
}

bool QtMainView::isMinimized()
{
    return windowState().testFlag(Qt::WindowMinimized);
}

bool QtMainView::isMaximized()
{
    return windowState().testFlag(Qt::WindowMaximized);
}

bool QtMainView::eventFilter(QObject* watched, QEvent* event)
{
    return QMainWindow::eventFilter(watched, event);
}

void QtMainView::closeEvent(QCloseEvent* event)
{
    try {
        fireEvent(onClose, this);
    } catch (const std::exception& e) {
        spdlog::error("QtMainView::closeEvent() failed: {}", e.what());
    }
    QMainWindow::closeEvent(event);
}

void QtMainView::moveEvent(QMoveEvent* event)
{
    QMainWindow::moveEvent(event);
    if (!isMaximized()) {
        fireEvent(onMove, this, orvix::Vec2<int>{event->pos().x(), event->pos().y()});
    }
}

void QtMainView::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    if (!isMaximized()) {
        fireEvent(onResize, this, orvix::Vec2<int>{event->size().width(), event->size().height()});
    }
}

} // namespace app
