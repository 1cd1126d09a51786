/*
 * Builds the main window around the live view panel: title bar, ribbon, status bar, tabbed docks,
 * a separate full-screen window and resizing at the border. User actions leave through the
 * fireEvent lists, and listeners answer by calling the public methods, which change the widgets. A
 * dock has a holder that tells whether it is open and an entry in docks_ that new docks are tabbed
 * onto; closing has to clear both. A timer drives onTick, and onLoad follows the first show once
 * the layout stands. Keys, border resizing and the resize cursor run through the event filter.
 */
#include "qtview/QtMainView.h"

#include "application/ApplicationInfo.h"
#include "application_qt/Startup.h"
#include "helper/Localization.h"
#include "helper/Parameter.h"
#include "helper/ParameterContainer.h"
#include "helper/TextUtil.h"
#include "liveview/LiveView.h"
#include "liveview/LiveViewInputContext.h"
#include "liveview_qt/QLiveViewPanel.h"
#include "liveview_qt/QTabedLiveViewContainer.h"
#include "qtview/QTitleBar.h"
#include "qtview/QtDeviceEventView.h"
#include "qtview/QtMenuButton.h"
#include "qtview/QtProgressDialog.h"
#include "qtview/QtPropertyView.h"
#include "qtview/QtVideoformatFramerateDialog.h"
#include "qtview/Ribbon.h"
#include "vyn/DeviceInfo.h"
#include "vyn/PropCategory.h"
#include "vyn/ThreadHandOff.h"
#include "vyn_ui_records/StreamRestartInfo.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QDockWidget>
#include <QGridLayout>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMoveEvent>
#include <QResizeEvent>
#include <QScreen>
#include <QShortcut>
#include <QSplitter>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWindow>

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cwchar>
#include <sstream>

namespace app {
namespace {

std::wstring translated(const char* key)
{
    return Localization::getString(key);
}

// The window that holds the live view area in full-screen mode. One at a time.
class FullscreenWindow : public QWidget {
public:
    // Has no Qt parent, so it is a top-level window of its own and the main window has to delete
    // it.
    FullscreenWindow() : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint) {}

    std::vector<std::function<void(IViewBase*, QEvent*)>> changeHandlers;

protected:
    void changeEvent(QEvent* event) override
    {
        // Goes by index and calls a copy, so a handler that appends to the list cannot invalidate
        // the one that is running.
        for (std::size_t i = 0; i < changeHandlers.size(); ++i) {
            const auto handler = changeHandlers[i];
            handler(nullptr, event);
        }
        QWidget::changeEvent(event);
    }
};

// Turns null by itself when the window is deleted; toggleFullScreen() reads null as "not in
// full-screen mode".
QPointer<FullscreenWindow> fullScreenWindowPointer;

orvix::Keys keyCode(int qtKey)
{
    return static_cast<orvix::Keys>(QtView::qtKeyToOrvixKey(qtKey));
}

// Two decimals with a point whatever the user's locale: 30 becomes "30.00".
std::wstring fixedRate(float rate)
{
    std::ostringstream s;
    s.imbue(std::locale::classic());
    s.setf(std::ios::fixed);
    s.precision(2);
    s << rate;
    return helper::toWide(s.str());
}

} // namespace

// Whatever is made here needs a Qt parent among its arguments, because the pointer's deleter frees
// nothing. The pointer does not notice when Qt deletes the widget either, so a holder has to be
// reset when its dock closes.
template <typename T, typename... Args> std::shared_ptr<T> QtMainView::create_shared_ptr_for_qobject(Args&&... args)
{
    // The Qt parent owns the widget; releasing the last pointer only means that nobody talks to it any more.
    return std::shared_ptr<T>(new T(std::forward<Args>(args)...), [](T*) {});
}

// Opens a dock that exists once at a time. A filled holder means the dock is there: it is raised
// and the arguments are ignored. Otherwise the dock is made, set up to empty its holder on
// closing, tabbed with the others and raised a little later.
template <typename T, typename... Args>
std::shared_ptr<T> QtMainView::add_generic_dock_view(std::shared_ptr<T>& holder, Args&&... args)
{
    if (holder) {
        holder->raise();
        return holder;
    }
    holder = create_shared_ptr_for_qobject<T>(std::forward<Args>(args)...);
    QDockWidget* dock = holder.get();
    // The closure refers to the holder itself, so the holder must outlive the dock; the callers
    // pass members of this window. The comparison keeps a late close of an old dock from emptying
    // a holder that already has a new one.
    holder->onClosed.push_back([this, &holder, dock](IViewBase*) {
        forgetDock(dock);
        if (holder.get() == dock) {
            holder.reset();
        }
    });
    attachDock(dock);
    raiseLater(dock);
    return holder;
}

template <typename T> void QtMainView::closeDock(std::shared_ptr<T>& holder)
{
    if (!holder) {
        return;
    }
    // close() can run the onClosed handler, which resets the holder; the copy keeps a usable
    // pointer until the end. The handler's own forgetDock() then finds nothing left to remove.
    const std::shared_ptr<T> dock = holder;
    forgetDock(dock.get());
    dock->close();
    holder.reset();
}

QtMainView::QtMainView(int left, int top, int width, int height, QWidget* parent) : QMainWindow(parent, Qt::Window)
{
    // Set ahead of resize(), so a smaller request such as 800 x 600 opens at 1024 x 768.
    setMinimumSize(1024, 768);
    // titleBar() finds the bar through menuWidget(), so it has to be in place before
    // buildTitleBarButtons() runs.
    setMenuWidget(new QtView::QTitleBar(this));
    move(left, top);
    resize(width, height);
    setMinimumSize(1024, 768);
    // Without tracking, moves arrive only while a button is held, and the resize cursor could not
    // follow the pointer along the border.
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    // Keeps a strip at the left and right free of child widgets, where the pointer meets the
    // window itself.
    setContentsMargins(6, 0, 6, 0);
    // Docks that share an area become tabs and cannot be split side by side, which fits
    // attachDock(), where a new dock is tabbed onto the last.
    setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowTabbedDocks | QMainWindow::ForceTabbedDocks);
    setDockNestingEnabled(true);
    setTabPosition(Qt::AllDockWidgetAreas, QTabWidget::South);

    central_ = new QWidget(this);
    centralGrid_ = new QGridLayout(central_);
    centralGrid_->setSpacing(6);
    centralGrid_->setContentsMargins(0, 0, 0, 0);
    panel_ = new QLiveViewPanel(central_);
    panel_->setFocus();
    // Placed ahead of the handlers already in the list. The new order of the views is not passed
    // on, so listeners of onLiveViewsChanged have to ask for it.
    panel_->liveViewsReordered.insert(
        panel_->liveViewsReordered.begin(),
        [this](IViewBase*, std::vector<std::shared_ptr<LiveView>>) { fireEvent(onLiveViewsChanged, this); });
    container_ = new QTabedLiveViewContainer(panel_, central_);
    centralGrid_->addWidget(container_, 0, 0);
    centralGrid_->update();

    timer_ = new QTimer(this);
    connect(timer_, &QTimer::timeout, this, [this] { tick(); });
    // 16 ms gives about 60 ticks a second. The first can come only from the event loop, when the
    // constructor is through and the buttons that listeners may switch exist.
    timer_->start(16);

    buildStatusBar();
    buildTitleBarButtons();
    buildRibbon();

    // Keeps Qt from opening a menu on the right button; liveViewPressed() and liveViewReleased()
    // tell a click from a drag first.
    panel_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(panel_, &QLiveViewPanel::mousePressed, this, [this](QMouseEvent* e) { liveViewPressed(e); });
    connect(panel_, &QLiveViewPanel::mouseReleased, this, [this](QMouseEvent* e) { liveViewReleased(e); });
    setCentralWidget(central_);

    // Works while the main window is the active one. The full-screen window is another window and
    // gets its own F11 in toggleFullScreen().
    auto* f11 = new QShortcut(QKeySequence(Qt::Key_F11), this);
    f11->setContext(Qt::WindowShortcut);
    connect(f11, &QShortcut::activated, this, [this] { toggleFullScreen(); });

    // With both the panel and the window watched, one event can pass the filter twice on its way
    // up; firstDelivery() recognises the repeat.
    panel_->installEventFilter(this);
    installEventFilter(this);
}

// Stops the ticks first, so none finds a half-destroyed window, then lets go of the docks. The
// widgets made with create_shared_ptr_for_qobject() are deleted by Qt as children of this window.
QtMainView::~QtMainView()
{
    timer_->stop();
    genicamView_ = {};
    deviceEventView_.reset();
    lutView_ = {};
    propertyView_.reset();
    filterView_ = {};
    progress_.reset();
    // Still there when the program ends in full-screen mode. It has no parent to delete it, and it
    // takes the live view area inside it along.
    if (fullScreenWindowPointer != nullptr) {
        delete fullScreenWindowPointer.data();
    }
}

// The four status labels stand at the left, position and pixel value at the right as permanent
// widgets, which a message from showStatusMessage() does not cover. The labels of setStatusItems()
// are added behind the four.
void QtMainView::buildStatusBar()
{
    statusLabel1_ = new QLabel();
    statusLabel1_->setStyleSheet(QStringLiteral("QLabel {padding-left: 0px;}"));
    statusLabel2_ = new QLabel();
    statusLabel3_ = new QLabel();
    statusLabel4_ = new QLabel();
    // A filler text, like the one of the position label, until setStatusInfo() writes real values.
    pixelLabel_ = new QLabel(QStringLiteral("R = (64, 64,64)"));
    pixelLabel_->setObjectName(QStringLiteral("pixelValueLabel"));
    // A fixed width keeps the position label beside it from shifting as the pixel values gain or
    // lose digits.
    pixelLabel_->setFixedWidth(175);
    pixelLabel_->setStyleSheet(QStringLiteral("QLabel { text-align: right;}"));
    positionLabel_ = new QLabel(QStringLiteral("xy = (102,236)"));
    positionLabel_->setObjectName(QStringLiteral("pointerPositionLabel"));
    statusLabel1_->setObjectName(QStringLiteral("statusLabel1"));
    statusLabel2_->setObjectName(QStringLiteral("statusLabel2"));
    statusLabel3_->setObjectName(QStringLiteral("statusLabel3"));
    statusLabel4_->setObjectName(QStringLiteral("statusLabel4"));
    statusBar_ = new QStatusBar(this);
    // No grip in the corner, since resizing starts at the window's border in startBorderResize().
    statusBar_->setSizeGripEnabled(false);
    for (QLabel* l : {statusLabel1_, statusLabel2_, statusLabel3_, statusLabel4_}) {
        statusBar_->addWidget(l, 0);
    }
    statusBar_->addPermanentWidget(positionLabel_, 0);
    statusBar_->addPermanentWidget(pixelLabel_, 0);
    setStatusBar(statusBar_);
}

void QtMainView::buildTitleBarButtons()
{
    languageButton_ = addTitleBarListButton(L"Language", L"icon_lang_small.png");
    languageButton_->setToolTip(translated("Tooltip/Language"));
    for (const auto& [name, code] : Localization::languages) {
        languageButton_->addEntry(name);
    }
    // The button shows display names while Localization works with codes, so the name is looked up
    // by its code. A code that is not in the table leaves English checked.
    const std::wstring current = Localization::currentLanguage();
    std::wstring checked = L"English";
    for (const auto& [name, code] : Localization::languages) {
        if (code == current) {
            checked = name;
        }
    }
    languageButton_->checkEntry(checked);
    // Added after checkEntry(), so that marking the current language cannot reach
    // chooseLanguage(), which closes the program.
    languageButton_->onEntryChosen.push_back([this](IViewBase*, std::wstring name, int) { chooseLanguage(name); });

    fullScreenTitleButton_ = addMenuItem(L"Fullscreen", L"fullscreen.png");
    fullScreenTitleButton_->setToolTip(translated("Tooltip/Fullscreen"));
    fullScreenTitleButton_->onClicked.push_back([this](IViewBase*) { toggleFullScreen(); });
    snapTitleButton_ = addMenuItem(L"Snap", L"icon_snap_small.png");
    snapTitleButton_->setToolTip(translated("Tooltip/snap"));
    snapTitleButton_->onClicked.push_back([this](IViewBase*) { fireEvent(onSnap, this); });
    settingsTitleButton_ = addMenuItem(L"Settings", L"icon_settings_small.png");
    settingsTitleButton_->setToolTip(translated("Tooltip/settings"));
    settingsTitleButton_->onClicked.push_back([this](IViewBase*) { fireEvent(onShowSettings, this, std::wstring()); });
    helpTitleButton_ = addTitleBarButton(L"Help", L"help.png", 1);
    helpTitleButton_->setToolTip(translated("Tooltip/help"));
    helpTitleButton_->onClicked.push_back([this](IViewBase*) { fireEvent(onHelp, this); });
    // Kept in a local only: unlike the buttons before it, no other method needs to reach this one
    // later.
    IMenuButton* about = addTitleBarButton(L"About", L"about.png", 1);
    about->setToolTip(translated("Tooltip/about"));
    about->onClicked.push_back([this](IViewBase*) {
        const QString text = QString::fromStdString(application::get_window_title()) + QStringLiteral("\nVersion: ") +
                             QString::fromUtf8(application::get_version());
        QMessageBox::about(this, QStringLiteral("About"), text);
    });
}

// The ribbon sits in a dock that cannot be moved, floated or closed and is allowed only at the
// top. It is not entered in docks_, so other docks are not tabbed onto it and closeEvent() does
// not close it.
void QtMainView::buildRibbon()
{
    ribbonDock_ = new QDockWidget(this);
    ribbonDock_->setObjectName(QStringLiteral("ribbonDock"));
    // An empty widget in place of the title bar takes the dock's caption away.
    ribbonDock_->setTitleBarWidget(new QWidget());
    ribbonDock_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    ribbonDock_->setFeatures(QDockWidget::NoDockWidgetFeatures);
    ribbonDock_->setAllowedAreas(Qt::TopDockWidgetArea);
    ribbonDockContent_ = new QWidget();
    ribbonDockContent_->setStyleSheet(QStringLiteral("QWidget { border: none; }"));
    ribbonDockContent_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    ribbon_ = new QtGui::Ribbon(ribbonDockContent_);
    ribbon_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    ribbonGrid_ = new QGridLayout(ribbonDockContent_);
    ribbonGrid_->setSpacing(0);
    ribbonGrid_->setContentsMargins(1, 0, 1, 0);
    ribbonGrid_->addWidget(ribbon_, 0, 1, 1, 1);
    ribbonDock_->setWidget(ribbonDockContent_);
    addDockWidget(Qt::TopDockWidgetArea, ribbonDock_);

    // The ribbon's tabs are addressed by their text, so the buttons below must use the very
    // strings passed to addTab(), in the same language.
    const std::wstring device = translated("Menu/Tab/Device");
    const std::wstring capture = translated("Menu/Tab/Capture");
    const std::wstring view = translated("Menu/Tab/View");
    ribbon_->addTab(QString::fromStdWString(device));
    ribbon_->addTab(QString::fromStdWString(capture));
    ribbon_->addTab(QString::fromStdWString(view));

    // The part common to the plain buttons: find or make the button under its tab, group and text,
    // then give it icon, tip and handler. The event is copied into the handler because the
    // argument is gone when a click comes.
    auto button = [this](const std::wstring& tab, const std::wstring& group, const std::wstring& item,
                         const wchar_t* icon, const char* tip, auto event) {
        IMenuButton* b = addRibbonButton(tab, group, item);
        b->setIcon(icon);
        b->setToolTip(translated(tip));
        b->onClicked.push_back([this, event](IViewBase*) { event(); });
        return b;
    };
    const std::wstring deviceGroup = L"DeviceTabGroupBlubb";
    openDeviceButton_ = button(device, deviceGroup, translated("Menu/Items/OpenDevice"), L"device-dialog.png",
                               "Tooltip/device-dialog", [this] { fireEvent(onOpenDevice, this, std::wstring()); });
    saveConfigButton_ = button(device, deviceGroup, L"Save Configuration", L"save.png", "Tooltip/save-config",
                               [this] { fireEvent(onSaveConfig, this); });
    loadConfigButton_ = button(device, deviceGroup, L"Load Configuration", L"load.png", "Tooltip/load-config",
                               [this] { fireEvent(onLoadConfig, this); });
    const std::wstring general = translated("Menu/Group/DeviceGeneral");
    closeDeviceButton_ = button(device, general, translated("Menu/Items/CloseDevice"), L"closedevice.png",
                                "Tooltip/close-device", [this] { fireEvent(onCloseDevice, this); });
    settingsButton_ = button(device, general, translated("Menu/Items/Settings"), L"Settings.png", "Tooltip/settings",
                             [this] { fireEvent(onShowSettings, this, std::wstring()); });
    saveImageButton_ = button(capture, translated("Menu/Group/CaptureGeneral"), translated("Menu/Items/SaveImage"),
                              L"snap.png", "Tooltip/snap", [this] { fireEvent(onSnap, this); });

    const std::wstring zoomGroup = translated("Menu/Group/ViewZoom");
    // The button comes back as its interface; the cast relies on addRibbonListButton() making a
    // QtMenuListButton for this key.
    zoomButton_ = static_cast<QtMenuListButton*>(addRibbonListButton(view, zoomGroup, translated("Menu/Items/Zoom")));
    zoomButton_->setIcon(L"Zoom100.png");
    zoomButton_->setToolTip(translated("Tooltip/zoom"));
    // onZoomSelected() compares with these very texts, so a new or renamed entry needs its
    // counterpart there.
    for (const wchar_t* entry : {L"Fit", L"Fill", L"4:1", L"2:1", L"1:1", L"1:2", L"1:4"}) {
        zoomButton_->addEntry(entry);
    }
    zoomButton_->setMode(1);
    // A click on the button itself, without choosing an entry, asks for 1.0, the same as the entry
    // "1:1".
    zoomButton_->onClicked.push_back([this](IViewBase*) { fireEvent(onZoomFactor, this, 1.0f); });
    zoomButton_->onEntryChosen.push_back([this](IViewBase*, std::wstring text, int) { onZoomSelected(text); });

    const std::wstring settings = translated("Menu/Group/ViewSettings");
    rotateLeftButton_ = button(view, settings, translated("Menu/Items/RotateLeft"), L"rotate_ccw.png",
                               "Tooltip/rotate-left", [this] { fireEvent(onRotateLeft, this); });
    rotateRightButton_ = button(view, settings, translated("Menu/Items/RotateRight"), L"rotate_cw.png",
                                "Tooltip/rotate-right", [this] { fireEvent(onRotateRight, this); });
    flipHorizontalButton_ = button(view, settings, translated("Menu/Items/FlipHorizontal"), L"hflip.png",
                                   "Tooltip/hflip", [this] { fireEvent(onFlipHorizontal, this); });
    // Checkable, so that the button can show the state of the view; setFlipButtonsChecked() brings
    // the mark in line with it.
    flipHorizontalButton_->setCheckable(true);
    flipVerticalButton_ = button(view, settings, translated("Menu/Items/FlipVertical"), L"vflip.png", "Tooltip/vflip",
                                 [this] { fireEvent(onFlipVertical, this); });
    flipVerticalButton_->setCheckable(true);
    zoomInButton_ = button(view, settings, translated("Menu/Items/ZoomIn"), L"zoom_in.png", "Tooltip/zoom_in",
                           [this] { fireEvent(onZoomIn, this); });
    zoomOutButton_ = button(view, settings, translated("Menu/Items/ZoomOut"), L"zoom_out.png", "Tooltip/zoom_out",
                            [this] { fireEvent(onZoomOut, this); });
    filterButton_ = button(view, translated("Menu/Group/ViewDialogs"), translated("Menu/Items/Filter"), L"filter.png",
                           "Tooltip/filter", [this] { fireEvent(onShowFilterView, this); });
}

// Null if the menu widget is of another type. resizeEvent() tests for that, while the methods that
// add buttons rely on the constructor having installed the bar.
QtView::QTitleBar* QtMainView::titleBar() const
{
    return qobject_cast<QtView::QTitleBar*>(menuWidget());
}

// Null outside full-screen mode.
QWidget* QtMainView::fullScreenWindow() const
{
    return fullScreenWindowPointer.data();
}

// A new language goes with the end of this run: listeners get the code first, then the window
// closes and the event loop returns -1, which the caller of exec() can tell from a normal end.
void QtMainView::chooseLanguage(const std::wstring& displayName)
{
    const auto it = Localization::languages.find(displayName);
    const std::wstring code = it == Localization::languages.end() ? std::wstring() : it->second;
    fireEvent(onLanguageChanged, this, code);
    close();
    // Comes after close(), because closeEvent() may itself exit with 0 when dialogs are open; the
    // last code set is the one that counts.
    QCoreApplication::exit(-1);
}

// Serves the entries of the zoom button and the F3 key of the full-screen window. Ratios are
// turned into factors, "1:2" into 0.5; a text that matches nothing is ignored.
void QtMainView::onZoomSelected(const std::wstring& text)
{
    if (text == L"Fit") {
        fireEvent(onZoomFit, this);
    } else if (text == L"Fit-Fullscreen") {
        fireEvent(onZoomFitAll, this);
    } else if (text == L"Fill") {
        fireEvent(onZoomFill, this);
    } else {
        static const std::pair<const wchar_t*, float> ratios[] = {
            {L"4:1", 4.0f}, {L"2:1", 2.0f}, {L"1:1", 1.0f}, {L"1:2", 0.5f}, {L"1:4", 0.25f}};
        for (const auto& [ratio, factor] : ratios) {
            if (text == ratio) {
                fireEvent(onZoomFactor, this, factor);
                return;
            }
        }
    }
}

// A listener may run an event loop of its own, for example through a message box or waitUntil(),
// and the timer goes on firing there. The flag drops those ticks instead of entering the listeners
// a second time.
void QtMainView::tick()
{
    if (tickBusy_) {
        return;
    }
    tickBusy_ = true;
    try {
        fireEvent(onTick, this);
    } catch (...) {
        // Cleared on this path too, or a single exception would stop all later ticks.
        tickBusy_ = false;
        throw;
    }
    tickBusy_ = false;
}

// ---- title-bar and ribbon entries

IMenuButton* QtMainView::addTitleBarButton(const std::wstring& text, const std::wstring& icon, int side)
{
    auto* button = new QtMenuButton(text);
    button->setIcon(icon);
    titleBar()->addButton(button, side);
    return button;
}

IMenuListButton* QtMainView::addTitleBarListButton(const std::wstring& text, const std::wstring& icon)
{
    auto* button = new QtMenuListButton(text);
    button->setIcon(icon);
    // The title bar is 35 pixels high: the ribbon's large list-button size does not fit there.
    button->setMinimumSize(0, 0);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    titleBar()->addButton(button, 0);
    return button;
}

IMenuButton* QtMainView::addMenuItem(const std::wstring& text, const std::wstring& icon)
{
    return addTitleBarButton(text, icon, 0);
}

// Finds or makes. The three texts joined by underscores are the key, so "a", "b" and "c" give
// "a_b_c", and asking again with the same texts returns the same button.
IMenuListButton* QtMainView::addRibbonListButton(const std::wstring& tab, const std::wstring& group,
                                                 const std::wstring& item)
{
    const std::wstring key = tab + L"_" + group + L"_" + item;
    const auto it = ribbonButtons_.find(key);
    if (it != ribbonButtons_.end()) {
        // A key that holds a plain button is not a list button: no answer rather than a wrong one.
        return dynamic_cast<IMenuListButton*>(it->second);
    }
    auto* button = new QtMenuListButton(item);
    ribbon_->addButton(QString::fromStdWString(tab), QString::fromStdWString(group), button);
    ribbonButtons_[key] = button;
    return button;
}

// Goes through the wide version, so both share one entry for the same texts.
IMenuListButton* QtMainView::addRibbonListButtonUtf8(const char* tab, const char* group, const char* item)
{
    return addRibbonListButton(helper::toWide(tab), helper::toWide(group), helper::toWide(item));
}

// Works like addRibbonListButton(), with the same map and the same form of key, but makes a plain
// button.
IMenuButton* QtMainView::addRibbonButton(const std::wstring& tab, const std::wstring& group, const std::wstring& item)
{
    const std::wstring key = tab + L"_" + group + L"_" + item;
    const auto it = ribbonButtons_.find(key);
    if (it != ribbonButtons_.end()) {
        // The map holds both kinds of button under one common type, so the interface has to be
        // asked for; the result is null if the button does not offer it.
        return dynamic_cast<IMenuButton*>(it->second);
    }
    auto* button = new QtMenuButton(item);
    ribbon_->addButton(QString::fromStdWString(tab), QString::fromStdWString(group), button);
    ribbonButtons_[key] = button;
    return button;
}

// An unknown key does nothing. The members set in buildRibbon() are not cleared, and the methods
// that enable or check buttons go on using them, so this is meant for buttons added later.
void QtMainView::removeRibbonButton(const std::wstring& tab, const std::wstring& group, const std::wstring& item)
{
    const std::wstring key = tab + L"_" + group + L"_" + item;
    const auto it = ribbonButtons_.find(key);
    if (it == ribbonButtons_.end()) {
        return;
    }
    // The entry goes together with the button, so a later addRibbonButton() with the same texts
    // makes a new one instead of returning the removed one.
    ribbonButtons_.erase(it);
    ribbon_->removeButton(QString::fromStdWString(tab), QString::fromStdWString(group), QString::fromStdWString(item));
}

// The same action is offered in the ribbon and in the title bar, so both buttons are switched
// together.
void QtMainView::setCaptureControlsEnabled(bool enabled)
{
    saveImageButton_->setEnabled(enabled);
    snapTitleButton_->setEnabled(enabled);
}

void QtMainView::setViewControlsEnabled(bool enabled)
{
    for (IMenuButton* b : {rotateLeftButton_, rotateRightButton_, flipHorizontalButton_, flipVerticalButton_,
                           zoomInButton_, zoomOutButton_, filterButton_}) {
        b->setEnabled(enabled);
    }
    // Kept out of the loop because it is held as a QtMenuListButton, while the list needs one
    // pointer type.
    zoomButton_->setEnabled(enabled);
}

// The buttons for opening a device and for saving and loading a configuration are not switched
// here.
void QtMainView::setDeviceControlsEnabled(bool enabled)
{
    settingsTitleButton_->setEnabled(enabled);
    settingsButton_->setEnabled(enabled);
    closeDeviceButton_->setEnabled(enabled);
}

// Vertical comes first; with two bools, a swapped call would go unnoticed.
void QtMainView::setFlipButtonsChecked(bool vertical, bool horizontal)
{
    flipVerticalButton_->setChecked(vertical);
    flipHorizontalButton_->setChecked(horizontal);
}

// ---- window

bool QtMainView::isFullScreen()
{
    return fullScreen_;
}

// Moves the central widget with its live views into a frameless window of its own, and back on the
// next call, instead of enlarging the main window. The views stay the same objects throughout.
// fullScreen_ is set before listeners are told, so isFullScreen() already gives them the new
// state.
void QtMainView::toggleFullScreen()
{
    if (fullScreenWindowPointer == nullptr) {
        auto* window = new FullscreenWindow();
        fullScreenWindowPointer = window;
        // Full-screen mode ends when its window loses the activation, for example because the user
        // switches to another program.
        window->changeHandlers.push_back([this](IViewBase*, QEvent* event) {
            if (event->type() == QEvent::ActivationChange && fullScreenWindowPointer != nullptr &&
                !fullScreenWindowPointer->isActiveWindow() && isFullScreen()) {
                // Not from inside the window's own event: leaving deletes it.
                QTimer::singleShot(0, this, [this] {
                    // Asked again a pass later: the activation may have come back, or a key may
                    // have ended the mode. Hiding the window on the way out can bring such an
                    // event as well, and the pointer is null by then.
                    if (fullScreenWindowPointer != nullptr && !fullScreenWindowPointer->isActiveWindow() &&
                        isFullScreen()) {
                        toggleFullScreen();
                    }
                });
            }
        });
        auto* layout = new QVBoxLayout(window);
        layout->setContentsMargins(0, 0, 0, 0);
        // Shortcuts with window context do not reach from one window to another, so this one needs
        // its own keys. F1 and F2 fit or fill all views, and F3 asks for 1:1.
        const std::pair<int, std::function<void()>> keys[] = {
            {Qt::Key_F11, [this] { toggleFullScreen(); }},
            {Qt::Key_Escape,
             [this] {
                 if (fullScreenWindowPointer != nullptr) {
                     toggleFullScreen();
                 }
             }},
            {Qt::Key_F1, [this] { fireEvent(onZoomFitAll, this); }},
            {Qt::Key_F2, [this] { fireEvent(onZoomFillAll, this); }},
            {Qt::Key_F3, [this] { onZoomSelected(L"1:1"); }},
        };
        for (const auto& [key, action] : keys) {
            auto* shortcut = new QShortcut(QKeySequence(key), window);
            shortcut->setContext(Qt::WindowShortcut);
            // With the window as context, the connections end when it is deleted.
            connect(shortcut, &QShortcut::activated, window, action);
        }
        // Taken out rather than replaced: setting another central widget would delete this one.
        QWidget* area = takeCentralWidget();
        area->setParent(window);
        layout->addWidget(area);
        area->show();
        window->showFullScreen();
        fullScreen_ = true;
    } else {
        FullscreenWindow* window = fullScreenWindowPointer.data();
        // Must come before the window is deleted, or Qt would delete the live view area together
        // with it.
        central_->setParent(this);
        setCentralWidget(central_);
        central_->show();
        window->hide();
        // Not deleted on the spot, because the call may come from one of this window's own
        // shortcuts. The pointer is cleared right away, so the next toggle starts afresh.
        window->deleteLater();
        fullScreenWindowPointer = nullptr;
        setFocus(Qt::OtherFocusReason);
        fullScreen_ = false;
    }
    fireEvent(onFullScreenChanged, this, fullScreen_);
}

void QtMainView::focusWindow()
{
    setFocus(Qt::OtherFocusReason);
}

// The kind is an index into the table: 0 is the arrow, 2 and 3 size vertically and horizontally, 4
// and 5 along the diagonals. Outside 0 to 7 the window's own cursor is removed. Pointer moves call
// this often, so an unchanged kind returns at once.
void QtMainView::setCursorShape(int kind)
{
    if (kind == cursorKind_) {
        return;
    }
    cursorKind_ = kind;
    static const Qt::CursorShape shapes[] = {Qt::ArrowCursor,   Qt::CrossCursor,       Qt::SizeVerCursor,
                                             Qt::SizeHorCursor, Qt::SizeFDiagCursor,   Qt::SizeBDiagCursor,
                                             Qt::SizeAllCursor, Qt::PointingHandCursor};
    if (kind >= 0 && kind < 8) {
        setCursor(QCursor(shapes[kind]));
    } else {
        unsetCursor();
    }
}

void QtMainView::setTitle(const std::wstring& title)
{
    setWindowTitle(QString::fromStdWString(title));
}

// A size below the window's minimum is raised to it, so 800 x 600 becomes 1024 x 768.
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

// Holds the caller while the window stays alive: events are handled between sleeps of 16 ms, so
// timers, listeners and even closeEvent() can run inside this call. The flag is read through the
// reference, so it must exist until the return, and the call does not end before it is set.
void QtMainView::waitUntil(const bool& flag)
{
    while (!flag) {
        QCoreApplication::processEvents();
        // Looked at again before sleeping, which saves the 16 ms when one of the events just
        // handled has set it.
        if (flag) {
            break;
        }
        QThread::msleep(16);
    }
}

// ---- status bar

void QtMainView::setStatusInfo(const StatusInfo& info)
{
    // An empty first text stands for "no status": the labels that are written below are emptied
    // together, whatever the other fields hold.
    if (info.text1.empty()) {
        for (QLabel* l : {statusLabel1_, statusLabel2_, statusLabel3_, positionLabel_, pixelLabel_}) {
            l->setText(QString());
        }
        layOutStatusBar();
        return;
    }
    statusLabel1_->setText(QString::fromStdWString(info.text1));
    statusLabel2_->setText(QString::fromStdWString(info.text2));
    // rate2 stands in front: 29.97 there and 30 in rate1 give "29.97/30.00 FPS".
    statusLabel3_->setText(QString::fromStdWString(fixedRate(info.rate2) + L"/" + fixedRate(info.rate1) + L" FPS"));
    positionLabel_->setText(QStringLiteral(" X,Y = (%1,%2)").arg(info.x).arg(info.y));
    pixelLabel_->setText(QStringLiteral(" RGB = (%1,%2,%3)").arg(info.value0).arg(info.value1).arg(info.value2));
    layOutStatusBar();
}

void QtMainView::layOutStatusBar()
{
    // A label takes its text's width only when the bar's layout runs. Left to the layout request that a new text
    // queues, that is a pass of the event loop later, after a paint that was queued already (the window's start
    // queues many): the window then shows the new texts in the widths of the old ones, the empty ones a letter
    // wide. Laid out here, no paint sees the texts without their widths. Nothing is done when no label changed.
    statusBar_->layout()->activate();
}

// Shows parameters as "name: value" in labels of their own. The labels are made anew only when the
// number of parameters changes; otherwise they are reused and just get new texts.
void QtMainView::setStatusItems(const helper::ParameterContainer& items)
{
    const std::vector<std::shared_ptr<helper::Parameter>> params = items.getParameters();
    if (statusItems_.size() != params.size()) {
        // Deleted, a label leaves the bar and its layout by itself. QStatusBar::removeWidget is not used: in this
        // Qt it hides the widget after the one it removes, which after the last item is the pointer's label.
        for (QLabel* l : statusItems_) {
            delete l;
        }
        statusItems_.clear();
        for (std::size_t i = 0; i < params.size(); ++i) {
            auto* l = new QLabel();
            statusBar_->addWidget(l, 0);
            statusItems_.push_back(l);
        }
    }
    std::size_t index = 0;
    for (const auto& p : params) {
        std::wstring value;
        switch (p->getType()) {
        case helper::INT:
            value = std::to_wstring(static_cast<helper::IntParameter&>(*p).getValue());
            break;
        case helper::FLOAT: {
            wchar_t buffer[64];
            // Six decimals are written, so 1.5 shows as "1.500000".
            std::swprintf(buffer, 64, L"%f", static_cast<helper::floatParameter&>(*p).getValue());
            value = buffer;
            break;
        }
        case helper::BOOL:
            value = static_cast<helper::boolParameter&>(*p).getValue() ? L"1" : L"0";
            break;
        case helper::STRING:
            value = static_cast<helper::stringParameter&>(*p).getValue();
            break;
        case helper::LIST:
            // Goes on to the next parameter, not just out of the switch: a list gets no text and
            // uses up no label.
            continue;
        default:
            break;
        }
        // The index moves only for parameters that are shown, and there are as many labels as
        // parameters, so it stays within the vector.
        QLabel* label = statusItems_[index++];
        // An emptied item is cleared, never left with the text of a camera that is gone.
        label->setText(value.empty() ? QString() : QString::fromStdWString(p->getName() + L": " + value));
        // Without a description, the name serves as the tip.
        const QString tip = QString::fromStdWString(p->getDescription().empty() ? p->getName() : p->getDescription());
        if (label->toolTip() != tip) {
            label->setToolTip(tip);
            // Setting a new tip does not change one that is already on the screen. If the pointer
            // rests on this label, the old tip is hidden and the new one shown in its place.
            if (QToolTip::isVisible() && label->underMouse() && QApplication::widgetAt(QCursor::pos()) == label) {
                QToolTip::hideText();
                QToolTip::showText(QCursor::pos(), tip, label, QRect(), -1);
            }
        }
    }
    layOutStatusBar();
}

// ---- message boxes and menus

void QtMainView::showMessageBox(const std::wstring& title, const std::wstring& text, std::shared_ptr<void> keepAlive,
                                std::function<void()> done)
{
    // A box that reports a failure says so by its icon too, whichever text names it.
    const bool error =
        title == L"Error" || title == translated("Messages/ErrorMessageTitle") || title == translated("Messages/Error");
    QMessageBox box(error ? QMessageBox::Critical : QMessageBox::Information, QString::fromStdWString(title),
                    QString::fromStdWString(text), QMessageBox::Ok, this);
    box.setDefaultButton(QMessageBox::Ok);
    // Runs an event loop until the box is closed, so ticks, events and a close of the main window
    // can happen inside this call.
    box.exec();
    // Called after the box is gone, and before keepAlive is released, so what that pointer holds
    // still exists for the callback.
    if (done) {
        done();
    }
    keepAlive.reset();
}

// showMessageBox() keeps no pointer to its box, so a box is found by its exact text. Ending it
// makes the waiting exec() return as if OK had been pressed, and the callback given there runs.
void QtMainView::closeMessageBoxes(const std::wstring& text)
{
    const QString wanted = QString::fromStdWString(text);
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (box && box->isVisible() && box->text() == wanted) {
            box->done(QMessageBox::Ok);
        }
    }
}

// No is the default button and the answer to Escape, so a hasty key press does not confirm
// anything.
bool QtMainView::showMessageBoxYesNo(const std::wstring& title, const std::wstring& text)
{
    QMessageBox box(QMessageBox::Information, QString::fromStdWString(title), QString::fromStdWString(text),
                    QMessageBox::Yes, this);
    box.addButton(QMessageBox::No);
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

// The result tells whether the dialog was accepted, not whether something was entered: OK on an
// empty field returns true and leaves the text as it was. The field starts empty, not with the
// text passed in.
bool QtMainView::showInputDialog(std::string title, std::string label, std::string& text)
{
    bool ok = false;
    const QString entered = QInputDialog::getText(this, QString::fromStdString(title), QString::fromStdString(label),
                                                  QLineEdit::Normal, QString(), &ok);
    if (ok && !entered.isEmpty()) {
        text = entered.toStdString();
    }
    return ok;
}

// Takes global coordinates, the kind that onContextMenu delivers, and returns when the menu is
// closed.
void QtMainView::showContextMenu(int x, int y, std::vector<ContextMenuEntry> entries)
{
    // In full-screen mode the live views are in the other window, so the menu must belong to that
    // one.
    QWidget* parent = isFullScreen() && fullScreenWindowPointer != nullptr
                          ? static_cast<QWidget*>(fullScreenWindowPointer.data())
                          : this;
    QMenu menu(QString::fromStdWString(translated("Context menu")), parent);
    for (const ContextMenuEntry& entry : entries) {
        if (entry.text == "-") {
            menu.addSeparator();
            continue;
        }
        QAction* action = menu.addAction(QString::fromStdString(entry.text));
        // Even entries without a state are checkable, since toggled is the signal listened to.
        // Such an entry starts unchecked and reports true when chosen; an entry shown as checked
        // reports false.
        action->setCheckable(true);
        action->setChecked(entry.hasState && entry.checked);
        // Connected after the state is set, or showing a checked entry would already count as a
        // choice. The text is copied, so the entries can be cleared before the menu opens.
        connect(action, &QAction::toggled, this,
                [this, text = entry.text](bool checked) { fireEvent(onContextMenuAction, this, text, checked); });
    }
    entries.clear();
    menu.exec(QPoint(x, y));
}

// ---- docks and dialogs

void QtMainView::attachDock(QDockWidget* dock)
{
    addDockWidget(Qt::LeftDockWidgetArea, dock);
    // Events sent to the dock pass the window's filter as well, also while the dock floats as a
    // window of its own.
    dock->installEventFilter(this);
    // The new dock becomes a tab beside the one attached last. docks_ may therefore hold only
    // docks that still exist, which is why the close handlers call forgetDock().
    if (!docks_.empty()) {
        tabifyDockWidget(docks_.back(), dock);
    }
    docks_.push_back(dock);
}

// Does nothing for a dock that is not in the list, so an explicit close and the handler it
// triggers can both call it.
void QtMainView::forgetDock(QDockWidget* dock)
{
    docks_.erase(std::remove(docks_.begin(), docks_.end(), dock), docks_.end());
}

// Left to the next pass of the event loop, when the dock has been taken into the tabs. The guarded
// pointer covers a widget that is deleted before then.
void QtMainView::raiseLater(QWidget* widget)
{
    QTimer::singleShot(0, this, [w = QPointer<QWidget>(widget)] {
        if (w != nullptr) {
            w->raise();
        }
    });
}

// Shown without waiting for an answer. The window keeps no pointer of its own, so the caller deals
// with the dialog through the returned interface.
std::shared_ptr<IVideoformatFramerateDialog> QtMainView::showVideoformatFramerateDialog()
{
    auto dialog = create_shared_ptr_for_qobject<QtView::QtVideoformatFramerateDialog>(this);
    dialog->show();
    return dialog;
}

void QtMainView::showStatusMessage(const std::wstring& text)
{
    // Long enough to read a path twice; the device's labels come back afterwards.
    constexpr int shownMs = 20000;
    statusBar_->showMessage(QString::fromStdWString(text), shownMs);
}

void QtMainView::showProgressBar()
{
    // A dialog still up from an earlier call is closed first: nothing else could close it any more.
    hideProgressBar();
    progress_ = create_shared_ptr_for_qobject<QtProgressDialog>(this);
    QtProgressDialog* dialog = progress_.get();
    // The comparison keeps a late close of an earlier dialog from clearing the pointer to a newer
    // one.
    progress_->onClosed.push_back([this, dialog](IViewBase*) {
        if (progress_.get() == dialog) {
            progress_.reset();
        }
    });
    progress_->show();
}

void QtMainView::hideProgressBar()
{
    if (progress_) {
        // close() can run the handler that resets progress_, so the dialog is held by a copy
        // meanwhile.
        const std::shared_ptr<QtProgressDialog> dialog = progress_;
        dialog->close();
        progress_.reset();
    }
}

std::shared_ptr<IPropertyView> QtMainView::showPropertyView()
{
    // Put together on each call but used only when the dock is made; one that is already open
    // keeps the buttons it has.
    std::vector<ButtonDesc> buttons{
        {helper::toUtf8(translated("Messages/Update")), [this] { fireEvent(onUpdateProperties, this); }, false},
        {helper::toUtf8(translated("Messages/Reset")), [this] { fireEvent(onResetProperties, this); }, true},
    };
    return add_generic_dock_view(propertyView_, translated("Menu/Group/DeviceProperties"), this, true, true, false,
                                 std::move(buttons));
}

// Has no holder, so each call opens another view, even under the same title. The view gets this
// window as its parent, and the raw pointer returned does not hand over ownership.
IPropertyView* QtMainView::showGenericPropertyView(const std::wstring& title)
{
    auto* view = new QtView::QtPropertyView(title, this, false, false, true, {});
    view->onClosed.push_back([this, view](IViewBase*) { forgetDock(view); });
    attachDock(view);
    raiseLater(view);
    return view;
}

void QtMainView::closePropertyView()
{
    closeDock(propertyView_);
}

// The same scheme as add_generic_dock_view(), for docks whose class this window does not know. The
// maker supplies the view for the caller, the dock widget for the window and, where there is one,
// the object that reports the closing.
template <typename I>
std::shared_ptr<I> QtMainView::showMadeDock(MadeDock<I>& holder, const std::function<MadeDock<I>()>& make)
{
    if (holder.view) {
        holder.dock->raise();
        return holder.view;
    }
    MadeDock<I> made = make ? make() : MadeDock<I>{};
    // Without a view or without a dock nothing is attached; the caller gets an empty pointer, and
    // since the holder stays empty the next call tries again.
    if (!made.view || made.dock == nullptr) {
        return {};
    }
    holder = made;
    QDockWidget* dock = made.dock;
    // Only a dock that reports its closing can empty the holder by itself; without this object,
    // the holder stays filled until closeMadeDock().
    if (made.closable != nullptr) {
        made.closable->onClosed.push_back([this, &holder, dock](IViewBase*) {
            forgetDock(dock);
            if (holder.dock == dock) {
                holder = {};
            }
        });
    }
    attachDock(dock);
    raiseLater(dock);
    return holder.view;
}

template <typename I> void QtMainView::closeMadeDock(MadeDock<I>& holder)
{
    if (!holder.view) {
        return;
    }
    // The handler run by close() may empty the holder, so view and dock are kept in a copy until
    // the close is done.
    const MadeDock<I> made = holder;
    forgetDock(made.dock);
    made.dock->close();
    holder = {};
}

// Until a factory is set, showLutView() returns an empty pointer. A new factory does not affect a
// dock that is already open.
void QtMainView::setLutViewFactory(std::function<MadeDock<ILutView>(QWidget* parent)> factory)
{
    lutFactory_ = std::move(factory);
}

void QtMainView::setFilterSettingsViewFactory(std::function<MadeDock<IParameterView>(QWidget* parent)> factory)
{
    filterFactory_ = std::move(factory);
}

// This factory also takes the root category, the grabber and the restart handling, which
// showGenICamPropertyView() passes through unchanged.
void QtMainView::setGenICamViewFactory(
    std::function<MadeDock<IGenICamPropertyView>(vyn::PropCategory, vyn::Grabber*, GenICamStreamRestart, QWidget*)>
        factory)
{
    genicamFactory_ = std::move(factory);
}

std::shared_ptr<ILutView> QtMainView::showLutView()
{
    // showMadeDock() expects a maker without arguments, so the lambda adds this window as the
    // parent.
    return showMadeDock<ILutView>(lutView_, [this] { return lutFactory_ ? lutFactory_(this) : MadeDock<ILutView>{}; });
}

void QtMainView::closeLutView()
{
    closeMadeDock(lutView_);
}

std::shared_ptr<IDeviceEventView> QtMainView::showDeviceEventView()
{
    return add_generic_dock_view(deviceEventView_, this);
}

void QtMainView::closeDeviceEventView()
{
    closeDock(deviceEventView_);
}

std::shared_ptr<IParameterView> QtMainView::showFilterSettingsView()
{
    return showMadeDock<IParameterView>(
        filterView_, [this] { return filterFactory_ ? filterFactory_(this) : MadeDock<IParameterView>{}; });
}

void QtMainView::closeFilterSettingsView()
{
    closeMadeDock(filterView_);
}

// The arguments count only when the dock is made. While one is open, another root or grabber
// changes nothing; closeGenICamPropertyView() has to come first.
std::shared_ptr<IGenICamPropertyView> QtMainView::showGenICamPropertyView(vyn::PropCategory root, vyn::Grabber* grabber,
                                                                          GenICamStreamRestart restart)
{
    // Capturing by reference is enough, because showMadeDock() calls the lambda before it returns
    // and does not keep it.
    return showMadeDock<IGenICamPropertyView>(genicamView_, [&] {
        return genicamFactory_ ? genicamFactory_(root, grabber, restart, this) : MadeDock<IGenICamPropertyView>{};
    });
}

void QtMainView::closeGenICamPropertyView()
{
    closeMadeDock(genicamView_);
}

// Takes in a dock made elsewhere. The caller's own pointer variable is emptied on closing, so that
// variable must live as long as the dock can be closed.
void QtMainView::addDockView(std::shared_ptr<IViewBase>& view)
{
    // An empty pointer, or a view that is no dock widget, is ignored.
    auto* dock = dynamic_cast<QDockWidget*>(view.get());
    if (dock == nullptr) {
        return;
    }
    view->onClosed.push_back([this, dock, &view](IViewBase*) {
        forgetDock(dock);
        view.reset();
    });
    attachDock(dock);
    // A copy held by the posted call, so the view still exists when it is raised, even if its
    // closing has emptied the caller's pointer by then.
    const std::shared_ptr<IViewBase> keep = view;
    QTimer::singleShot(0, this, [keep, dock] { dock->raise(); });
}

// ---- live views

std::shared_ptr<ILiveView> QtMainView::createLiveView(const std::wstring&)
{
    return panel_->createLiveView();
}

void QtMainView::addLiveView(std::shared_ptr<ILiveView> view)
{
    // The handlers below need members of the concrete class, so a view of another kind is not
    // added.
    auto live = std::dynamic_pointer_cast<LiveView>(view);
    if (!live) {
        return;
    }
    // A view that gets the focus, or one of whose controls is pressed, becomes the current one.
    const auto activated = [this](std::shared_ptr<orvix::IControl> control, const orvix::event_args&) {
        ILiveView* candidate = std::dynamic_pointer_cast<ILiveView>(control).get();
        // Repeated presses in the current view are not reported; only a change of view is.
        if (candidate != currentLiveView_) {
            currentLiveView_ = candidate;
            fireEvent(onLiveViewActivated, candidate);
        }
    };
    live->on_focus_in.push_back(activated);
    live->onChildPressed.push_back(activated);
    // Another device in a view changes what openDeviceInfos() returns, so it is announced like a
    // change of the views themselves.
    live->onDeviceChanged.push_back([this](IViewBase*) { panel_->fireLiveViewsChanged(); });
    panel_->addLiveView(live);
}

void QtMainView::removeLiveView(std::shared_ptr<ILiveView> view)
{
    panel_->removeLiveView(view);
    // The removed view must not stay current as a dangling pointer: a later view made at the same address would
    // never be reported as activated. The view that is current now is the one the controllers are told of.
    const std::shared_ptr<ILiveView> current = panel_->currentLiveView();
    // Null when no view is current any more, so listeners of onLiveViewActivated have to accept
    // null. They are told even if the current view stayed the same.
    currentLiveView_ = current.get();
    fireEvent(onLiveViewActivated, current.get());
}

std::vector<vyn::DeviceInfo> QtMainView::openDeviceInfos()
{
    std::vector<vyn::DeviceInfo> devices;
    for (const auto& view : panel_->liveViewList()) {
        devices.push_back(view->deviceInfo);
    }
    return devices;
}

// ---- Qt events

bool QtMainView::firstDelivery(QEvent* event)
{
    // One delivery is told from the next by the event object and what it carries: synthesized events have no
    // time stamp and may be made at the address of the one before.
    const auto* input = static_cast<QInputEvent*>(event);
    QPointF where;
    int key = 0;
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        key = static_cast<QKeyEvent*>(event)->key();
    } else {
        where = static_cast<QSinglePointEvent*>(event)->globalPosition();
    }
    // Everything has to match for a repeat. An event that the panel does not accept goes on to its
    // parents and comes by here again, unchanged. The casts above hold for key and mouse events
    // only, the kinds that eventFilter() passes in.
    if (lastInput_ == event && lastInputType_ == event->type() && lastInputTime_ == input->timestamp() &&
        lastInputKey_ == key && lastInputPosition_ == where) {
        return false;
    }
    lastInput_ = event;
    lastInputType_ = event->type();
    lastInputTime_ = input->timestamp();
    lastInputKey_ = key;
    lastInputPosition_ = where;
    return true;
}

// Only listens: the result is false on every path, so the events still reach their receivers.
bool QtMainView::eventFilter(QObject* watched, QEvent* event)
{
    // The window filters the whole application's events: a posted one, handed over by the thread that made it,
    // is read here before its receiver takes it over.
    vyn::takeOver(event);
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        auto* key = static_cast<QKeyEvent*>(event);
        // A held key sends repeated events; these are dropped, so listeners get one down and one
        // up.
        if (!key->isAutoRepeat() && firstDelivery(event)) {
            fireEvent(event->type() == QEvent::KeyPress ? onKeyDown : onKeyUp, this, keyCode(key->key()));
        }
        break;
    }
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (firstDelivery(event)) {
            if (mouse->button() == Qt::LeftButton) {
                pressed_ = true;
                auto* widget = qobject_cast<QWidget*>(watched);
                // A press in a dialog, a floating dock or the full-screen window belongs to
                // another window and must not start resizing this one.
                if (widget != nullptr && widget->window() == this) {
                    startBorderResize(mouse->globalPosition().toPoint());
                }
            }
        }
        break;
    }
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (firstDelivery(event)) {
            if (mouse->button() == Qt::LeftButton) {
                // Ends a resize wherever the pointer is when the left button goes up.
                pressed_ = false;
                resizing_ = false;
            }
        }
        break;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (firstDelivery(event)) {
            const QPoint global = mouse->globalPosition().toPoint();
            if (resizing_ && mouse->buttons().testFlag(Qt::LeftButton)) {
                // Starts from the geometry at the press, not from the last move, so limits reached
                // on the way leave no trace in the result.
                QRect g = resizeStartGeometry_;
                // The codes come from hitTestBorder(): 1, 2, 4 and 8 are left, top, right and
                // bottom; 16, 32, 64 and 128 are top left, top right, bottom left and bottom
                // right. The left edge moves for 1 and for both left corners.
                if (borderEdges_ & (1 | 16 | 64)) {
                    // The opposite edge stays where it is and the minimum size holds: with the
                    // right edge at 1500 and a minimum width of 1024, the left edge goes no
                    // further than 476.
                    g.setLeft(std::min(global.x(), g.right() - minimumWidth()));
                }
                if (borderEdges_ & (4 | 32 | 128)) {
                    g.setRight(std::max(global.x(), g.left() + minimumWidth()));
                }
                if (borderEdges_ & (2 | 16 | 32)) {
                    g.setTop(std::min(global.y(), g.bottom() - minimumHeight()));
                }
                if (borderEdges_ & (8 | 64 | 128)) {
                    g.setBottom(std::max(global.y(), g.top() + minimumHeight()));
                }
                setGeometry(g);
            } else if (auto* widget = qobject_cast<QWidget*>(watched); widget != nullptr && widget->window() == this) {
                // Moves over dialogs and menus that lie over the window's edge are not the window's border.
                updateResizeCursor(global);
            }
        }
        break;
    }
    case QEvent::Leave:
        // With the button down the pointer may leave the window during a drag, and the shape
        // should last until that ends.
        if (!pressed_ && !resizing_) {
            setCursorShape(0);
        }
        break;
    default:
        break;
    }
    return false;
}

// Names the strip of m pixels along the frame's inner edge in which a point lies, 0 for none. In a
// frame at 0,0 of 1000 x 800 with m = 6, the point 3,400 gives 1 (left), 3,2 gives 16 (top left)
// and 500,400 gives 0.
int QtMainView::hitTestBorder(QPoint p, const QRect& frame, int m)
{
    const bool left = p.x() >= frame.left() && p.x() < frame.left() + m;
    const bool right = p.x() <= frame.right() && p.x() > frame.right() - m;
    const bool top = p.y() >= frame.top() && p.y() < frame.top() + m;
    const bool bottom = p.y() <= frame.bottom() && p.y() > frame.bottom() - m;
    const bool insideX = p.x() >= frame.left() && p.x() <= frame.right();
    const bool insideY = p.y() >= frame.top() && p.y() <= frame.bottom();
    // The strip tests look at one axis each, so a point far above the window could still match the
    // left strip; this rules it out.
    if (!insideX || !insideY) {
        return 0;
    }
    // Corners come before edges, because a point in a corner lies in two strips and would
    // otherwise be taken for a plain edge.
    if (top && left) {
        return 16;
    }
    if (top && right) {
        return 32;
    }
    if (bottom && left) {
        return 64;
    }
    if (bottom && right) {
        return 128;
    }
    if (left) {
        return 1;
    }
    if (right) {
        return 4;
    }
    if (bottom) {
        return 8;
    }
    if (top) {
        return 2;
    }
    return 0;
}

void QtMainView::updateResizeCursor(QPoint global)
{
    // A window that fills the screen has no border to drag, so a sizing cursor left from before is
    // taken back.
    if (isFullScreen() || isMaximized()) {
        if (resizeCursorShown_) {
            setCursorShape(0);
        }
        return;
    }
    // The edges were settled at the press and must not be worked out again during the drag.
    if (resizing_) {
        return;
    }
    borderEdges_ = hitTestBorder(global, frameGeometry(), resizeMargin_);
    int kind = 0;
    // Turns the edge into a kind for setCursorShape(): top and bottom share 2, left and right 3,
    // and opposite corners share a diagonal, so 16 and 128 give 4 while 32 and 64 give 5.
    if (borderEdges_ & (2 | 8)) {
        kind = 2;
    } else if (borderEdges_ & (1 | 4)) {
        kind = 3;
    } else if (borderEdges_ & (16 | 128)) {
        kind = 4;
    } else if (borderEdges_ & (32 | 64)) {
        kind = 5;
    }
    if (kind != 0) {
        resizeCursorShown_ = true;
        setCursorShape(kind);
    } else if (resizeCursorShown_) {
        setCursorShape(0);
        resizeCursorShown_ = false;
    }
}

void QtMainView::startBorderResize(QPoint global)
{
    if (isFullScreen() || isMaximized()) {
        return;
    }
    // Worked out again from the press itself, which need not follow a move over the border.
    borderEdges_ = hitTestBorder(global, frameGeometry(), resizeMargin_);
    if (borderEdges_ == 0) {
        return;
    }
    // A corner sets two edges: 16 becomes the left and the top edge.
    Qt::Edges edges;
    if (borderEdges_ & (1 | 16 | 64)) {
        edges |= Qt::LeftEdge;
    }
    if (borderEdges_ & (4 | 32 | 128)) {
        edges |= Qt::RightEdge;
    }
    if (borderEdges_ & (2 | 16 | 32)) {
        edges |= Qt::TopEdge;
    }
    if (borderEdges_ & (8 | 64 | 128)) {
        edges |= Qt::BottomEdge;
    }
    // The window manager resizes where it can; without one the pointer moves resize the window here.
    QWindow* handle = windowHandle();
    if (handle != nullptr && handle->startSystemResize(edges)) {
        return;
    }
    // From here on, eventFilter() resizes with each move until the button is released, based on
    // the geometry stored now.
    resizing_ = true;
    resizeStartGeometry_ = geometry();
}

// Only the place of a right press is kept; liveViewReleased() measures from it.
void QtMainView::liveViewPressed(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton) {
        const QPointF g = event->globalPosition();
        pressPosition_ = QPoint(static_cast<int>(std::lround(g.x())), static_cast<int>(std::lround(g.y())));
    }
}

void QtMainView::liveViewReleased(QMouseEvent* event)
{
    if (event->button() != Qt::RightButton) {
        return;
    }
    const QPointF g = event->globalPosition();
    const QPoint p(static_cast<int>(std::lround(g.x())), static_cast<int>(std::lround(g.y())));
    // Horizontal and vertical way are added up: a shift of 1,1 makes 2 and still counts as a
    // click, while 2,1 makes 3 and is taken as a drag, which opens no menu.
    if (std::abs(p.x() - pressPosition_.x()) + std::abs(p.y() - pressPosition_.y()) <= 2) {
        fireEvent(onContextMenu, this, p.x(), p.y());
    }
}

// An Alt release missed while the window had no focus must not leave view dragging armed.
void QtMainView::focusOutEvent(QFocusEvent*)
{
    panel_->clearAltState();
}

void QtMainView::paintEvent(QPaintEvent* event)
{
    // QMainWindow makes the tab bars of tabbed docks when it needs them, so there is no one moment
    // to set them up; they are looked for before each paint instead.
    for (QTabBar* bar : findChildren<QTabBar*>(QString())) {
        bar->setDrawBase(false);
    }
    QMainWindow::paintEvent(event);
}

void QtMainView::moveEvent(QMoveEvent* event)
{
    QMainWindow::moveEvent(event);
    checkScreenChange();
    // Positions of the maximized window are not reported, so a listener that stores them keeps the
    // last normal one.
    if (!isMaximized()) {
        fireEvent(onMove, this, orvix::Vec2<int>{event->pos().x(), event->pos().y()});
    }
}

void QtMainView::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    // The places of the title bar's controls depend on the width, so they are handed over anew
    // after each resize.
    if (QtView::QTitleBar* bar = titleBar()) {
        application::set_frameless_hit_areas(this, bar->interactiveRects());
    }
    checkScreenChange();
    if (!isMaximized()) {
        fireEvent(onResize, this, orvix::Vec2<int>{event->size().width(), event->size().height()});
    }
}

// The frame of a frameless window is drawn by the window itself on X11 and Wayland: nothing to recompute when
// the window changes screens, only the screen to remember.
void QtMainView::checkScreenChange()
{
    QScreen* now = screen();
    if (currentScreen_ != now) {
        currentScreen_ = now;
    }
}

void QtMainView::closeEvent(QCloseEvent* event)
{
    closePropertyView();
    // A copy, because closing a dock leads to forgetDock(), which erases from docks_ while this
    // loop would still be walking it.
    const std::vector<QDockWidget*> open = docks_;
    for (QDockWidget* dock : open) {
        dock->close();
    }
    docks_.clear();
    // A listener that fails must not stop the window from closing, so the exception is logged and
    // goes no further.
    try {
        fireEvent(onClose, this);
    } catch (const std::exception& e) {
        spdlog::error("QtMainView::closeEvent() failed: {}", e.what());
    }
    event->accept();
    // A close asked while a box or dialog is open (at start-up, by a signal) comes from that dialog's event loop.
    // The dialog still counts as a window, so the program would not end with this one: the dialogs go, and the
    // program ends with them.
    bool dialogsOpen = false;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QDialog*>(w); dialog != nullptr && dialog->isVisible()) {
            // Ends the dialog as if it had been cancelled, so the code waiting for it goes the way
            // of a refusal.
            dialog->reject();
            dialogsOpen = true;
        }
    }
    if (dialogsOpen) {
        QCoreApplication::exit(0); // every running event loop returns, the dialogs' and the program's
    }
}

void QtMainView::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Spontaneous shows come from the window system, for example on restoring a minimized window.
    // Together with the flag this lets onLoad go out once, however often the window is shown.
    if (!event->spontaneous() && !firstShowDone_) {
        firstShowDone_ = true;
        QTimer::singleShot(0, this, [this] {
            // The cameras open on the load event and fit their first images into the live view, so the window's
            // layout must stand by then. Widgets shown with the window are polished a pass later, and their sizes
            // reach the layout a pass after that: until then the ribbon is a few pixels high and the view too tall.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::PolishRequest);
            // Follows the polish requests, since polishing can change size hints and queue layout
            // requests that this call then handles.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            fireEvent(onLoad, this);
        });
    }
}

void QtMainView::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::WindowStateChange) {
        windowState_ = static_cast<int>(windowState());
        // wasMaximized_ still holds the state before this event, so it must be read before it is
        // updated below. The repair of the layout waits for the next pass, when the change of
        // state is over.
        if (wasMaximized_ && isMinimized()) {
            QTimer::singleShot(0, this, [this] { fixLayout(); });
        }
        wasMaximized_ = isMaximized();
    } else if (event->type() == QEvent::ActivationChange && !isActiveWindow()) {
        // The focus often lies in a child, and then the window gets no focusOutEvent() of its own;
        // losing the activation covers that case.
        panel_->clearAltState();
    }
    QMainWindow::changeEvent(event);
}

void QtMainView::fixLayout()
{
    // In full-screen mode the central widget has been taken out, and then there is no layout to
    // repair here.
    if (QWidget* c = centralWidget()) {
        if (QLayout* l = c->layout()) {
            // Drops the sizes the layout has cached; without this, activate() could find nothing
            // to do.
            l->invalidate();
            l->activate();
        }
        c->adjustSize();
    }
    for (QSplitter* s : findChildren<QSplitter*>()) {
        // Keeps the user from dragging a pane down to nothing.
        s->setChildrenCollapsible(false);
    }
    updateGeometry();
}

} // namespace app
