/*
 * Tests the application's main window from outside, as a controller and a user would use it:
 * setters and clicks go in, and handlers appended to the window's public event lists record what
 * comes out. Most tests share a fixture that owns a new window for each test and finds its buttons
 * and labels by object name. Tests that depend on layout, focus or exposure show the window first
 * and wait for it, while the others work on a window that was never shown. A second fixture, built
 * on the first, measures the status bar's labels, and a few tests cover the texts, the border and
 * the title bar without the fixture's window.
 */
#include "qtview/QtMainView.h"
#include "support/ActiveWindow.h"

#include "helper/Localization.h"
#include "helper/ParameterContainer.h"
#include "liveview_qt/QLiveViewPanel.h"
#include "qtview/QTitleBar.h"
#include "qtview/QtMenuButton.h"
#include "qtview/Ribbon.h"
#include "view_interfaces/ILiveView.h"
#include "view_interfaces/IMenuButton.h"
#include "view_interfaces/IMenuListButton.h"
#include "view_interfaces/IPropertyView.h"
#include "vyn/DeviceInfo.h"

#include "WidgetTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using app::IViewBase;

// A new fixture object is made for each test, so buttons added to the ribbon or a changed state
// never leak into the next test.
struct MainWindow : ::testing::Test {
    app::QtMainView window{40, 40, 1024, 768};

    // Gives the first match and null if there is none. Where several buttons share a name, as with
    // "Settings", a test has to use findChildren to reach them all.
    QToolButton* button(const char* name) { return window.findChild<QToolButton*>(name); }
    QLabel* label(const char* name) { return window.findChild<QLabel*>(name); }
};

TEST_F(MainWindow, StandsWithTitleBarRibbonTabsAndButtons)
{
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(window.minimumSize(), QSize(1024, 768));
    // The request is below the minimum size, so the window stays at 1024 x 768.
    window.resize(800, 600);
    EXPECT_EQ(window.size(), QSize(1024, 768));
    QtGui::Ribbon* ribbon = window.ribbon();
    ASSERT_EQ(ribbon->count(), 3);
    EXPECT_EQ(ribbon->tabText(0), "Device");
    EXPECT_EQ(ribbon->tabText(1), "Capture");
    EXPECT_EQ(ribbon->tabText(2), "View");
    // Flipping is a state and its buttons stay down; rotating and zooming are single actions, so
    // theirs do not.
    EXPECT_TRUE(button("Flip Horizontal")->isCheckable());
    EXPECT_TRUE(button("Flip Vertical")->isCheckable());
    EXPECT_FALSE(button("Rotate Left")->isCheckable());
    EXPECT_FALSE(button("Zoom In")->isCheckable());
    auto* zoom = window.findChild<app::QtMenuListButton*>("Zoom");
    ASSERT_NE(zoom, nullptr);
    EXPECT_EQ(zoom->entries(), (std::vector<std::wstring>{L"Fit", L"Fill", L"4:1", L"2:1", L"1:1", L"1:2", L"1:4"}));
    // In this mode the button's face and its arrow act separately: a click on the face is an
    // action of its own and only the arrow opens the list. The zoom test below relies on that.
    EXPECT_EQ(zoom->popupMode(), QToolButton::MenuButtonPopup);
    window.setTitle(L"Vantrel 4.2");
    EXPECT_EQ(window.titleBar()->titleLabel()->text(), "Vantrel 4.2");
    qtviewtest::screenshot(&window, "main_window");
    ribbon->setCurrentIndex(2);
    qtviewtest::screenshot(&window, "main_window_view_tab");
}

// The cameras open on the load event and fit their images into the live view: by then the ribbon must have its
// height, or a start-up fit is made for a view taller than the one the image ends up in.
TEST_F(MainWindow, TheLoadEventComesWhenTheWindowIsLaidOut)
{
    // -1 marks that the event has not come yet. The height is taken inside the handler, as the
    // later comparison has to know the layout at that very moment.
    int centralAtLoad = -1;
    window.onLoad.push_back([&](IViewBase*) { centralAtLoad = window.centralWidget()->height(); });
    window.show();
    // Waits for the ribbon as well as for the event, so that the height compared below is the
    // final one and not another early state.
    ASSERT_TRUE(qtviewtest::waitFor([&] { return centralAtLoad >= 0 && window.ribbon()->height() > 80; }))
        << "no load event, or no ribbon";
    EXPECT_EQ(centralAtLoad, window.centralWidget()->height());
}

TEST_F(MainWindow, RibbonCaptionsStayWholeWhenTheButtonsOutgrowTheWindow)
{
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The device tab as it is with a camera open: more buttons than 1024 pixels hold.
    const std::wstring tab = L"Device";
    for (const wchar_t* item : {L"Select Device", L"Stop", L"Pixel Format", L"Resolution", L"Frame Rate",
                                L"Binning/Skipping", L"Polarization Mode", L"Auto Focus"}) {
        window.addRibbonListButton(tab, L"Device settings", item);
    }
    window.addRibbonListButton(tab, L"Miscellaneous", L"Dialogs");
    // The plug-ins' buttons come last, in their own group, with icons as in the program.
    for (const wchar_t* item : {L"ROI", L"Undo ROI"})
        window.addRibbonButton(tab, L"Region", item)->setIcon(L"Settings.png");
    window.ribbon()->setCurrentIndex(0);
    auto* stop = window.findChild<QToolButton*>("Stop");
    ASSERT_NE(stop, nullptr);
    // A new caption changes the width the button asks for after the strip was laid out once, so
    // the layout has to follow a changed text and not only an added button.
    stop->setText("Start"); // the pause button's caption changes with the stream
    // Measuring needs a finished layout. The first call handles what is queued, the second
    // delivers layout requests that were posted meanwhile.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    std::vector<std::string> cut;
    for (auto* b : window.ribbon()->widget(0)->findChildren<QToolButton*>()) {
        // A caption is cut when its button is narrower than its size hint. Hidden buttons are left
        // out, as they may have any width.
        if (b->isVisibleTo(window.ribbon()) && b->width() < b->sizeHint().width()) {
            cut.push_back(b->text().toStdString());
        }
    }
    EXPECT_TRUE(cut.empty()) << "cut captions: " << cut.size() << " first: " << (cut.empty() ? "" : cut.front());
    auto* scroll = window.ribbon()->widget(0)->findChild<QScrollArea*>("ribbonTabScrollArea");
    ASSERT_NE(scroll, nullptr);
    // The buttons keep their full width and no longer fit, so the strip must offer a way to reach
    // the rest.
    ASSERT_TRUE(qtviewtest::waitFor([&] { return scroll->horizontalScrollBar()->isVisible(); }))
        << "the strip scrolls instead";
    // The bar sits below the buttons, not over their captions: the strip grows by the bar's height a few layout
    // passes later, once the request has climbed to the main window.
    const QWidget* content = scroll->widget();
    EXPECT_TRUE(qtviewtest::waitFor([&] { return scroll->viewport()->height() >= content->sizeHint().height(); }))
        << "the bar covers the captions: " << scroll->viewport()->height() << " of " << content->sizeHint().height()
        << " pixels shown";
    qtviewtest::screenshot(&window, "main_window_full_ribbon");
}

// Any text the window or its docks look up by key needs an entry here, or a missing translation
// goes unnoticed until the text is shown.
TEST(MainWindowTexts, EveryKeyTheWindowAndItsDocksShowIsInTheEnglishLanguageFile)
{
    for (const char* key : {"Menu/Tab/Device",
                            "Menu/Tab/Capture",
                            "Menu/Tab/View",
                            "Menu/Group/DeviceGeneral",
                            "Menu/Group/CaptureGeneral",
                            "Menu/Group/ViewZoom",
                            "Menu/Group/ViewSettings",
                            "Menu/Group/ViewDialogs",
                            "Menu/Group/DeviceProperties",
                            "Menu/Items/OpenDevice",
                            "Menu/Items/CloseDevice",
                            "Menu/Items/Settings",
                            "Menu/Items/SaveImage",
                            "Menu/Items/Zoom",
                            "Menu/Items/RotateLeft",
                            "Menu/Items/RotateRight",
                            "Menu/Items/FlipHorizontal",
                            "Menu/Items/FlipVertical",
                            "Menu/Items/ZoomIn",
                            "Menu/Items/ZoomOut",
                            "Menu/Items/Filter",
                            "Tooltip/Language",
                            "Tooltip/Fullscreen",
                            "Tooltip/snap",
                            "Tooltip/settings",
                            "Tooltip/help",
                            "Tooltip/about",
                            "Tooltip/device-dialog",
                            "Tooltip/save-config",
                            "Tooltip/load-config",
                            "Tooltip/close-device",
                            "Tooltip/zoom",
                            "Tooltip/rotate-left",
                            "Tooltip/rotate-right",
                            "Tooltip/hflip",
                            "Tooltip/vflip",
                            "Tooltip/zoom_in",
                            "Tooltip/zoom_out",
                            "Tooltip/filter",
                            "Messages/Update",
                            "Messages/Reset",
                            "Messages/Browse",
                            "Context menu"}) {
        // A missing key throws. The expectation does not stop the loop, so a single run names all
        // the missing keys.
        EXPECT_NO_THROW(Localization::getStringOrThrow(key)) << key;
    }
}

TEST_F(MainWindow, ZoomListAndTitleBarButtonsReachTheirEvents)
{
    std::vector<float> factors;
    std::string events;
    window.onZoomFactor.push_back([&](IViewBase* s, float f) {
        // The window passes itself as the sender.
        EXPECT_EQ(s, static_cast<app::IMainView*>(&window));
        factors.push_back(f);
    });
    window.onZoomFit.push_back([&](IViewBase*) { events += "fit "; });
    window.onZoomFitAll.push_back([&](IViewBase*) { events += "fitall "; });
    window.onSnap.push_back([&](IViewBase*) { events += "snap "; });
    window.onHelp.push_back([&](IViewBase*) { events += "help "; });
    // The event carries a text that must be empty when it comes from these buttons; a "?" in the
    // log would show that it was not.
    window.onShowSettings.push_back(
        [&](IViewBase*, const std::wstring& t) { events += t.empty() ? "settings " : "?"; });
    window.onFullScreenChanged.push_back([&](IViewBase*, bool on) { events += on ? "full " : "normal "; });

    auto* zoom = window.findChild<app::QtMenuListButton*>("Zoom");
    // The menu's actions follow the order of the entries, so index 5 is "1:2", which is reported
    // as the factor 0.5. The click on the button's face then gives the factor 1.0.
    zoom->menu()->actions()[5]->trigger(); // "1:2"
    zoom->click();
    zoom->menu()->actions()[0]->trigger(); // "Fit"
    // "Fit-Fullscreen" is not in the list but is understood and fires onZoomFitAll. The lower-case
    // "fit" matches nothing, as names are compared with their case, so the log holds a single
    // "fit".
    window.onZoomSelected(L"Fit-Fullscreen");
    window.onZoomSelected(L"fit");
    EXPECT_EQ(factors, (std::vector<float>{0.5f, 1.0f}));
    // The entries act as commands: none stays checked after it was chosen.
    for (QAction* a : zoom->menu()->actions()) {
        EXPECT_FALSE(a->isChecked()) << a->text().toStdString();
    }

    // "Settings" is listed twice, and each pass clicks the first and the last button of that name,
    // which makes 2 x 2 = 4 reports. "Save Image" fires the same event as "Snap", which explains
    // the second "snap".
    for (const char* name : {"Snap", "Help", "Settings", "Settings", "Save Image", "Fullscreen"}) {
        // The title bar and the ribbon both have a "Settings" button; both fire the same event.
        const auto all = window.findChildren<QToolButton*>(name);
        ASSERT_FALSE(all.isEmpty()) << name;
        all.first()->click();
        if (std::string(name) == "Settings") {
            all.last()->click();
        }
    }
    EXPECT_EQ(events, "fit fitall snap help settings settings settings settings snap full ");
    // Leaves full screen again before the fixture is destroyed. This comes after the comparison,
    // so its "normal" is not part of the expected log.
    window.toggleFullScreen();
}

// A button is identified by tab, group and item together. Asking again for the same three returns
// the existing button, and removing the last button of a group or tab removes that too.
TEST_F(MainWindow, RibbonButtonsAreUniquePerKeyAndGoAgainWithEmptiedGroupsAndTabs)
{
    app::IMenuButton* a = window.addRibbonButton(L"Tools", L"Group", L"Item");
    EXPECT_EQ(window.addRibbonButton(L"Tools", L"Group", L"Item"), a);
    // Keys respect case, so "tools" gets a button of its own. Tabs are found without regard to
    // case, so both buttons share one tab and the count is 3 + 1 = 4.
    app::IMenuButton* b = window.addRibbonButton(L"tools", L"Group", L"Item");
    EXPECT_NE(a, b);
    EXPECT_EQ(window.ribbon()->count(), 4);
    // Parts are joined without escaping: these two requests share a key.
    app::IMenuButton* c = window.addRibbonButton(L"T_W", L"G", L"X");
    // Both requests join to "T_W_G_X", so the existing button comes back and no tab "T" is made.
    EXPECT_EQ(window.addRibbonButton(L"T", L"W_G", L"X"), c);
    // A key that holds a plain button gives no list button.
    EXPECT_EQ(window.addRibbonListButton(L"Tools", L"Group", L"Item"), nullptr);
    // The UTF-8 variant uses the same keys as the wide-string one, as the next line shows.
    app::IMenuListButton* list = window.addRibbonListButtonUtf8("Tools", "Lists", "Entries");
    EXPECT_EQ(window.addRibbonListButton(L"Tools", L"Lists", L"Entries"), list);

    // Each button has to be removed with the spelling it was added with, although both stand in
    // the same tab.
    window.removeRibbonButton(L"Tools", L"Group", L"Item");
    window.removeRibbonButton(L"tools", L"Group", L"Item");
    EXPECT_EQ(window.ribbon()->count(), 5); // Lists still holds its button; "T_W" is a tab of its own
    window.removeRibbonButton(L"Tools", L"Lists", L"Entries");
    window.removeRibbonButton(L"T_W", L"G", L"X");
    EXPECT_EQ(window.ribbon()->count(), 3);
    window.removeRibbonButton(L"Tools", L"Group", L"Item"); // gone already: nothing
    // After removal the key is free again, and the tab is made anew for the button.
    EXPECT_NE(window.addRibbonButton(L"Tools", L"Group", L"Item"), nullptr);

    const int before = window.titleBar()->findChildren<QToolButton*>("Plug").size();
    // Title bar items have no key: two calls with the same name give two buttons, so a caller that
    // adds an item twice gets it twice.
    EXPECT_NE(window.addMenuItem(L"Plug", L"none.png"), window.addMenuItem(L"Plug", L"none.png"));
    EXPECT_EQ(window.titleBar()->findChildren<QToolButton*>("Plug").size(), before + 2);
}

// Full screen does not enlarge this window. The live view area is handed to a separate window and
// comes back on leaving.
TEST_F(MainWindow, FullScreenMovesTheLiveViewAreaOutAndBack)
{
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(testsupport::activate(&window));
    QWidget* area = window.centralWidget();
    std::vector<bool> changes;
    window.onFullScreenChanged.push_back([&](IViewBase*, bool on) { changes.push_back(on); });
    QTest::keyClick(&window, Qt::Key_F11);
    ASSERT_TRUE(window.isFullScreen());
    QWidget* full = window.fullScreenWindow();
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(area->parentWidget(), full);
    // While full screen lasts the main window has no central widget, so code that uses
    // centralWidget() must be ready for null.
    EXPECT_EQ(window.centralWidget(), nullptr);

    std::string keys;
    window.onZoomFitAll.push_back([&](IViewBase*) { keys += "F1 "; });
    window.onZoomFillAll.push_back([&](IViewBase*) { keys += "F2 "; });
    // std::to_string writes 1.0 as "1.000000"; the first three characters are enough to tell the
    // factor.
    window.onZoomFactor.push_back([&](IViewBase*, float f) { keys += "F3=" + std::to_string(f).substr(0, 3) + " "; });
    ASSERT_TRUE(testsupport::activate(full));
    QTest::keyClick(full, Qt::Key_F1);
    QTest::keyClick(full, Qt::Key_F2);
    QTest::keyClick(full, Qt::Key_F3);
    EXPECT_EQ(keys, "F1 F2 F3=1.0 ");

    QTest::keyClick(full, Qt::Key_Escape);
    EXPECT_FALSE(window.isFullScreen());
    EXPECT_EQ(window.fullScreenWindow(), nullptr);
    // The very same widget comes back, so pointers to the live view area stay valid across full
    // screen. Entering and leaving are each reported once.
    EXPECT_EQ(window.centralWidget(), area);
    EXPECT_EQ(changes, (std::vector<bool>{true, false}));
    // Keys F1 to F3 mean nothing outside full screen.
    QTest::keyClick(&window, Qt::Key_F1);
    EXPECT_EQ(keys, "F1 F2 F3=1.0 ");
}

TEST_F(MainWindow, AKeySeenByEveryFilterIsReportedOnceAndRepeatsNotAtAll)
{
    // The window now also sees events as a filter of the whole application, so one key press can
    // reach it by more than one path. It still has to report it once.
    qApp->installEventFilter(&window);
    std::vector<int> down;
    std::vector<int> up;
    window.onKeyDown.push_back([&](IViewBase*, orvix::Keys k) { down.push_back(k); });
    window.onKeyUp.push_back([&](IViewBase*, orvix::Keys k) { up.push_back(k); });
    QWidget* panel = window.liveViewPanel();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
    // The last argument marks an automatic repeat, as sent while a key is held down. It must not
    // be reported as another press.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QString(), true);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier);
    QKeyEvent unknown(QEvent::KeyPress, Qt::Key_Launch0, Qt::NoModifier);
    for (QKeyEvent* e : {&press, &repeat, &release, &unknown}) {
        QApplication::sendEvent(panel, e);
    }
    qApp->removeEventFilter(&window);
    // A is reported as 30 on press and release, and Launch0 as 240. The repeat added nothing
    // between them.
    EXPECT_EQ(down, (std::vector<int>{30, 240}));
    EXPECT_EQ(up, std::vector<int>{30});
}

TEST_F(MainWindow, StatusBarShowsTheInfoAndOneLabelPerStatisticsItem)
{
    app::StatusInfo info;
    info.text1 = L"Camera (123)";
    info.text2 = L"RGB8 (640x480)";
    // The label shows rate2 before rate1, each with two decimals, so 1234.5678 and 29.97 become
    // "1234.57/29.97 FPS".
    info.rate1 = 29.97f;
    info.rate2 = 1234.5678f;
    info.x = -3;
    info.y = 7;
    info.value0 = 255;
    info.value1 = 128;
    info.value2 = 0;
    window.setStatusInfo(info);
    EXPECT_EQ(label("statusLabel1")->text(), "Camera (123)");
    EXPECT_EQ(label("statusLabel2")->text(), "RGB8 (640x480)");
    EXPECT_EQ(label("statusLabel3")->text(), "1234.57/29.97 FPS");
    EXPECT_EQ(label("pointerPositionLabel")->text(), " X,Y = (-3,7)");
    EXPECT_EQ(label("pixelValueLabel")->text(), " RGB = (255,128,0)");
    // An empty text1 blanks all five labels, even though the rates, the position and the pixel
    // values are still set. It acts as the sign that there is nothing to show.
    info.text1.clear();
    window.setStatusInfo(info);
    for (const char* name :
         {"statusLabel1", "statusLabel2", "statusLabel3", "pointerPositionLabel", "pixelValueLabel"}) {
        EXPECT_TRUE(label(name)->text().isEmpty()) << name;
    }

    helper::ParameterContainer items;
    items.addInt(L"Frames", 0, 1000, 12);
    items.addList(L"Mode", {L"a", L"b"}, L"a");
    items.addBool(L"Trigger", true);
    items.addString(L"Empty", L"");
    items.addFloat(L"Rate", 0, 10, 0.5);
    window.setStatusItems(items);
    // Collects the labels without an object name, which are those made for the items; the fixed
    // labels have names and are left out.
    auto texts = [this] {
        QStringList t;
        for (QLabel* l : window.statusBar()->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (l->objectName().isEmpty()) {
                t << l->text();
            }
        }
        return t;
    };
    // Five items give five labels. The list "Mode" is passed over and takes no label, the empty
    // string leaves its label blank, and so "Rate" lands in the fourth and the fifth stays empty.
    // A bool shows as 1 and a float with six decimals.
    EXPECT_EQ(texts(), (QStringList{"Frames: 12", "Trigger: 1", "", "Rate: 0.500000", ""}));
    QLabel* first = nullptr;
    for (QLabel* l : window.statusBar()->findChildren<QLabel*>()) {
        if (l->text() == "Frames: 12") {
            first = l;
        }
    }
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->toolTip(), "Frames");
    items.setInt(L"Frames", 13);
    window.setStatusItems(items);
    // The pointer was found before the update, so seeing the new text through it proves that the
    // label was kept and not replaced.
    EXPECT_EQ(first->text(), "Frames: 13"); // same count: the labels are re-used
}

// The controller sets the status texts in the middle of whatever the window is doing, and a paint of the window
// queued before them is drawn before a layout pass queued by them. So each label must have its text's width as soon
// as the text is set: the checks run with no event processed in between, as such a paint would draw the bar.
struct StatusBarTexts : MainWindow {
    // Only the camera's name differs between calls, so a change in the first label's width comes
    // from the name alone.
    static app::StatusInfo info(const std::wstring& camera)
    {
        app::StatusInfo i;
        i.text1 = camera;
        i.text2 = L"BayerRG8 (640x480)";
        i.rate1 = 60.f;
        i.rate2 = 59.87f;
        i.x = 120;
        i.y = 45;
        i.value0 = i.value1 = i.value2 = 255;
        return i;
    }

    // The controller's items with these values, as many as there are values (an empty value leaves its label empty).
    void setItems(const std::vector<std::wstring>& values)
    {
        helper::ParameterContainer items;
        // There are three names, so a caller may pass three values at most. Passing fewer changes
        // the number of labels in the bar, which the tests use on purpose.
        const std::wstring names[] = {L"Frames Delivered/Dropped", L"Zoom", L"Frames Dropped While Recording"};
        for (std::size_t i = 0; i < values.size(); ++i) {
            items.addString(names[i], values[i]);
        }
        window.setStatusItems(items);
    }

    // The bar's labels that show only part of their text, or none of it; empty when every text is whole.
    std::string cutLabels()
    {
        std::string cut;
        for (QLabel* l : window.statusBar()->findChildren<QLabel*>()) {
            // Compares the pixels the text needs in the label's own font with the space inside the
            // label's margins. An empty text needs 0 and so never counts as cut.
            const int needed = l->fontMetrics().horizontalAdvance(l->text());
            // A hidden label counts only if it holds a text, since then something the user should
            // read is missing.
            if (!l->text().isEmpty() && !l->isVisibleTo(window.statusBar())) {
                cut += "\"" + l->text().toStdString() + "\" hidden; ";
            } else if (l->contentsRect().width() < needed) {
                cut += "\"" + l->text().toStdString() + "\" " + std::to_string(l->contentsRect().width()) + " of " +
                       std::to_string(needed) + " px; ";
            }
        }
        return cut;
    }

    // The bar as a paint at this moment draws it.
    void screenshot(const char* name)
    {
        // The directory macro has to be a string literal, as it is joined to the file name's start
        // at compile time.
        window.statusBar()->grab().save(QStringLiteral(VANTREL_SCREENSHOT_DIR "/qtview_") + QString::fromUtf8(name) +
                                        QStringLiteral(".png"));
    }

    // A failed ASSERT leaves only this helper, and the calling test carries on. Such assertions
    // need a function that returns nothing, hence void.
    void showWindow()
    {
        // Wide enough for every text of the longest case, as a window on a desktop screen is.
        window.resize(1600, 900);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // Laid out with the empty labels of a window without a camera, as at start.
        ASSERT_TRUE(qtviewtest::waitFor([&] { return window.statusBar()->width() > 1500; }));
    }
};

// Covers the other order of events: the texts are there before the labels have had any layout, and
// the first layout must give them their width.
TEST_F(StatusBarTexts, TextsSetBeforeTheWindowIsFirstShownAreWhole)
{
    window.setStatusInfo(info(L"Virtual Color Camera (MR01)"));
    setItems({L"1234/5", L"50%"});
    showWindow();
    EXPECT_EQ(cutLabels(), "");
    screenshot("status_bar_set_before_shown");
}

// The texts a camera's start brings, then longer ones in the same labels, then another count of items.
TEST_F(StatusBarTexts, EachLabelHasItsTextsWidthAsSoonAsTheTextIsSet)
{
    showWindow();
    // No camera yet: empty labels, a few pixels wide.
    setItems({L"", L"", L""});
    window.setStatusInfo(app::StatusInfo{});

    window.setStatusInfo(info(L"Virtual Color Camera (MR01)"));
    // The count stays at three, so the labels that were empty a moment ago now have to grow in
    // place. The last value is empty and its label may stay narrow.
    setItems({L"0/0", L"222%", L""});
    EXPECT_EQ(cutLabels(), "") << "camera opened";
    screenshot("status_bar_streaming");

    window.setStatusInfo(info(L"Virtual Color Camera With A Longer Name (MR01-0042)"));
    setItems({L"123456789/12345", L"1600%", L""});
    EXPECT_EQ(cutLabels(), "") << "longer texts";

    // Going from three items to one and then to two changes the number of labels, so the widths
    // must also be right when labels are removed and added, not just when a text changes.
    setItems({L"123456789/12345"});
    EXPECT_EQ(cutLabels(), "") << "items removed";
    setItems({L"1234/5", L"50%"});
    EXPECT_EQ(cutLabels(), "") << "items added";
    screenshot("status_bar_longer_texts");
    // Each text stands where it stood: the camera's texts and the items from the left, the pointer's at the right.
    const QLabel* position = label("pointerPositionLabel");
    EXPECT_LT(position->geometry().right(), label("pixelValueLabel")->x());
    // The two pointer labels form the right-hand group. All others, the unnamed item labels
    // included, must end before that group starts, so a long text cannot slide under it.
    for (QLabel* l : window.statusBar()->findChildren<QLabel*>()) {
        if (l != position && l->objectName() != "pixelValueLabel") {
            EXPECT_LT(l->geometry().right(), position->x()) << l->text().toStdString();
        }
    }
    EXPECT_LT(label("statusLabel1")->x(), label("statusLabel2")->x());
}

TEST_F(MainWindow, TheStreamCountersShowInTheStatusBarAndOnTheStatisticsPage)
{
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    helper::ParameterContainer items;
    items.addString(L"Frames Delivered/Dropped", L"1234/5");
    items.addString(L"Zoom", L"50%");
    const std::wstring breakdown = L"Frames Delivered: 1234\nFrames Dropped: \n  Device Transmission Error: 2\n"
                                   L"  Driver Transform Underrun: 3\n  Driver Underrun: 0";
    // The description becomes the label's tooltip. Without one, the tooltip is the item's name, as
    // the "Frames" item in the status bar test shows.
    items.getParameters()[0]->setDescription(breakdown);
    window.setStatusItems(items);
    QLabel* counts = nullptr;
    for (QLabel* l : window.statusBar()->findChildren<QLabel*>()) {
        if (l->text() == "Frames Delivered/Dropped: 1234/5") {
            counts = l;
        }
    }
    ASSERT_NE(counts, nullptr);
    EXPECT_EQ(counts->toolTip(), QString::fromStdWString(breakdown));

    app::IPropertyView* page = window.showGenericPropertyView(L"Statistics");
    ASSERT_NE(page, nullptr);
    std::shared_ptr<app::IPropertyViewInfoParamater> delivered;
    for (const auto& [name, value] :
         std::vector<std::pair<std::wstring, std::wstring>>{{L"Frames Delivered", L"1234"},
                                                            {L"Device Transmission Error", L"2"},
                                                            {L"Driver Transform Underrun", L"3"},
                                                            {L"Driver Underrun", L"0"}}) {
        auto row = page->addInfoParameter(L"General", L"General", name, value);
        // Keeps the first row, "Frames Delivered", to change its text once the page is built.
        if (!delivered) {
            delivered = row;
        }
    }
    page->expandAll();
    ASSERT_TRUE(delivered);
    // The text is changed after the row was added, so the page has to pass on later updates and
    // not just the value it was created with.
    delivered->setText(L"2000");
    // The page is known here only by its interface; the cast finds the widget behind it, so that
    // its visibility and its children can be checked.
    auto* dock = dynamic_cast<QWidget*>(page);
    ASSERT_NE(dock, nullptr);
    ASSERT_TRUE(qtviewtest::waitFor([&] { return dock->isVisible(); }));
    QStringList shown;
    // Texts are gathered from line edits and labels alike, so the check does not depend on which
    // of the two a row uses.
    for (auto* edit : dock->findChildren<QLineEdit*>()) {
        shown << edit->text();
    }
    for (auto* label : dock->findChildren<QLabel*>()) {
        shown << label->text();
    }
    EXPECT_TRUE(shown.contains("2000")) << shown.join(",").toStdString();
    // contains() compares whole entries, so this looks for a field still showing exactly the old
    // value.
    EXPECT_FALSE(shown.contains("1234"));
    qtviewtest::screenshot(&window, "statistics_page");
}

// A handler that processes events gives the timer a chance to fire while the handler is still
// running. The window must hold such a tick back, or a slow handler would be entered again on top
// of itself.
TEST_F(MainWindow, TickNeverRunsInsideItself)
{
    int ticks = 0;
    int nested = 0;
    bool inside = false;
    window.onTick.push_back([&](IViewBase*) {
        if (inside) {
            ++nested;
        }
        ++ticks;
        if (ticks == 1) {
            inside = true;
            // Spins only in the first tick. 100 milliseconds of event handling leave room for
            // further ticks to come due, and waiting for three in all shows that ticking goes on
            // afterwards.
            QDeadlineTimer spin(100);
            while (!spin.hasExpired()) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            }
            inside = false;
        }
    });
    ASSERT_TRUE(qtviewtest::waitFor([&] { return ticks >= 3; }));
    EXPECT_EQ(nested, 0);
}

TEST_F(MainWindow, ARightClickOnTheLiveViewAskesForTheContextMenuADragDoesNot)
{
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    std::vector<std::pair<int, int>> menus;
    window.onContextMenu.push_back([&](IViewBase*, int x, int y) { menus.emplace_back(x, y); });
    QWidget* panel = window.liveViewPanel();
    // A release no longer lists its button among the pressed ones, as in a real Qt event, so the
    // last but one argument differs between press and release.
    auto send = [panel](QEvent::Type type, Qt::MouseButton button, QPoint local) {
        QMouseEvent e(type, local, panel->mapToGlobal(local), button,
                      type == QEvent::MouseButtonPress ? button : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(panel, &e);
    };
    // Moving by one pixel in each direction still counts as a click, and the menu is asked for at
    // the release point in global coordinates. Moving by two pixels in x is a drag and reports
    // nothing, and the left button never asks for the menu.
    send(QEvent::MouseButtonPress, Qt::RightButton, {50, 50});
    send(QEvent::MouseButtonRelease, Qt::RightButton, {51, 51});
    send(QEvent::MouseButtonPress, Qt::RightButton, {50, 50});
    send(QEvent::MouseButtonRelease, Qt::RightButton, {52, 51});
    send(QEvent::MouseButtonPress, Qt::LeftButton, {50, 50});
    send(QEvent::MouseButtonRelease, Qt::LeftButton, {50, 50});
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_EQ(QPoint(menus[0].first, menus[0].second), panel->mapToGlobal(QPoint(51, 51)));
}

TEST_F(MainWindow, ControlGroupsCursorGeometryAndLiveViewRemoval)
{
    window.setCaptureControlsEnabled(false);
    EXPECT_FALSE(button("Snap")->isEnabled());
    EXPECT_FALSE(button("Save Image")->isEnabled());
    window.setViewControlsEnabled(false);
    // "Zoom" is a list button but is found as a QToolButton like the others, so it is switched off
    // with the same group.
    for (const char* name :
         {"Rotate Left", "Rotate Right", "Flip Horizontal", "Flip Vertical", "Zoom In", "Zoom Out", "Filter", "Zoom"}) {
        EXPECT_FALSE(button(name)->isEnabled()) << name;
    }
    window.setDeviceControlsEnabled(false);
    // Both "Settings" buttons belong to the device group, the one in the title bar as well as the
    // one in the ribbon.
    for (QToolButton* b : window.findChildren<QToolButton*>("Settings")) {
        EXPECT_FALSE(b->isEnabled());
    }
    EXPECT_FALSE(button("Close Device")->isEnabled());
    // The first argument is the vertical flip and the second the horizontal one; swapping them
    // would compile and check the wrong button. The change may take effect later, so the test
    // waits for it before it looks at the other button.
    window.setFlipButtonsChecked(true, false);
    EXPECT_TRUE(qtviewtest::waitFor([&] { return button("Flip Vertical")->isChecked(); }));
    EXPECT_FALSE(button("Flip Horizontal")->isChecked());

    window.setCursorShape(3);
    EXPECT_EQ(window.cursor().shape(), Qt::SizeHorCursor);
    // 8 brings back the plain arrow, which also shows that an earlier shape does not stick.
    window.setCursorShape(8);
    EXPECT_EQ(window.cursor().shape(), Qt::ArrowCursor);

    // The width of 500 is raised to the minimum of 1024, while the height of 2000 is taken as
    // asked.
    window.setWindowGeometry({10, 20}, {500, 2000});
    EXPECT_EQ(window.size(), QSize(1024, 2000));

    // Starts as something other than null, or a missing report could not be told from the expected
    // null.
    IViewBase* activated = &window;
    window.onLiveViewActivated.push_back([&](IViewBase* v) { activated = v; });
    window.removeLiveView(nullptr);
    EXPECT_EQ(activated, nullptr);
    EXPECT_TRUE(window.openDeviceInfos().empty());
}

TEST_F(MainWindow, LiveViewsArePlacedListedActivatedAndRemoved)
{
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    std::vector<IViewBase*> activated;
    window.onLiveViewActivated.push_back([&](IViewBase* v) { activated.push_back(v); });
    int changes = 0;
    window.onLiveViewsChanged.push_back([&](IViewBase*) { ++changes; });
    std::shared_ptr<app::ILiveView> view = window.createLiveView(L"unused");
    ASSERT_NE(view, nullptr);
    // Creating a view does not place it; only adding it puts it into the list of open devices,
    // where it counts even before it has a device.
    window.addLiveView(view);
    ASSERT_EQ(window.openDeviceInfos().size(), 1u);
    // The panel gives the new view the focus; the window reports it as the current view once, with the view as
    // sender.
    ASSERT_TRUE(qtviewtest::waitFor([&] { return !activated.empty(); }));
    EXPECT_EQ(activated.front(), static_cast<IViewBase*>(view.get()));
    // Giving the focus to the view that is already current must not be reported again, so the
    // count taken here has to stay the same.
    const std::size_t reports = activated.size();
    view->setFocus(true);
    QCoreApplication::processEvents();
    EXPECT_EQ(activated.size(), reports);
    // A device change of a view is a change of the list.
    const int before = changes;
    view->setDeviceInfo(vyn::DeviceInfo());
    EXPECT_GT(changes, before);

    // With the last view gone the window reports null as the current view, so a handler of
    // onLiveViewActivated has to expect null.
    window.removeLiveView(view);
    EXPECT_EQ(activated.back(), nullptr);
    EXPECT_TRUE(window.openDeviceInfos().empty());
}

TEST_F(MainWindow, ClosingFiresOnCloseOnceAndTheLoadEventOnceAfterTheFirstShow)
{
    int loads = 0;
    int closes = 0;
    window.onLoad.push_back([&](IViewBase*) { ++loads; });
    window.onClose.push_back([&](IViewBase*) { ++closes; });
    window.show();
    ASSERT_TRUE(qtviewtest::waitFor([&] { return loads == 1; }));
    // Hiding and showing again must not load a second time. The queued events are processed first,
    // as a second load event could still be waiting among them.
    window.hide();
    window.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(loads, 1);
    EXPECT_TRUE(window.close());
    EXPECT_EQ(closes, 1);
}

// Each edge has a code of its own: left 1, top 2, right 4, bottom 8. Corners are not sums of their
// edges but have separate codes: top left 16, top right 32, bottom left 64, bottom right 128.
TEST(MainWindowBorder, EdgesAndCornersOfTheFramelessWindowAreFoundByPosition)
{
    const QRect frame(100, 100, 400, 300); // right edge 499, bottom edge 399
    // With a border of 5, (497, 200) is 2 pixels from the right edge at 499 and gives 4. (101,
    // 398) is near the left and the bottom edge and gives the corner's 64. A point in the middle
    // and a point outside the frame both give 0.
    const std::pair<QPoint, int> cases[] = {
        {{102, 200}, 1},   {{497, 200}, 4},  {{300, 397}, 8},  {{300, 101}, 2}, {{101, 398}, 64},
        {{498, 398}, 128}, {{498, 101}, 32}, {{101, 101}, 16}, {{300, 200}, 0}, {{50, 50}, 0},
    };
    for (const auto& [point, edge] : cases) {
        EXPECT_EQ(app::QtMainView::hitTestBorder(point, frame, 5), edge) << point.x() << "," << point.y();
    }
}

TEST_F(MainWindow, ThePointerOverTheBorderShowsTheResizeCursor)
{
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Sends a move with no button held, which is how the pointer passes over the border before a
    // resize starts.
    auto moveTo = [this](QPoint global) {
        QMouseEvent e(QEvent::MouseMove, QPointF(window.mapFromGlobal(global)), QPointF(global), Qt::NoButton,
                      Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&window, &e);
    };
    const QRect frame = window.frameGeometry();
    moveTo(QPoint(frame.right() - 1, frame.center().y()));
    EXPECT_EQ(window.cursor().shape(), Qt::SizeHorCursor);
    moveTo(QPoint(frame.right() - 1, frame.bottom() - 1));
    EXPECT_EQ(window.cursor().shape(), Qt::SizeFDiagCursor);
    // Back in the middle the arrow must return, or the resize shape would stay for the whole
    // window.
    moveTo(frame.center());
    EXPECT_EQ(window.cursor().shape(), Qt::ArrowCursor);
}

TEST(TitleBar, PlacesButtonsReportsTheirAreasAndMovesTheWindow)
{
    // EXPECT_THROW checks only the type, so the inner block compares the message first and then
    // throws the exception on to it.
    EXPECT_THROW(
        {
            try {
                app::QtView::QTitleBar bar(nullptr);
            } catch (const std::invalid_argument& e) {
                EXPECT_STREQ(e.what(), "Parent must be a QCustomWindow object (cannot be null).");
                throw;
            }
        },
        std::invalid_argument);

    QWidget window;
    window.resize(800, 100);
    auto* bar = new app::QtView::QTitleBar(&window);
    bar->setGeometry(0, 0, 800, 35);
    // Without added buttons the areas are those of the three window buttons; each added button
    // contributes one more.
    EXPECT_EQ(bar->interactiveRects().size(), 3u);
    // Side 0 puts the button left of the title, side 1 right of it.
    auto add = [bar](const char* name, int side) {
        auto* b = new QToolButton();
        b->setObjectName(name);
        bar->addButton(b, side);
        return b;
    };
    add("L1", 0);
    add("L2", 0);
    add("R1", 1);
    add("R2", 1);
    add("L3", 0);
    add("L4", 0);
    QStringList order;
    auto* layout = bar->layout();
    for (int i = 0; i < layout->count(); ++i) {
        order << (layout->itemAt(i)->widget() == bar->titleLabel() ? QString("title")
                                                                   : layout->itemAt(i)->widget()->objectName());
    }
    // The first two left buttons stand in the order they were added. Later ones are inserted right
    // after them, so L3 takes the third place and L4 then pushes it one further, which gives L1 L2
    // L4 L3. The right buttons keep their order.
    EXPECT_EQ(order.join(' '), "titleBarIcon L1 L2 L4 L3 title R1 R2 minimizeButton maximizeButton closeButton");
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const auto rects = bar->interactiveRects();
    ASSERT_EQ(rects.size(), 9u);
    EXPECT_EQ(rects[0], bar->minimizeButton()->geometry());
    auto* l1 = bar->findChild<QToolButton*>("L1");
    // The window buttons' areas are their plain geometry, but an added button's area is moved 6
    // pixels to the right and is 1 pixel wider. Index 3 is the first added button, after the three
    // window buttons.
    EXPECT_EQ(rects[3], QRect(l1->x() + 6, l1->y(), l1->width() + 1, l1->height()));

    window.setWindowTitle("Title");
    EXPECT_EQ(bar->titleLabel()->text(), "Title");

    // Without a window manager the bar moves the window itself; a press near the edge never drags.
    const QPoint start = window.pos();
    const QPoint inTitle = bar->titleLabel()->geometry().center();
    QTest::mousePress(bar, Qt::LeftButton, Qt::NoModifier, inTitle);
    // The global position is worked out before the window moves. The move is 30 to the right and 5
    // down from the press, and the window must shift by exactly that.
    QMouseEvent move(QEvent::MouseMove, QPointF(inTitle + QPoint(30, 5)),
                     bar->mapToGlobal(QPointF(inTitle + QPoint(30, 5))), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(bar, &move);
    QTest::mouseRelease(bar, Qt::LeftButton, Qt::NoModifier, inTitle + QPoint(30, 5));
    EXPECT_EQ(window.pos(), start + QPoint(30, 5));
    const QPoint moved = window.pos();
    QTest::mousePress(bar, Qt::LeftButton, Qt::NoModifier, QPoint(3, 20));
    // The pointer goes on to a place well inside the bar, but the press at x = 3 decides: a drag
    // that began at the edge does not move the window.
    QMouseEvent edgeMove(QEvent::MouseMove, QPointF(40, 25), bar->mapToGlobal(QPointF(40, 25)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(bar, &edgeMove);
    EXPECT_EQ(window.pos(), moved);
}

} // namespace
