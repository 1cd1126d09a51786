#pragma once
#include "view_interfaces/IMenuButton.h"
#include "view_interfaces/IMenuListButton.h"

#include <QPixmap>
#include <QPointer>
#include <QToolButton>

class QAction;
class QMenu;

namespace app {

// An image of the data folder beside the program, loaded once; a missing file gives an empty pixmap (logged).
QPixmap dataPixmap(const std::wstring& fileName);
// The grey silhouette of a pixmap for disabled buttons: grey where the pixmap is opaque, clear elsewhere.
QPixmap greyedPixmap(const QPixmap& pixmap);

// A push button of the ribbon or the title bar.
class QtMenuButton : public QToolButton, public IMenuButton {
    Q_OBJECT
public:
    explicit QtMenuButton(const std::wstring& name);

    void setCheckable(bool checkable) override;
    // Takes effect once the event loop runs again, so a handler may call it for the button it came from.
    void setChecked(bool checked) override;
    void setEnabled(bool enabled) override;
    void setText(const std::wstring& text) override;
    void setToolTip(const std::wstring& text) override;
    void setIcon(const std::wstring& fileName) override;
};

class QtMenuListButton;

// One checkable entry of a list button. Its action belongs to the list button's menu; after the list was
// cleared the entry answers unchecked and changes nothing.
class QtMenuItem : public IMenuItem {
public:
    QtMenuItem(QAction* action, IMenuListButton* owner);

    bool isChecked() override;
    void setChecked(bool checked) override;
    IMenuListButton* owner() override;
    QAction* action() const { return action_; }

private:
    QPointer<QAction> action_;
    IMenuListButton* owner_;
};

// A button with a drop-down list of checkable entries.
class QtMenuListButton : public QToolButton, public IMenuListButton {
    Q_OBJECT
public:
    explicit QtMenuListButton(const std::wstring& name);
    ~QtMenuListButton() override;

    void setCheckable(bool checkable) override;
    // At once; false also unchecks every entry.
    void setChecked(bool checked) override;
    void setEnabled(bool enabled) override;
    void clear() override;
    std::shared_ptr<IMenuItem> addEntry(const std::wstring& text) override;
    std::vector<std::wstring> entries() override;
    void setText(const std::wstring& text) override;
    void setIcon(const std::wstring& fileName) override;
    void checkEntry(const std::wstring& text) override;
    void setMultiSelect(bool multiSelect) override;
    void setToolTip(const std::wstring& text) override;

    // 0: the whole button opens the list; 1: the button part is a command of its own and the arrow opens the
    // list. Other values change nothing.
    void setMode(int mode);
    int mode() const { return mode_; }
    QMenu* menu() const { return menu_; }

private:
    void entryChosen(QAction* chosen);

    std::vector<std::shared_ptr<QtMenuItem>> entries_;
    bool multiSelect_ = false;
    QMenu* menu_;
    int mode_ = 0;
};

} // namespace app
