/*
 * Exercises the main window's docks, the progress dialog, the device event panel, the video format
 * dialog and the modal boxes as real Qt widgets. The fixtures supply a fresh window, or a dialog
 * wired to stub providers, and listeners append what they hear to strings and vectors, so that
 * order and number of reports can be compared. Calls that block in an event loop of their own are
 * answered by a zero timer, which has to be armed before the call. Where Qt completes work later,
 * the tests wait for a condition instead of checking at once.
 */
#include "qtview/PropertyGrid.h"
#include "support/ActiveWindow.h"
#include "qtview/QtDeviceEventView.h"
#include "qtview/QtMainView.h"
#include "qtview/QtProgressDialog.h"
#include "qtview/QtPropertyView.h"
#include "qtview/QtVideoformatFramerateDialog.h"
#include "view_interfaces/ILutView.h"
#include "vyn/DeviceInfo.h"

#include "WidgetTestSupport.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDockWidget>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

using app::IViewBase;

// googletest makes a new fixture for each test, so no open dock or listener carries over from one
// to the next.
struct Docks : ::testing::Test {
    app::QtMainView window{40, 40, 1024, 768};
};

TEST_F(Docks, AreMadeOnceReusedWhileOpenAndMadeAnewAfterClosing)
{
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto first = window.showPropertyView();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(window.showPropertyView(), first);
    auto events = window.showDeviceEventView();
    ASSERT_NE(events, nullptr);
    EXPECT_EQ(window.docks().size(), 2u);
    // Crosses from the view interface to the widget side of the same object, since Qt's dock
    // functions take the widget.
    auto* eventDock = dynamic_cast<QDockWidget*>(events.get());
    auto* propertyDock = dynamic_cast<QDockWidget*>(first.get());
    EXPECT_EQ(window.dockWidgetArea(eventDock), Qt::LeftDockWidgetArea);
    EXPECT_TRUE(qtviewtest::waitFor([&] { return window.tabifiedDockWidgets(propertyDock).contains(eventDock); }));
    // The new dock is in front once the event loop ran.
    auto frontTab = [this] {
        // Qt itself makes the tab bar for stacked docks, so it is recognised by its two tabs.
        // Until it exists the empty string keeps the wait below going.
        for (QTabBar* bar : window.findChildren<QTabBar*>()) {
            if (bar->count() == 2) {
                return bar->tabText(bar->currentIndex());
            }
        }
        return QString();
    };
    EXPECT_TRUE(qtviewtest::waitFor([&] { return frontTab() == "Device Events"; })) << frontTab().toStdString();
    qtviewtest::screenshot(&window, "main_window_docks");

    // The user closes the device events dock: the window forgets it, the next request makes a new one.
    eventDock->close();
    EXPECT_EQ(window.docks().size(), 1u);
    auto again = window.showDeviceEventView();
    EXPECT_NE(again, events);
    // The old dock is still read here, right after its close: closing hides it and the window
    // forgets it, but it must not be deleted on the spot.
    EXPECT_FALSE(eventDock->isVisible());

    window.closePropertyView();
    // The second call finds no property dock and must change nothing, which leaves the device
    // events dock alone.
    window.closePropertyView();
    EXPECT_EQ(window.docks().size(), 1u);
    auto fresh = window.showPropertyView();
    EXPECT_NE(fresh, first);
    // Releasing every pointer neither closes nor deletes a dock.
    QPointer<QDockWidget> watch = dynamic_cast<QDockWidget*>(fresh.get());
    fresh.reset();
    // A QPointer turns null when its widget is deleted, so it would show a delete caused by the
    // reset above.
    EXPECT_FALSE(watch.isNull());
    EXPECT_TRUE(qtviewtest::waitFor([&] { return watch->isVisible(); }));

    // Generic pages are not reused, even under the same title: two new ones beside the device
    // events and property docks make four.
    app::IPropertyView* page1 = window.showGenericPropertyView(L"Histogram");
    app::IPropertyView* page2 = window.showGenericPropertyView(L"Histogram");
    EXPECT_NE(page1, page2);
    EXPECT_EQ(window.docks().size(), 4u);

    int closes = 0;
    window.onClose.push_back([&](IViewBase*) { ++closes; });
    window.close();
    // Closing the window reports once, however many docks it takes along.
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(window.docks().empty());
}

// A dock of a later subsystem, as its factory makes it.
class FakeLutDock : public QDockWidget, public app::ILutView {
public:
    explicit FakeLutDock(QWidget* parent) : QDockWidget(QStringLiteral("LUT"), parent) {}

protected:
    void closeEvent(QCloseEvent* event) override
    {
        // Fired before the base class handles the close, so listeners hear of it while the dock is
        // still whole. The cast hands them the object as the view base they expect.
        app::fireEvent(onClosed, static_cast<IViewBase*>(this));
        QDockWidget::closeEvent(event);
    }
};

TEST_F(Docks, DocksOfLaterSubsystemsComeFromTheirFactoriesAndFollowTheSameRules)
{
    // Without a factory a request gives null, and closing such a dock does nothing.
    EXPECT_EQ(window.showLutView(), nullptr);
    EXPECT_EQ(window.showFilterSettingsView(), nullptr);
    window.closeLutView();
    int made = 0;
    window.setLutViewFactory([&made](QWidget* parent) {
        ++made;
        auto* dock = new FakeLutDock(parent);
        // The dock belongs to its Qt parent, which deletes it. The shared pointer therefore gets a
        // deleter that does nothing; with the usual one the dock would be deleted twice.
        return app::MadeDock<app::ILutView>{std::shared_ptr<app::ILutView>(dock, [](app::ILutView*) {}), dock, dock};
    });
    auto lut = window.showLutView();
    ASSERT_NE(lut, nullptr);
    EXPECT_EQ(window.showLutView(), lut);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(window.docks().size(), 1u);
    // Takes the user's way: closeEvent fires onClosed and the window drops its entry, so the next
    // request has to call the factory again.
    dynamic_cast<QDockWidget*>(lut.get())->close();
    EXPECT_TRUE(window.docks().empty());
    auto second = window.showLutView();
    EXPECT_NE(second, lut);
    EXPECT_EQ(made, 2);
    window.closeLutView();
    window.closeLutView();
    EXPECT_TRUE(window.docks().empty());
}

TEST_F(Docks, ThePropertyDockButtonsFireTheWindowsEvents)
{
    std::string events;
    window.onUpdateProperties.push_back([&](IViewBase*) { events += "update "; });
    window.onResetProperties.push_back([&](IViewBase*) { events += "reset "; });
    auto panel = window.showPropertyView();
    auto* dock = dynamic_cast<QDockWidget*>(panel.get());
    EXPECT_EQ(dock->windowTitle(), "Device Properties");
    // The clicks follow the order in which findChildren lists the buttons, and the expected text
    // relies on Update coming before Reset.
    for (QPushButton* b : dock->findChildren<QPushButton*>()) {
        if (b->text() == "Update" || b->text() == "Reset") {
            b->click();
        }
    }
    EXPECT_EQ(events, "update reset ");
    panel->setButtonEnabled(false);
    for (QPushButton* b : dock->findChildren<QPushButton*>()) {
        // Covers the other buttons as well: for Reset both sides are false, for the rest both are
        // true.
        EXPECT_EQ(b->isEnabled(), b->text() != "Reset") << b->text().toStdString();
    }
}

TEST_F(Docks, ProgressDialogIsCentredSweepsAndASecondRequestReplacesTheFirst)
{
    QWidget parent;
    parent.setGeometry(100, 100, 800, 600);
    {
        app::QtProgressDialog dialog(&parent);
        // Centred on the parent: 100 + (800 - 320) / 2 = 340 across and 100 + (600 - 120) / 2 =
        // 340 down.
        EXPECT_EQ(dialog.pos(), QPoint(340, 340));
        EXPECT_EQ(dialog.size(), QSize(320, 120));
        dialog.show();
        ASSERT_TRUE(qtviewtest::waitFor([&] { return dialog.bar()->value() >= 30; }));
        qtviewtest::screenshot(&dialog, "progress_dialog");
        ASSERT_TRUE(qtviewtest::waitFor([&] { return dialog.workerFinished(); }));
        // The bar may go back to 0 only after the worker has ended, so it gets a wait of its own.
        ASSERT_TRUE(qtviewtest::waitFor([&] { return dialog.bar()->value() == 0; }));
    }
    {
        // Destroyed in the middle of its sweep (the GUI thread never ran a step): it must not wait forever.
        app::QtProgressDialog dialog(&parent);
    }

    window.show();
    window.showProgressBar();
    auto dialogs = [this] {
        int visible = 0;
        // Counts visible dialogs only, as one that was replaced or hidden may still exist as a
        // child of the window.
        for (auto* d : qtviewtest::findAll<app::QtProgressDialog>(&window)) {
            visible += d->isVisible() ? 1 : 0;
        }
        return visible;
    };
    EXPECT_EQ(dialogs(), 1);
    window.showProgressBar();
    EXPECT_EQ(dialogs(), 1);
    window.hideProgressBar();
    EXPECT_EQ(dialogs(), 0);
    window.hideProgressBar();
}

TEST(DeviceEventView, ListsEventsWithoutReportingAndReportsTheUsersChoices)
{
    app::QtView::QtDeviceEventView view(nullptr);
    std::vector<std::string> reports;
    view.onEventSelected.push_back([&](IViewBase* s, std::string name) {
        // Checks that the sender is this very view, converted to the base class that listeners
        // receive.
        EXPECT_EQ(s, static_cast<app::IDeviceEventView*>(&view));
        reports.push_back("selected " + name);
    });
    view.onEventChecked.push_back(
        [&](IViewBase*, std::string name, bool on) { reports.push_back(name + (on ? " on" : " off")); });
    view.setEvents({{"ExposureEnd", {}, true}, {"FrameStart", {}, false}, {"Test", {}, true}});
    QListWidget* list = view.eventList();
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->item(0)->checkState(), Qt::Checked);
    EXPECT_EQ(list->item(1)->checkState(), Qt::Unchecked);
    // Changes made by code must stay silent. Otherwise a listener that updates the view would be
    // called again by its own update.
    view.selectEvent("FrameStart");
    view.setEventChecked("Test", false);
    // An unknown name is ignored: the selection stays on row 1, FrameStart.
    view.selectEvent("nothing");
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(list->currentRow(), 1);

    list->item(1)->setCheckState(Qt::Checked); // as the user ticking the box
    // Row 1 is current, so moving to row 2 is a real change and gives one report. Ticking the box
    // before did not count as a selection.
    list->setCurrentRow(2);
    EXPECT_EQ(reports, (std::vector<std::string>{"FrameStart on", "selected Test"}));

    view.setLog({"first", "second"});
    view.appendLog("third");
    view.appendLog("");
    // Each entry ends its own line, the empty one too, hence the two line ends after "third". The
    // wait allows for text that reaches the widget later.
    ASSERT_TRUE(qtviewtest::waitFor([&] { return view.log()->toPlainText() == "first\nsecond\nthird\n\n"; }));
    view.clearLog();
    ASSERT_TRUE(qtviewtest::waitFor([&] { return view.log()->toPlainText().isEmpty(); }));
    view.setEvents({});
    EXPECT_EQ(list->count(), 0);
    view.resize(365, 560);
    view.setEvents({{"ExposureEnd", {}, true}, {"FrameStart", {}, false}});
    view.appendLog("ExposureEnd: 12:00:01");
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    qtviewtest::screenshot(&view, "device_events");
}

struct VideoFormat : ::testing::Test {
    VideoFormat()
    {
        dialog.pixelFormatsProvider = [] { return std::vector<std::string>{"Mono8", "RGB8"}; };
        // Notes each format it is asked for, which proves that a new format fetches its own
        // resolutions. The lists share no entry, so one left over from the other format would be
        // noticed.
        dialog.resolutionsProvider = [this](std::string format) {
            asked.push_back(format);
            return format == "Mono8" ? std::vector<orvix::Vec2<int>>{{640, 480}, {1280, 960}}
                                     : std::vector<orvix::Vec2<int>>{{320, 240}};
        };
        dialog.frameRatesProvider = [] { return std::vector<double>{15.0, 30.0}; };
        dialog.pixelformatChanged.push_back([this](IViewBase*, std::string f) { formats.push_back(f); });
        // The width is enough to tell the resolutions apart: 640, 1280 and 320.
        dialog.resolutionChanged.push_back([this](IViewBase*, orvix::Vec2<int> r) { resolutions.push_back(r.x); });
        dialog.framerateChanged.push_back([this](IViewBase*, float r) { rates.push_back(r); });
        dialog.dialogFinished.push_back([this](IViewBase*, bool ok) { answers.push_back(ok); });
    }
    app::QtView::QtVideoformatFramerateDialog dialog{nullptr};
    std::vector<std::string> asked;
    std::vector<std::string> formats;
    std::vector<int> resolutions;
    std::vector<float> rates;
    std::vector<bool> answers;
};

TEST_F(VideoFormat, FillsItsListsFromTheProvidersAndFollowsTheChoices)
{
    // The fixture has set providers and listeners already, so filling the lists reports the first
    // entry of each as if it had been chosen.
    dialog.setDevice("Camera", "123");
    EXPECT_EQ(dialog.windowTitle(), "Camera(123)");
    EXPECT_EQ(dialog.pixelFormat(), "Mono8");
    EXPECT_EQ(dialog.resolution().x, 640);
    EXPECT_EQ(dialog.resolution().y, 480);
    EXPECT_EQ(dialog.frameRate(), 15.0);
    EXPECT_EQ(formats.front(), "Mono8");
    EXPECT_EQ(resolutions.front(), 640);
    EXPECT_EQ(rates.front(), 15.0f);
    EXPECT_EQ(dialog.resolutionRow()->comboBox()->itemText(0), "640x480");
    // The rate is shown with six decimals, so 15.0 reads 15.000000.
    EXPECT_EQ(dialog.frameRateRow()->comboBox()->itemText(0), "15.000000");

    // One choice sets off a chain: the provider is asked for RGB8, and its only entry, 320 x 240,
    // replaces the 640 x 480 chosen before.
    dialog.pixelFormatRow()->comboBox()->setCurrentIndex(1);
    EXPECT_EQ(asked.back(), "RGB8");
    EXPECT_EQ(dialog.pixelFormat(), "RGB8");
    EXPECT_EQ(dialog.resolution().x, 320);
    dialog.frameRateRow()->comboBox()->setCurrentIndex(1);
    EXPECT_EQ(dialog.frameRate(), 30.0);
    EXPECT_EQ(rates.back(), 30.0f);
    // Choosing alone is no answer; that comes when the dialog is finished.
    EXPECT_TRUE(answers.empty());
}

TEST_F(VideoFormat, GivesItsAnswerOnceWhicheverWayItCloses)
{
    dialog.setDevice("Camera", "123");
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    qtviewtest::screenshot(&dialog, "video_format_dialog");
    // Tab goes from list to list and then to the buttons.
    ASSERT_TRUE(testsupport::activate(&dialog));
    dialog.pixelFormatRow()->comboBox()->setFocus();
    // Goes to whatever has the focus, which Qt reports only for an active window; hence the
    // activation above.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), dialog.resolutionRow()->comboBox());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), dialog.frameRateRow()->comboBox());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), dialog.buttons()->button(QDialogButtonBox::Ok));
    dialog.buttons()->button(QDialogButtonBox::Ok)->click();
    // The dialog has answered already, so this close must not add a second entry.
    dialog.close();
    EXPECT_EQ(answers, std::vector<bool>{true});

    app::QtView::QtVideoformatFramerateDialog escaped(nullptr);
    std::vector<bool> answer;
    escaped.dialogFinished.push_back([&](IViewBase*, bool ok) { answer.push_back(ok); });
    escaped.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&escaped));
    // Escape refuses, and the close after it again adds nothing.
    QTest::keyClick(&escaped, Qt::Key_Escape);
    escaped.close();
    EXPECT_EQ(answer, std::vector<bool>{false});

    app::QtView::QtVideoformatFramerateDialog closed(nullptr);
    std::vector<bool> closedAnswer;
    closed.dialogFinished.push_back([&](IViewBase*, bool ok) { closedAnswer.push_back(ok); });
    closed.show();
    // Closed without a button or a key: this counts as a refusal too.
    closed.close();
    EXPECT_EQ(closedAnswer, std::vector<bool>{false});
}

TEST_F(Docks, MessageInputAndAboutBoxesAnswerAsTheUserChose)
{
    auto answerNext = [](std::function<void(QWidget*)> act) {
        // The tested call blocks, so this timer is armed first and fires inside the box's own
        // event loop, where the box is the active modal widget. act is copied because answerNext
        // has long returned by then.
        QTimer::singleShot(0, [act] {
            QWidget* modal = QApplication::activeModalWidget();
            ASSERT_NE(modal, nullptr);
            act(modal);
        });
    };
    answerNext([](QWidget* w) {
        qtviewtest::screenshot(w, "message_box_yes_no");
        QTest::keyClick(w, Qt::Key_Escape);
    });
    // Escape counts as No.
    EXPECT_FALSE(window.showMessageBoxYesNo(L"Question", L"Replace the file?"));
    answerNext([](QWidget* w) { static_cast<QMessageBox*>(w)->button(QMessageBox::Yes)->click(); });
    EXPECT_TRUE(window.showMessageBoxYesNo(L"Question", L"Replace the file?"));

    bool done = false;
    // Moved into the call below, so the box holds the last owner. The weak pointer then shows that
    // the object was released by the time the call returned.
    auto kept = std::make_shared<int>(1);
    std::weak_ptr<int> watch = kept;
    answerNext([](QWidget* w) {
        qtviewtest::screenshot(w, "message_box");
        QTest::keyClick(w, Qt::Key_Return);
    });
    window.showMessageBox(L"Error", L"Failed to open device.", std::move(kept), [&] { done = true; });
    EXPECT_TRUE(done);
    EXPECT_TRUE(watch.expired());

    std::string text = "before";
    answerNext([](QWidget* w) { QTest::keyClick(w, Qt::Key_Return); });
    EXPECT_TRUE(window.showInputDialog("Name", "User name:", text));
    EXPECT_EQ(text, "before"); // accepted empty: unchanged
    // Typed text replaces the old value completely; Escape further down makes the call give false.
    answerNext([](QWidget* w) {
        QTest::keyClicks(w->findChild<QLineEdit*>(), "camera-1");
        qtviewtest::screenshot(w, "input_dialog");
        QTest::keyClick(w, Qt::Key_Return);
    });
    EXPECT_TRUE(window.showInputDialog("Name", "User name:", text));
    EXPECT_EQ(text, "camera-1");
    answerNext([](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); });
    EXPECT_FALSE(window.showInputDialog("Name", "User name:", text));

    // The checks sit in the timer because the box exists only while the click at the end is
    // blocking.
    answerNext([](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->windowTitle(), "About");
        // One line break means two lines, and the second one holds the version.
        EXPECT_EQ(box->text().count('\n'), 1);
        EXPECT_TRUE(box->text().contains("\nVersion: "));
        qtviewtest::screenshot(w, "about_box");
        QTest::keyClick(w, Qt::Key_Escape);
    });
    window.findChild<QToolButton*>("About")->click();
}

TEST_F(Docks, ContextMenuTogglesReportTheirEntryAndState)
{
    std::vector<std::pair<std::string, bool>> toggles;
    window.onContextMenuAction.push_back(
        [&](IViewBase*, std::string text, bool on) { toggles.emplace_back(text, on); });
    // A popup menu is not modal, so it is looked up as the active popup. As with the boxes, the
    // timer must be set before the call that blocks.
    QTimer::singleShot(0, [] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        const auto actions = menu->actions();
        ASSERT_EQ(actions.size(), 4);
        EXPECT_TRUE(actions[1]->isSeparator());
        EXPECT_FALSE(actions[2]->isSeparator()); // "--" is an entry
        EXPECT_FALSE(actions[0]->isChecked());   // no state: unchecked whatever its flag
        EXPECT_TRUE(actions[3]->isChecked());
        qtviewtest::screenshot(menu, "context_menu");
        // This entry starts checked, so triggering it unchecks it and reports false.
        actions[3]->trigger();
        // An action triggered from code leaves the menu open; without the close showContextMenu
        // would go on waiting.
        menu->close();
    });
    // Each entry gives its text, whether it has a state, and that state. Only the exact text "-"
    // makes a separator.
    window.showContextMenu(200, 200,
                           {{"Show Settings", false, true},
                            {"-", false, false},
                            {"--", false, false},
                            {"Show GenICam Settings", true, true}});
    EXPECT_EQ(toggles, (std::vector<std::pair<std::string, bool>>{{"Show GenICam Settings", false}}));
}

} // namespace
