#pragma once
#include "qtview/interfaces/IMainView.h"

#include <QMainWindow>

namespace app {

namespace QtView {
class QTitleBar;
}

// The main window. The application context keeps it alive until the process ends and installs it as the
// application's event filter.
class QtMainView : public QMainWindow, public IMainView {
    Q_OBJECT
public:
    // Placed at (left, top) with the given size; not shown.
    QtMainView(int left, int top, int width, int height, QWidget* parent = nullptr);

    // The window's own title bar, or null while the window uses the system frame.
    QtView::QTitleBar* titleBar() const;

    // Picks a language by its display name (Localization::languages): fires onLanguageChanged with its code
    // (empty for an unknown name), closes the window and ends the event loop with -1, which restarts.
    void chooseLanguage(const std::wstring& displayName);

    bool isFullScreen() override;
    void toggleFullScreen() override;
    void focusWindow() override;
    void setCursorShape(int kind) override;
    void setTitle(const std::wstring& title) override;
    void setWindowGeometry(orvix::Vec2<int> position, orvix::Vec2<int> size) override;
    std::shared_ptr<IVideoformatFramerateDialog> showVideoformatFramerateDialog() override;
    bool isMinimized() override;
    bool isMaximized() override;
    void setStatusInfo(const StatusInfo& info) override;
    void setStatusItems(const helper::ParameterContainer& items) override;
    void showProgressBar() override;
    void hideProgressBar() override;
    void showMessageBox(const std::wstring& title, const std::wstring& text, std::shared_ptr<void> keepAlive,
                        std::function<void()> done) override;
    bool showMessageBoxYesNo(const std::wstring& title, const std::wstring& text) override;
    bool showInputDialog(std::string title, std::string label, std::string& text) override;
    void showContextMenu(int x, int y, std::vector<ContextMenuEntry> entries) override;
    std::shared_ptr<IPropertyView> showPropertyView() override;
    IPropertyView* showGenericPropertyView(const std::wstring& title) override;
    void closePropertyView() override;
    std::shared_ptr<ILutView> showLutView() override;
    void closeLutView() override;
    std::shared_ptr<IDeviceEventView> showDeviceEventView() override;
    void closeDeviceEventView() override;
    std::shared_ptr<IParameterView> showFilterSettingsView() override;
    void closeFilterSettingsView() override;
    std::shared_ptr<IGenICamPropertyView> showGenICamPropertyView(vyn::PropCategory root, vyn::Grabber* grabber,
                                                                  GenICamStreamRestart restart) override;
    void closeGenICamPropertyView() override;
    IMenuButton* addMenuItem(const std::wstring& text, const std::wstring& icon) override;
    IMenuListButton* addRibbonListButton(const std::wstring& tab, const std::wstring& group,
                                         const std::wstring& item) override;
    IMenuListButton* addRibbonListButtonUtf8(const char* tab, const char* group, const char* item) override;
    IMenuButton* addRibbonButton(const std::wstring& tab, const std::wstring& group, const std::wstring& item) override;
    void removeRibbonButton(const std::wstring& tab, const std::wstring& group, const std::wstring& item) override;
    std::shared_ptr<ILiveView> createLiveView(const std::wstring& deviceName) override;
    void addLiveView(std::shared_ptr<ILiveView> view) override;
    void removeLiveView(std::shared_ptr<ILiveView> view) override;
    std::vector<vyn::DeviceInfo> openDeviceInfos() override;
    void setCaptureControlsEnabled(bool enabled) override;
    void setViewControlsEnabled(bool enabled) override;
    void setDeviceControlsEnabled(bool enabled) override;
    void setFlipButtonsChecked(bool vertical, bool horizontal) override;
    void addDockView(std::shared_ptr<IViewBase>& view) override;
    void waitUntil(const bool& flag) override;

    bool eventFilter(QObject* watched, QEvent* event) override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // "Language": the display names of Localization::languages in the map's order, the current language checked
    // ("English" when the current code is none of them); picking one calls chooseLanguage.
    void addLanguageMenu();
};

} // namespace app
