#include "qtview/QtMainView.h"

#include "helper/KnownFolders.h"
#include "helper/Localization.h"
#include "qtview/QTitleBar.h"

#include <QActionGroup>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QIcon>
#include <QMenu>
#include <QMoveEvent>
#include <QResizeEvent>
#include <QToolBar>
#include <QToolButton>

#include <spdlog/spdlog.h>

#include <algorithm>
#include <filesystem>

namespace app {

QtMainView::QtMainView(int left, int top, int width, int height, QWidget* parent) : QMainWindow(parent)
{
    move(left, top);
    resize(width, height);
    setMinimumSize(1024, 768);
    addLanguageMenu();
}

void QtMainView::addLanguageMenu()
{
    auto* button = new QToolButton(this);
    button->setObjectName("languageButton");
    button->setText("Language");
    const std::filesystem::path icon = std::filesystem::path(helper::getResourceDirectory()) / "icon_lang_small.png";
    button->setIcon(QIcon(QString::fromStdWString(icon.wstring())));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(button);
    auto* group = new QActionGroup(menu);
    const std::wstring current = Localization::currentLanguage();
    const bool known = std::any_of(Localization::languages.begin(), Localization::languages.end(),
                                   [&current](const auto& entry) { return entry.second == current; });
    for (const auto& [name, code] : Localization::languages) {
        QAction* action = menu->addAction(QString::fromStdWString(name));
        action->setCheckable(true);
        action->setChecked(known ? code == current : name == L"English");
        group->addAction(action);
        connect(action, &QAction::triggered, this, [this, name = name] {
            try {
                chooseLanguage(name);
            } catch (const std::exception& e) {
                spdlog::error("QtMainView::chooseLanguage() failed: {}", e.what());
            }
        });
    }
    button->setMenu(menu);
    QToolBar* bar = addToolBar("Language");
    bar->setObjectName("languageBar");
    bar->setMovable(false);
    bar->addWidget(button);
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
