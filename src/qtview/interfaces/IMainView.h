#pragma once
#include "qtview/interfaces/IViewBase.h"

#include "orvix/Vec2.h"

#include <string>

namespace app {

// The main window as the main controller sees it. All operations and events run on the GUI thread.
class IMainView : public IViewBase {
public:
    virtual void setTitle(const std::wstring& title) = 0;
    // Moves the window and resizes it, not below its minimum size.
    virtual void setWindowGeometry(orvix::Vec2<int> position, orvix::Vec2<int> size) = 0;
    virtual bool isMinimized() = 0;
    virtual bool isMaximized() = 0;

    // The window is being closed.
    std::vector<std::function<void(IViewBase*)>> onClose;
    // New size / position while the window is not maximized.
    std::vector<std::function<void(IViewBase*, orvix::Vec2<int>)>> onResize;
    std::vector<std::function<void(IViewBase*, orvix::Vec2<int>)>> onMove;
    // A language code was chosen; the window then closes and the program restarts.
    std::vector<std::function<void(IViewBase*, std::wstring)>> onLanguageChanged;
};

} // namespace app
