#pragma once
#include "view_interfaces/IMenuButtonBase.h"

#include <string>

namespace app {

// A push button of the ribbon or the title bar. Owned by the main window; callers keep plain pointers.
class IMenuButton : public IMenuButtonBase {
public:
    virtual void setText(const std::wstring& text) = 0;
    virtual void setToolTip(const std::wstring& text) = 0;
    // An image file name of the data folder.
    virtual void setIcon(const std::wstring& fileName) = 0;

    std::vector<std::function<void(IViewBase*)>> onClicked;
};

} // namespace app
