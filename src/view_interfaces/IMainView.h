#pragma once
#include "view_interfaces/IViewBase.h"

#include "orvix/Vec2.h"
#include "orvix_gui/MouseState.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace helper {
class ParameterContainer;
}

namespace vyn {
class DeviceInfo;
class Grabber;
class PropCategory;
namespace ui {
struct StreamRestartInfo;
}
} // namespace vyn

namespace app {

class IDeviceEventView;
class IGenICamPropertyView;
class ILiveView;
class ILutView;
class IMenuButton;
class IMenuListButton;
class IParameterView;
class IPropertyView;
class IVideoformatFramerateDialog;

// What the status bar shows of the selected device. An empty text1 clears the fixed labels.
struct StatusInfo {
    std::wstring text1;
    std::wstring text2;
    float rate1 = 0.0f; // shown second
    float rate2 = 0.0f; // shown first
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint8_t value0 = 0;
    std::uint8_t value1 = 0;
    std::uint8_t value2 = 0;
};

// One entry of the live view's context menu; the text "-" makes a separator.
struct ContextMenuEntry {
    std::string text; // UTF-8
    bool hasState = false;
    bool checked = false;
};

// Called by the GenICam dock after it had to stop the stream to change a feature; returns how to set the stream
// up again.
using GenICamStreamRestart =
    std::function<vyn::ui::StreamRestartInfo(vyn::Grabber&, const vyn::ui::StreamRestartInfo&)>;

// The main window as the controllers see it. All operations and events run on the GUI thread.
class IMainView : public IViewBase {
public:
    // The live view area is in the full-screen window.
    virtual bool isFullScreen() = 0;
    // Moves the live view area into the full-screen window or back; fires onFullScreenChanged.
    virtual void toggleFullScreen() = 0;
    virtual void focusWindow() = 0;
    // 0 arrow, 1 cross, 2 vertical, 3 horizontal, 4 and 5 diagonal sizing, 6 move, 7 pointing hand; others unset.
    virtual void setCursorShape(int kind) = 0;
    virtual void setTitle(const std::wstring& title) = 0;
    // Moves the window and resizes it, not below its minimum size.
    virtual void setWindowGeometry(orvix::Vec2<int> position, orvix::Vec2<int> size) = 0;
    // A new, not modal video format dialog each call.
    virtual std::shared_ptr<IVideoformatFramerateDialog> showVideoformatFramerateDialog() = 0;
    virtual bool isMinimized() = 0;
    virtual bool isMaximized() = 0;
    virtual void setStatusInfo(const StatusInfo& info) = 0;
    // One status label per parameter: "name: value", the description as tool tip.
    virtual void setStatusItems(const helper::ParameterContainer& items) = 0;
    // A passing note in the status bar (what was done in the background), over the device's labels for a while.
    virtual void showStatusMessage(const std::wstring& /*text*/) {}
    virtual void showProgressBar() = 0;
    virtual void hideProgressBar() = 0;
    // Modal information box; keepAlive is held until the box closed, then done runs.
    virtual void showMessageBox(const std::wstring& title, const std::wstring& text, std::shared_ptr<void> keepAlive,
                                std::function<void()> done) = 0;
    // Answers the open information boxes that show this text (as if OK was pressed), from their own event loops
    // too: a box that the news made pointless.
    virtual void closeMessageBoxes(const std::wstring& /*text*/) {}
    // Modal yes/no question; true for Yes.
    virtual bool showMessageBoxYesNo(const std::wstring& /*title*/, const std::wstring& /*text*/)
    {
        throw std::runtime_error("showMessageBoxYesNo: not implemented.");
    }
    // Modal text input (UTF-8). Accepted with a text that is not empty, the text replaces text.
    virtual bool showInputDialog(std::string title, std::string label, std::string& text) = 0;
    // Modal pop-up menu of checkable entries at a global position; a toggled entry fires onContextMenuAction.
    virtual void showContextMenu(int x, int y, std::vector<ContextMenuEntry> entries) = 0;
    // The device property dock: created, or raised when open.
    virtual std::shared_ptr<IPropertyView> showPropertyView() = 0;
    // A new property dock for a plug-in each call; owned by the main window.
    virtual IPropertyView* showGenericPropertyView(const std::wstring& title) = 0;
    virtual void closePropertyView() = 0;
    virtual std::shared_ptr<ILutView> showLutView() = 0;
    virtual void closeLutView() = 0;
    virtual std::shared_ptr<IDeviceEventView> showDeviceEventView() = 0;
    virtual void closeDeviceEventView() = 0;
    virtual std::shared_ptr<IParameterView> showFilterSettingsView() = 0;
    virtual void closeFilterSettingsView() = 0;
    virtual std::shared_ptr<IGenICamPropertyView> showGenICamPropertyView(vyn::PropCategory root, vyn::Grabber* grabber,
                                                                          GenICamStreamRestart restart) = 0;
    virtual void closeGenICamPropertyView() = 0;
    // A new title-bar button each call, after the leading buttons; owned by the main window.
    virtual IMenuButton* addMenuItem(const std::wstring& text, const std::wstring& icon) = 0;
    // The ribbon button of tab, group and item: made on the first request, the same one afterwards. Tabs and
    // groups are found case-insensitively and made when missing. Owned by the main window.
    virtual IMenuListButton* addRibbonListButton(const std::wstring& tab, const std::wstring& group,
                                                 const std::wstring& item) = 0;
    virtual IMenuListButton* addRibbonListButtonUtf8(const char* tab, const char* group, const char* item) = 0;
    virtual IMenuButton* addRibbonButton(const std::wstring& tab, const std::wstring& group,
                                         const std::wstring& item) = 0;
    // Removes the button of tab, group and item; an emptied group and tab go too.
    virtual void removeRibbonButton(const std::wstring& tab, const std::wstring& group, const std::wstring& item) = 0;
    // A live view on the live view panel, not yet shown; empty when none could be made.
    virtual std::shared_ptr<ILiveView> createLiveView(const std::wstring& deviceName) = 0;
    // Shows a created live view in its tab and reports its activation through onLiveViewActivated.
    virtual void addLiveView(std::shared_ptr<ILiveView> view) = 0;
    // Fires onLiveViewActivated with the live view that is current afterwards (null when none is left).
    virtual void removeLiveView(std::shared_ptr<ILiveView> view) = 0;
    // The device of every live view, in tab order.
    virtual std::vector<vyn::DeviceInfo> openDeviceInfos() = 0;
    // The two snap controls.
    virtual void setCaptureControlsEnabled(bool enabled) = 0;
    // Rotate, flip, zoom and filter controls of the View tab.
    virtual void setViewControlsEnabled(bool enabled) = 0;
    // The settings and close-device controls.
    virtual void setDeviceControlsEnabled(bool enabled) = 0;
    virtual void setFlipButtonsChecked(bool vertical, bool horizontal) = 0;
    // Docks a view that is a dock widget; view is reset when the dock closes, so the caller keeps it alive.
    virtual void addDockView(std::shared_ptr<IViewBase>& view) = 0;
    // Processes events until flag is true.
    virtual void waitUntil(const bool& flag) = 0;

    // Every 16 ms, never nested.
    std::vector<std::function<void(IViewBase*)>> onTick;
    // Once, after the first show.
    std::vector<std::function<void(IViewBase*)>> onLoad;
    // The window is being closed; the docks are closed already.
    std::vector<std::function<void(IViewBase*)>> onClose;
    // New size / position while the window is not maximized.
    std::vector<std::function<void(IViewBase*, orvix::Vec2<int>)>> onResize;
    std::vector<std::function<void(IViewBase*, orvix::Vec2<int>)>> onMove;
    // A language code was chosen; the window then closes and the program restarts.
    std::vector<std::function<void(IViewBase*, std::wstring)>> onLanguageChanged;
    std::vector<std::function<void(IViewBase*)>> onHelp;
    // Key presses and releases seen anywhere in the program, without auto-repeats.
    std::vector<std::function<void(IViewBase*, orvix::Keys)>> onKeyDown;
    std::vector<std::function<void(IViewBase*, orvix::Keys)>> onKeyUp;
    std::vector<std::function<void(IViewBase*, const std::wstring&)>> onOpenDevice;
    std::vector<std::function<void(IViewBase*)>> onSaveConfig;
    std::vector<std::function<void(IViewBase*)>> onLoadConfig;
    std::vector<std::function<void(IViewBase*)>> onCloseDevice;
    std::vector<std::function<void(IViewBase*, const std::wstring&)>> onShowSettings;
    // A right click on the live view panel, at a global position.
    std::vector<std::function<void(IViewBase*, int, int)>> onContextMenu;
    // An entry of the context menu was toggled: its text (UTF-8) and check state.
    std::vector<std::function<void(IViewBase*, std::string, bool)>> onContextMenuAction;
    std::vector<std::function<void(IViewBase*, bool)>> onFullScreenChanged;
    std::vector<std::function<void(IViewBase*)>> onResetProperties;
    std::vector<std::function<void(IViewBase*)>> onUpdateProperties;
    std::vector<std::function<void(IViewBase*)>> onSnap;
    // The sender is the live view that became current (null when the last one was removed).
    std::vector<std::function<void(IViewBase*)>> onLiveViewActivated;
    std::vector<std::function<void(IViewBase*)>> onZoomFit;
    std::vector<std::function<void(IViewBase*)>> onZoomFitAll;
    std::vector<std::function<void(IViewBase*)>> onZoomFillAll;
    std::vector<std::function<void(IViewBase*)>> onZoomFill;
    std::vector<std::function<void(IViewBase*, float)>> onZoomFactor;
    std::vector<std::function<void(IViewBase*)>> onZoomIn;
    std::vector<std::function<void(IViewBase*)>> onZoomOut;
    std::vector<std::function<void(IViewBase*)>> onRotateLeft;
    std::vector<std::function<void(IViewBase*)>> onRotateRight;
    std::vector<std::function<void(IViewBase*)>> onFlipHorizontal;
    std::vector<std::function<void(IViewBase*)>> onFlipVertical;
    std::vector<std::function<void(IViewBase*)>> onShowFilterView;
    // The live views were reordered or one changed its device.
    std::vector<std::function<void(IViewBase*)>> onLiveViewsChanged;
};

} // namespace app
