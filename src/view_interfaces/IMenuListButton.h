#pragma once
#include "view_interfaces/IMenuButtonBase.h"
#include "view_interfaces/IMenuItem.h"

#include <memory>
#include <string>

namespace app {

// A button with a drop-down list of checkable entries. Owned by the main window; callers keep plain pointers.
class IMenuListButton : public IMenuButtonBase {
public:
    // Removes all entries; entries handed out before must not be used afterwards.
    virtual void clear() = 0;
    virtual std::shared_ptr<IMenuItem> addEntry(const std::wstring& text) = 0;
    // The entry texts in menu order.
    virtual std::vector<std::wstring> entries() = 0;
    virtual void setText(const std::wstring& text) = 0;
    virtual void setIcon(const std::wstring& fileName) = 0;
    // Checks exactly the entries with this text (exact comparison), unchecks the others.
    virtual void checkEntry(const std::wstring& text) = 0;
    // True: entries are checked independently; false: choosing an entry unchecks the others.
    virtual void setMultiSelect(bool multiSelect) = 0;
    virtual void setToolTip(const std::wstring& text) = 0;

    // An entry was chosen: its text and 0-based position.
    std::vector<std::function<void(IViewBase*, std::wstring, int)>> onEntryChosen;
    // The list is about to open: the moment to refill it.
    std::vector<std::function<void(IViewBase*)>> onAboutToShow;
    // The button part was clicked.
    std::vector<std::function<void(IViewBase*)>> onClicked;
};

} // namespace app
