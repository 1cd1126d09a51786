#include "qtview/QtMenuButton.h"

#include "helper/KnownFolders.h"
#include "helper/TextUtil.h"

#include <QAction>
#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QPixmapCache>
#include <QTimer>

#include <spdlog/spdlog.h>

#include <filesystem>

namespace app {

QPixmap dataPixmap(const std::wstring& fileName)
{
    // Keyed by the whole path, and only pictures that loaded are kept: a resource folder that changes, or a file
    // that appears later, must not be answered with an old or empty picture.
    const std::filesystem::path path = std::filesystem::path(helper::getResourceDirectory()) / fileName;
    const QString file = QString::fromStdWString(path.wstring());
    const QString key = QStringLiteral("vantrel-data:") + file;
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap)) {
        return pixmap;
    }
    if (!pixmap.load(file)) {
        spdlog::warn("file does not exist: {}", helper::toUtf8(path.wstring()));
        return pixmap;
    }
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

QPixmap greyedPixmap(const QPixmap& pixmap)
{
    QImage image(pixmap.width(), pixmap.height(), QImage::Format_ARGB32);
    image.fill(QColor(128, 128, 128, 255));
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_DestinationAtop);
    painter.drawPixmap(0, 0, pixmap);
    painter.end();
    return QPixmap::fromImage(image);
}

namespace {

QIcon buttonIcon(const std::wstring& fileName)
{
    const QPixmap pixmap = dataPixmap(fileName);
    QIcon icon;
    if (!pixmap.isNull()) {
        icon.addPixmap(pixmap, QIcon::Normal, QIcon::Off);
        icon.addPixmap(greyedPixmap(pixmap), QIcon::Disabled, QIcon::Off);
    }
    return icon;
}

std::wstring actionText(const QAction* action)
{
    return helper::toWide(action->text().toStdString());
}

} // namespace

QtMenuButton::QtMenuButton(const std::wstring& name) : QToolButton(nullptr)
{
    setObjectName(QString::fromStdWString(name));
    QToolButton::setText(QString::fromStdWString(name));
    setAutoFillBackground(true);
    QToolButton::setEnabled(true);
    connect(
        this, &QToolButton::clicked, this, [this] { fireEvent(onClicked, static_cast<IMenuButton*>(this)); },
        Qt::DirectConnection);
}

void QtMenuButton::setCheckable(bool checkable)
{
    QToolButton::setCheckable(checkable);
}

void QtMenuButton::setChecked(bool checked)
{
    QTimer::singleShot(0, this, [this, checked] { QToolButton::setChecked(checked); });
}

void QtMenuButton::setEnabled(bool enabled)
{
    QToolButton::setEnabled(enabled);
}

void QtMenuButton::setText(const std::wstring& text)
{
    QToolButton::setText(QString::fromStdWString(text));
}

void QtMenuButton::setToolTip(const std::wstring& text)
{
    QToolButton::setToolTip(QString::fromStdWString(text));
}

void QtMenuButton::setIcon(const std::wstring& fileName)
{
    QToolButton::setIcon(buttonIcon(fileName));
}

QtMenuItem::QtMenuItem(QAction* action, IMenuListButton* owner) : action_(action), owner_(owner) {}

bool QtMenuItem::isChecked()
{
    return action_ != nullptr && action_->isChecked();
}

void QtMenuItem::setChecked(bool checked)
{
    if (action_ != nullptr) {
        action_->setChecked(checked);
    }
}

IMenuListButton* QtMenuItem::owner()
{
    return owner_;
}

QtMenuListButton::QtMenuListButton(const std::wstring& name)
    : QToolButton(nullptr), menu_(new QMenu(QStringLiteral("Title")))
{
    setObjectName(QString::fromStdWString(name));
    QToolButton::setText(QString::fromStdWString(name));
    QToolButton::setEnabled(true);
    setMinimumSize(96, 64);
    QToolButton::setPopupMode(QToolButton::InstantPopup);
    setMenu(menu_);
    IMenuListButton* self = this;
    connect(menu_, &QMenu::aboutToShow, this, [this, self] { fireEvent(onAboutToShow, self); });
    connect(menu_, &QMenu::aboutToHide, this, [] {});
    connect(this, &QToolButton::clicked, this, [this, self] { fireEvent(onClicked, self); });
    connect(menu_, &QMenu::triggered, this, [this](QAction* chosen) { entryChosen(chosen); });
}

QtMenuListButton::~QtMenuListButton()
{
    entries_.clear();
    delete menu_;
}

void QtMenuListButton::entryChosen(QAction* chosen)
{
    int index = 0;
    const QList<QAction*> actions = menu_->actions();
    for (int i = 0; i < actions.size(); ++i) {
        if (!multiSelect_) {
            actions[i]->setChecked(false);
        }
        if (actions[i] == chosen) {
            index = i;
        }
    }
    if (mode_ == 0) {
        chosen->setChecked(multiSelect_ ? chosen->isChecked() : true);
    }
    fireEvent(onEntryChosen, static_cast<IMenuListButton*>(this), actionText(chosen), index);
}

void QtMenuListButton::setCheckable(bool checkable)
{
    QToolButton::setCheckable(checkable);
}

void QtMenuListButton::setChecked(bool checked)
{
    QToolButton::setCheckable(true);
    QToolButton::setChecked(checked);
    if (!checked) {
        for (QAction* a : menu_->actions()) {
            a->setChecked(false);
        }
    }
}

void QtMenuListButton::setEnabled(bool enabled)
{
    setAutoFillBackground(true);
    QToolButton::setEnabled(enabled);
}

// Controllers refill their lists from inside an entry's own handler; the action being triggered must outlive that
// handler, so the actions go on the event loop instead of at once.
void QtMenuListButton::clear()
{
    for (QAction* a : menu_->actions()) {
        menu_->removeAction(a);
        a->deleteLater();
    }
    entries_.clear();
}

std::shared_ptr<IMenuItem> QtMenuListButton::addEntry(const std::wstring& text)
{
    QAction* action = menu_->addAction(QString::fromStdWString(text));
    action->setCheckable(true);
    auto entry = std::make_shared<QtMenuItem>(action, this);
    entries_.push_back(entry);
    connect(action, &QAction::triggered, this, [this, action] {
        for (const auto& e : entries_) {
            if (e->action() == action) {
                // The entry may be dropped by its own handler (a menu rebuilt from inside): keep it meanwhile.
                const std::shared_ptr<QtMenuItem> keep = e;
                fireEvent(keep->onToggled, static_cast<IMenuItem*>(keep.get()), action->isChecked());
                return;
            }
        }
    });
    return entry;
}

std::vector<std::wstring> QtMenuListButton::entries()
{
    std::vector<std::wstring> texts;
    for (const QAction* a : menu_->actions()) {
        texts.push_back(actionText(a));
    }
    return texts;
}

void QtMenuListButton::setText(const std::wstring& text)
{
    QToolButton::setText(QString::fromStdWString(text));
}

void QtMenuListButton::setIcon(const std::wstring& fileName)
{
    QToolButton::setIcon(buttonIcon(fileName));
}

void QtMenuListButton::checkEntry(const std::wstring& text)
{
    const std::string wanted = helper::toUtf8(text);
    for (QAction* a : menu_->actions()) {
        a->setChecked(a->text().toStdString() == wanted);
    }
}

void QtMenuListButton::setMultiSelect(bool multiSelect)
{
    multiSelect_ = multiSelect;
}

void QtMenuListButton::setToolTip(const std::wstring& text)
{
    QToolButton::setToolTip(QString::fromStdWString(text));
}

void QtMenuListButton::setMode(int mode)
{
    if (mode == 0) {
        QToolButton::setPopupMode(QToolButton::InstantPopup);
    } else if (mode == 1) {
        QToolButton::setPopupMode(QToolButton::MenuButtonPopup);
    } else {
        return;
    }
    mode_ = mode;
}

} // namespace app
