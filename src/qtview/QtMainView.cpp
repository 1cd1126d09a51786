#include "qtview/QtMainView.h"

#include "helper/KnownFolders.h"
#include "helper/Localization.h"
#include "qtview/QTitleBar.h"
#include "vyn/DeviceInfo.h"
#include "vyn/PropCategory.h"
#include "vyn_ui/StreamRestartInfo.h"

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

// Operations the window does not offer yet: answers that change nothing.
namespace app {
bool QtMainView::isFullScreen() { return false; }
void QtMainView::toggleFullScreen() {}
void QtMainView::focusWindow() { setFocus(Qt::OtherFocusReason); }
void QtMainView::setCursorShape(int) {}
std::shared_ptr<IVideoformatFramerateDialog> QtMainView::showVideoformatFramerateDialog() { return {}; }
void QtMainView::setStatusInfo(const StatusInfo&) {}
void QtMainView::setStatusItems(const helper::ParameterContainer&) {}
void QtMainView::showProgressBar() {}
void QtMainView::hideProgressBar() {}
void QtMainView::showMessageBox(const std::wstring&, const std::wstring&, std::shared_ptr<void>, std::function<void()>) {}
bool QtMainView::showMessageBoxYesNo(const std::wstring&, const std::wstring&) { return false; }
bool QtMainView::showInputDialog(std::string, std::string, std::string&) { return false; }
void QtMainView::showContextMenu(int, int, std::vector<ContextMenuEntry>) {}
std::shared_ptr<IPropertyView> QtMainView::showPropertyView() { return {}; }
IPropertyView* QtMainView::showGenericPropertyView(const std::wstring&) { return nullptr; }
void QtMainView::closePropertyView() {}
std::shared_ptr<ILutView> QtMainView::showLutView() { return {}; }
void QtMainView::closeLutView() {}
std::shared_ptr<IDeviceEventView> QtMainView::showDeviceEventView() { return {}; }
void QtMainView::closeDeviceEventView() {}
std::shared_ptr<IParameterView> QtMainView::showFilterSettingsView() { return {}; }
void QtMainView::closeFilterSettingsView() {}
std::shared_ptr<IGenICamPropertyView> QtMainView::showGenICamPropertyView(vyn::PropCategory, vyn::Grabber*, GenICamStreamRestart) { return {}; }
void QtMainView::closeGenICamPropertyView() {}
IMenuButton* QtMainView::addMenuItem(const std::wstring&, const std::wstring&) { return nullptr; }
IMenuListButton* QtMainView::addRibbonListButton(const std::wstring&, const std::wstring&, const std::wstring&) { return nullptr; }
IMenuListButton* QtMainView::addRibbonListButtonUtf8(const char*, const char*, const char*) { return nullptr; }
IMenuButton* QtMainView::addRibbonButton(const std::wstring&, const std::wstring&, const std::wstring&) { return nullptr; }
void QtMainView::removeRibbonButton(const std::wstring&, const std::wstring&, const std::wstring&) {}
std::shared_ptr<ILiveView> QtMainView::createLiveView(const std::wstring&) { return {}; }
void QtMainView::addLiveView(std::shared_ptr<ILiveView>) {}
void QtMainView::removeLiveView(std::shared_ptr<ILiveView>) {}
std::vector<vyn::DeviceInfo> QtMainView::openDeviceInfos() { return {}; }
void QtMainView::setCaptureControlsEnabled(bool) {}
void QtMainView::setViewControlsEnabled(bool) {}
void QtMainView::setDeviceControlsEnabled(bool) {}
void QtMainView::setFlipButtonsChecked(bool, bool) {}
void QtMainView::addDockView(std::shared_ptr<IViewBase>&) {}
void QtMainView::waitUntil(const bool&) {}
} // namespace app
