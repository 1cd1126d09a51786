#pragma once
#include "view_interfaces/IMainView.h"

#include <QMainWindow>
#include <QPointer>

#include <atomic>
#include <map>

class QDockWidget;
class QGridLayout;
class QLabel;
class QScreen;
class QStatusBar;
class QTimer;

namespace QtGui {
class Ribbon;
}

namespace app {

class IMenuButtonBase;
class QLiveViewPanel;
class QTabedLiveViewContainer;
class QtMenuListButton;
class QtProgressDialog;

namespace QtView {
class QTitleBar;
class QtPropertyView;
class QtDeviceEventView;
} // namespace QtView

// A dock made by a later subsystem for the main window: the interface handed to controllers, the same object as a
// dock widget, and the view whose onClosed the dock fires from its close event.
template <typename I> struct MadeDock {
    std::shared_ptr<I> view;
    QDockWidget* dock = nullptr;
    IViewBase* closable = nullptr;
};

// The main window: title bar, ribbon, live view area, status bar and the docks and dialogs it makes on demand.
// The application context keeps it alive until the process ends and installs it as the application's event
// filter, so that it sees every key of the program.
class QtMainView : public QMainWindow, public IMainView {
    Q_OBJECT
public:
    // Placed at (left, top) with the given size; not shown.
    QtMainView(int left, int top, int width, int height, QWidget* parent = nullptr);
    ~QtMainView() override;

    QtView::QTitleBar* titleBar() const;
    QtGui::Ribbon* ribbon() const { return ribbon_; }
    QLiveViewPanel* liveViewPanel() const { return panel_; }
    // The frameless window that holds the live view area while full screen is on, else null.
    QWidget* fullScreenWindow() const;
    // The docks attached now, in the order of attaching.
    const std::vector<QDockWidget*>& docks() const { return docks_; }

    // Picks a language by its display name: fires onLanguageChanged with its code (empty for an unknown name),
    // closes the window and ends the event loop with -1, which restarts the program.
    void chooseLanguage(const std::wstring& displayName);
    // "Fit", "Fit-Fullscreen", "Fill" and the ratios "4:1" to "1:4" fire their zoom events; other texts nothing.
    void onZoomSelected(const std::wstring& text);

    // The LUT editor, the filter settings and the GenICam tree are built by subsystems that build on this window,
    // so the program hands the window how to make them; without a factory the show operations return nothing.
    void setLutViewFactory(std::function<MadeDock<ILutView>(QWidget* parent)> factory);
    void setFilterSettingsViewFactory(std::function<MadeDock<IParameterView>(QWidget* parent)> factory);
    void setGenICamViewFactory(std::function<MadeDock<IGenICamPropertyView>(vyn::PropCategory, vyn::Grabber*,
                                                                            GenICamStreamRestart, QWidget* parent)>
                                   factory);

    // Title-bar buttons: side 0 after the leading buttons, 1 before the window buttons.
    IMenuButton* addTitleBarButton(const std::wstring& text, const std::wstring& icon, int side);
    IMenuListButton* addTitleBarListButton(const std::wstring& text, const std::wstring& icon);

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
    void showStatusMessage(const std::wstring& text) override;
    void showProgressBar() override;
    void hideProgressBar() override;
    void showMessageBox(const std::wstring& title, const std::wstring& text, std::shared_ptr<void> keepAlive,
                        std::function<void()> done) override;
    void closeMessageBoxes(const std::wstring& text) override;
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

    // The border edge under a global position: 0 none, 1 left, 4 right, 8 bottom, 2 top, 64 bottom-left,
    // 128 bottom-right, 32 top-right, 16 top-left (corners win over sides).
    static int hitTestBorder(QPoint global, const QRect& frame, int margin);

protected:
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    template <typename T, typename... Args> static std::shared_ptr<T> create_shared_ptr_for_qobject(Args&&... args);
    template <typename T, typename... Args>
    std::shared_ptr<T> add_generic_dock_view(std::shared_ptr<T>& holder, Args&&... args);
    template <typename T> void closeDock(std::shared_ptr<T>& holder);
    template <typename I>
    std::shared_ptr<I> showMadeDock(MadeDock<I>& holder, const std::function<MadeDock<I>()>& make);
    template <typename I> void closeMadeDock(MadeDock<I>& holder);
    void attachDock(QDockWidget* dock);
    void forgetDock(QDockWidget* dock);
    void raiseLater(QWidget* widget);

    void buildStatusBar();
    void layOutStatusBar();
    void buildTitleBarButtons();
    void buildRibbon();
    void fixLayout();
    void tick();
    void checkScreenChange();
    void updateResizeCursor(QPoint global);
    void startBorderResize(QPoint global);
    // True the first time an input event object is seen: the window filters the whole application and its own
    // widgets, so one key or click reaches it several times.
    bool firstDelivery(QEvent* event);
    void liveViewPressed(QMouseEvent* event);
    void liveViewReleased(QMouseEvent* event);

    int cursorKind_ = 0;
    std::shared_ptr<QtProgressDialog> progress_;
    bool wasMaximized_ = false;
    bool fullScreen_ = false;
    int windowState_ = 0;
    bool pressed_ = false;
    QPoint pressPosition_;
    std::map<std::wstring, IMenuButtonBase*> ribbonButtons_;
    std::atomic<bool> tickBusy_{false};
    QTimer* timer_ = nullptr;
    ILiveView* currentLiveView_ = nullptr;
    QWidget* central_ = nullptr;
    QGridLayout* ribbonGrid_ = nullptr;
    QGridLayout* centralGrid_ = nullptr;
    QDockWidget* ribbonDock_ = nullptr;
    QWidget* ribbonDockContent_ = nullptr;
    QLiveViewPanel* panel_ = nullptr;
    QTabedLiveViewContainer* container_ = nullptr;
    QStatusBar* statusBar_ = nullptr;
    QLabel* statusLabel1_ = nullptr;
    QLabel* statusLabel2_ = nullptr;
    QLabel* statusLabel3_ = nullptr;
    QLabel* statusLabel4_ = nullptr;
    QLabel* pixelLabel_ = nullptr;
    QLabel* positionLabel_ = nullptr;
    std::vector<QLabel*> statusItems_;
    QtGui::Ribbon* ribbon_ = nullptr;
    QtMenuListButton* zoomButton_ = nullptr;
    IMenuButton* filterButton_ = nullptr;
    IMenuButton* rotateLeftButton_ = nullptr;
    IMenuButton* rotateRightButton_ = nullptr;
    IMenuButton* flipHorizontalButton_ = nullptr;
    IMenuButton* flipVerticalButton_ = nullptr;
    IMenuButton* zoomInButton_ = nullptr;
    IMenuButton* zoomOutButton_ = nullptr;
    IMenuButton* saveImageButton_ = nullptr;
    IMenuButton* openDeviceButton_ = nullptr;
    IMenuButton* saveConfigButton_ = nullptr;
    IMenuButton* loadConfigButton_ = nullptr;
    IMenuButton* closeDeviceButton_ = nullptr;
    IMenuButton* settingsButton_ = nullptr;
    IMenuListButton* languageButton_ = nullptr;
    IMenuButton* settingsTitleButton_ = nullptr;
    IMenuButton* fullScreenTitleButton_ = nullptr;
    IMenuButton* snapTitleButton_ = nullptr;
    IMenuButton* helpTitleButton_ = nullptr;
    std::vector<QDockWidget*> docks_;
    std::shared_ptr<QtView::QtPropertyView> propertyView_;
    std::shared_ptr<QtView::QtDeviceEventView> deviceEventView_;
    MadeDock<ILutView> lutView_;
    MadeDock<IParameterView> filterView_;
    MadeDock<IGenICamPropertyView> genicamView_;
    std::function<MadeDock<ILutView>(QWidget*)> lutFactory_;
    std::function<MadeDock<IParameterView>(QWidget*)> filterFactory_;
    std::function<MadeDock<IGenICamPropertyView>(vyn::PropCategory, vyn::Grabber*, GenICamStreamRestart, QWidget*)>
        genicamFactory_;

    // The frameless window's own border.
    int resizeMargin_ = 5;
    bool resizeCursorShown_ = false;
    bool resizing_ = false;
    int borderEdges_ = 0;
    QRect resizeStartGeometry_;
    QScreen* currentScreen_ = nullptr;
    bool firstShowDone_ = false;
    // The last input event seen (address, type and time stamp), for firstDelivery.
    const QEvent* lastInput_ = nullptr;
    int lastInputType_ = 0;
    quint64 lastInputTime_ = 0;
    int lastInputKey_ = 0;
    QPointF lastInputPosition_;
};

} // namespace app
