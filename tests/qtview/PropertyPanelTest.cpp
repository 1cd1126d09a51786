/*
 * Tests two property docks and their rows in two ways: through the row objects that the add calls
 * return, and through the Qt widgets behind those rows. The fixture builds one dock that sorts
 * grids into groups and one that keeps a single flat grid per page. A test adds rows, calls a row
 * or acts on its widget, and compares what the registered handlers recorded. Row objects and
 * widgets have separate lifetimes, so some tests destroy one and keep using the other. Tests that
 * measure layout or pixels show a window first and let the event loop settle before they look.
 */
#include "qtview/QtAccordion.h"
#include "qtview/QtPropertyView.h"
#include "qtview/QtPropertyViewRows.h"

#include "helper/ParameterContainer.h"
#include "orvix/Graphics.h"

#include "WidgetTestSupport.h"

#include <QApplication>
#include <QColorDialog>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

using namespace app::QtView;
using app::IViewBase;

// Keeps the order and any duplicates of the accordion's pages, so one comparison checks number,
// order and spelling together.
std::vector<std::wstring> titles(QtPropertyView& panel)
{
    std::vector<std::wstring> t;
    for (QtAccordionPage* page : panel.accordion()->pages()) {
        t.push_back(page->title());
    }
    return t;
}

// The docks are children of window, which deletes them, so the fixture has no deletes of its own
// for them. window has to be declared before both docks because their initializers take its
// address.
struct Panels : ::testing::Test {
    QMainWindow window;
    std::vector<std::string> clicks;
    // The last value of a button entry decides whether setButtonEnabled reaches it: Reset follows
    // the call, Update stays usable.
    QtPropertyView* device = new QtPropertyView(L"Device Properties", &window, true, true, false,
                                                {{"Update", [this] { clicks.push_back("update"); }, false},
                                                 {"Reset", [this] { clicks.push_back("reset"); }, true}});
    // Built with the opposite flags and no buttons. In this dock the group name is ignored and a
    // page has one grid.
    QtPropertyView* generic = new QtPropertyView(L"Plug-in", &window, false, false, true, {});

    // Only the device dock, at the left of a window of that size, for a picture as a user sees it.
    void showDeviceDockAlone(QSize size)
    {
        // Deleting a child also takes it off its parent's list, so window does not delete it a
        // second time. A test that calls this helper must not use generic afterwards.
        delete generic;
        generic = nullptr;
        window.setCentralWidget(new QWidget());
        window.resize(size);
        window.addDockWidget(Qt::LeftDockWidgetArea, device);
        window.resizeDocks({device}, {440}, Qt::Horizontal);
    }
};

TEST_F(Panels, PagesGroupsAndGridsFollowTheGroupedOrFlatMode)
{
    device->addCategory(L"Exposure");
    device->addCategory(L"Exposure");
    device->addCategory(L"exposure");
    // The repeated name added no second page, while a different case did: page names are compared
    // exactly.
    EXPECT_EQ(titles(*device), (std::vector<std::wstring>{L"Exposure", L"exposure"}));
    PropertyGrid* a = device->getPropertyGrid(L"Exposure", L"Auto");
    // A second request with the same names returns the existing grid, so rows added at different
    // times land together.
    EXPECT_EQ(device->getPropertyGrid(L"Exposure", L"Auto"), a);
    PropertyGrid* b = device->getPropertyGrid(L"Exposure", L"Manual");
    EXPECT_NE(a, b);
    QtAccordionPage* page = device->accordion()->pages()[0];
    // Two groups with a header and a grid each give four items, which puts the second group's
    // header at index 2.
    ASSERT_EQ(page->content()->count(), 4); // header, grid, header, grid
    auto* header = qobject_cast<QLabel*>(page->content()->itemAt(2)->widget());
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->objectName(), "Label");
    EXPECT_EQ(header->text(), "Manual");

    PropertyGrid* flat = generic->getPropertyGrid(L"one", L"Page");
    // Both group names lead to the same grid, since only the page name counts in the flat dock.
    EXPECT_EQ(generic->getPropertyGrid(L"two", L"Page"), flat);
    EXPECT_EQ(titles(*generic), std::vector<std::wstring>{L"Page"});

    EXPECT_EQ(device->getExpandedCategory(), L"");
    device->setExpandedCategory(L"");
    EXPECT_EQ(device->getExpandedCategory(), L"Exposure");
    device->saveCategoryStates();
    page->setExpanded(false);
    device->restoreCategoryStates();
    // Polled rather than read at once, so a page that opens only after some passes of the event
    // loop still counts.
    EXPECT_TRUE(qtviewtest::waitFor([&] { return page->isExpanded(); }));
    device->saveCategoryStates();
    device->addCategory(L"New");
    page->setExpanded(false);
    device->restoreCategoryStates();
    // A page that must stay closed cannot be polled for, so a late reopening gets 20 ms to show
    // itself before the check.
    QTest::qWait(20);
    EXPECT_FALSE(page->isExpanded()); // the pages changed since: nothing restored

    device->clearCategory(L"Exposure");
    // The page object outlives the clearing and its layout is still readable. One of the four
    // items has gone, leaving three.
    EXPECT_EQ(page->content()->count(), 3);
    // The cleared group is made again on the next request.
    EXPECT_NE(device->getPropertyGrid(L"Exposure", L"Auto"), nullptr);
    // This drops the pages themselves, so page and the grid pointers taken above must not be used
    // from here on.
    device->clearView();
    EXPECT_TRUE(titles(*device).empty());
    QtPropertyView empty(L"Empty", &window, false, false, true, {});
    empty.setExpandedCategory(L"");
    // A dock without pages has nothing to open, and the request must not create a page.
    EXPECT_TRUE(titles(empty).empty());
    // The interface's own version of this call throws, so a non-null result shows that the panel
    // supplies one.
    EXPECT_NE(static_cast<app::IPropertyView&>(empty).addFilenameParameter(L"c", L"g", L"l", L"p"), nullptr);
}

TEST_F(Panels, ButtonsDescriptionAndEnablingReachTheRightWidgets)
{
    auto buttons = device->findChildren<QPushButton*>();
    // The search may also find push buttons that belong to the dock itself, hence a lower bound
    // here and a lookup by caption below.
    ASSERT_GE(buttons.size(), 2);
    QPushButton* update = nullptr;
    QPushButton* reset = nullptr;
    for (QPushButton* b : buttons) {
        if (b->text() == "Update") {
            update = b;
        }
        if (b->text() == "Reset") {
            reset = b;
        }
    }
    ASSERT_NE(update, nullptr);
    ASSERT_NE(reset, nullptr);
    update->click();
    reset->click();
    EXPECT_EQ(clicks, (std::vector<std::string>{"update", "reset"}));
    device->setButtonEnabled(false);
    EXPECT_FALSE(reset->isEnabled());
    EXPECT_TRUE(update->isEnabled());
    device->setDescription("Gain - Value", "How much the signal is amplified.");
    EXPECT_EQ(device->titleLabel()->text(), "Gain - Value");
    EXPECT_EQ(device->descriptionLabel()->text(), "How much the signal is amplified.");
    // No expectation follows: on a dock built without buttons these calls only have to return.
    generic->setDescription("ignored", "ignored");
    generic->setButtonEnabled(false);

    // The row is there to give the dock a page, since setViewEnabled is checked on the first
    // page's content.
    auto row = device->addRangeParameter(L"Image", L"Size", L"Width", 640, 16, 4096);
    device->setViewEnabled(false);
    // The first widget of each page (in a grouped panel the first group's header) is disabled; the page header
    // stays usable.
    EXPECT_FALSE(device->accordion()->pages()[0]->content()->itemAt(0)->widget()->isEnabled());
    EXPECT_TRUE(device->accordion()->pages()[0]->header->isEnabled());

    int closed = 0;
    device->onClosed.push_back([&](IViewBase* s) {
        // The dock is both a Qt widget and a view interface, so the cast picks the interface part
        // before the two addresses are compared.
        EXPECT_EQ(s, static_cast<app::IPropertyView*>(device));
        ++closed;
    });
    device->closeView();
    // Read without running the event loop, so the handlers must have run before closeView
    // returned.
    EXPECT_EQ(closed, 1);
    int runs = 0;
    device->invoke([&] { ++runs; });
    // An empty function has to be skipped. Calling it would throw std::bad_function_call.
    device->invoke({});
    EXPECT_EQ(runs, 1);
}

TEST_F(Panels, RowsForwardTheirWidgetsEventsWithThemselvesAsSender)
{
    auto range = device->addRangeParameter(L"Image", L"Size", L"Width", 640, 16, 4096, 16, {}, 0, false, false);
    std::vector<std::int64_t> widths;
    IViewBase* sender = nullptr;
    range->onValueChanged.push_back([&](IViewBase* s, std::int64_t v) {
        sender = s;
        widths.push_back(v);
    });
    // Of the four calls here two report. 1024 is new, the second 1024 changes nothing, setState
    // raises the maximum to 8192 silently, and 2^40 is cut to 8192. Cut to 32 bits first, 2^40
    // would be 0 and end at the minimum of 16, so the result also shows that clamping works on the
    // full 64-bit value.
    range->setValue(1024);
    range->setValue(1024);
    range->setState(16, 8192, 2048, 16, false, false);
    range->setValue(1LL << 40); // clamped to the range
    EXPECT_EQ(widths, (std::vector<std::int64_t>{1024, 8192}));
    EXPECT_EQ(sender, range.get());

    auto sw = device->addSwitchParameter(L"Image", L"Flags", L"Reverse", false);
    std::vector<bool> switches;
    sw->onValueChanged.push_back([&](IViewBase*, bool v) { switches.push_back(v); });
    sw->setValue(true);
    // setState changes the value without a report, so the list keeps its single entry although the
    // switch is off again.
    sw->setState(false, false, false);
    EXPECT_EQ(switches, std::vector<bool>{true});
    EXPECT_FALSE(sw->value());

    auto list = device->addListParameter(L"Image", L"Format", L"Pixel format", {L"Mono8", L"RGB8"}, L"Mono8");
    std::vector<std::wstring> chosen;
    list->onValueChanged.push_back([&](IViewBase*, std::wstring v) { chosen.push_back(v); });
    list->select(L"RGB8");
    // A text that is not among the entries is ignored: the selection stays at RGB8 and no handler
    // runs.
    list->select(L"YUV");
    EXPECT_EQ(list->value(), L"RGB8");
    EXPECT_EQ(chosen, std::vector<std::wstring>{L"RGB8"});

    auto abs = device->addAbsParameter(L"Image", L"Gain", L"Gain", 1.0, 0.0, 10.0);
    std::vector<double> gains;
    abs->onValueChanged.push_back([&](IViewBase*, double v) { gains.push_back(v); });
    abs->setValue(20.0);
    // Handlers receive the value after clamping, so 20 arrives as the maximum of 10.
    EXPECT_EQ(gains, std::vector<double>{10.0});

    auto info = device->addInfoParameter(L"Image", L"Info", L"Model", L"Camera");
    int entered = 0;
    info->onEntered.push_back([&](IViewBase* s) {
        EXPECT_EQ(s, info.get());
        ++entered;
    });
    // The interface does not expose widgets, so the tests cast to the concrete row to reach its
    // label and editor.
    auto* infoRow = static_cast<QtPropertyViewInfoParam*>(info.get());
    QEvent focus(QEvent::FocusIn);
    QApplication::sendEvent(infoRow->label(), &focus);
    QApplication::sendEvent(infoRow->editor(), &focus);
    // Focus on the label and focus on the editor both count as entering the row, one report each.
    // sendEvent delivers directly, so no waiting is needed.
    EXPECT_EQ(entered, 2);

    info->setToolTip(L"The camera's model");
    EXPECT_EQ(infoRow->label()->toolTip(), "The camera's model");
    // The tool tip goes to the label alone, whereas enabling and disabling below reach both
    // widgets.
    EXPECT_TRUE(infoRow->editor()->toolTip().isEmpty());
    info->setEnabled(false);
    EXPECT_FALSE(infoRow->label()->isEnabled());
    EXPECT_FALSE(infoRow->editor()->isEnabled());

    auto dyn = generic->addDynListParameter(L"", L"Lists", L"Items", {L"A", L"B"}, L"A");
    std::vector<std::wstring> edited;
    dyn->onEdited.push_back([&](IViewBase*, std::wstring t) { edited.push_back(t); });
    // For this kind of row, picking an existing entry is reported through onEdited with the
    // entry's text.
    dyn->select(L"B");
    EXPECT_EQ(dyn->value(), L"B");
    EXPECT_EQ(edited, std::vector<std::wstring>{L"B"});
}

TEST_F(Panels, ARowThatOutlivesItsPageOrIsDroppedBeforeItTouchesNothing)
{
    auto row = device->addRangeParameter(L"Image", L"Size", L"Width", 640, 16, 4096);
    // This pointer dangles once the page's widgets are deleted below, so it must not be
    // dereferenced after that. The cast to void near the end only keeps the variable from counting
    // as unused.
    auto* editor = static_cast<QtPropertyViewRangeParameter*>(row.get())->editor();
    int reports = 0;
    row->onValueChanged.push_back([&](IViewBase*, std::int64_t) { ++reports; });
    device->clearView();
    // Deferred deletions wait for the event loop. Without this line the calls below would still
    // meet living widgets and the test would prove nothing.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the pages' widgets go later
    row->setValue(100);
    row->setState(0, 10, 5, 1, false, false);
    row->setEnabled(false);
    row->setToolTip(L"gone");
    // With its widget gone the row accepts every setter above and reports nothing, not even for a
    // new value such as 100.
    EXPECT_EQ(reports, 0);

    auto other = device->addRangeParameter(L"Image", L"Size", L"Height", 480, 16, 4096);
    auto* widget = static_cast<QtPropertyViewRangeParameter*>(other.get())->editor();
    // The reverse case: the row object goes while its widget stays in the panel. Code that wants a
    // row's events therefore has to hold on to the returned pointer.
    other.reset();
    EXPECT_NO_THROW(widget->setValue(500)); // the widget's forwarding handler finds no row and does nothing
    (void)editor;

    auto canvas = generic->addCanvasDisplay(L"Histogram");
    auto* box = qtviewtest::findFirst<PictureBox>(generic);
    ASSERT_NE(box, nullptr);
    int paints = 0;
    canvas->onPaint.push_back([&](IViewBase*, orvix::Graphics&) { ++paints; });
    box->resize(100, 50);
    // grab renders the widget at once, which triggers painting without a shown window. How often
    // Qt paints for it is left open, hence the lower bound.
    box->grab();
    EXPECT_GE(paints, 1);
    canvas.reset();
    // Painting after the canvas object is gone must not reach the handler list that went with it.
    EXPECT_NO_THROW(box->grab());
}

TEST_F(Panels, CanvasDisplayReportsPositionsAndButtonCodes)
{
    auto canvas = generic->addCanvasDisplay(L"Histogram");
    auto* box = qtviewtest::findFirst<PictureBox>(generic);
    std::vector<std::string> events;
    canvas->onPress.push_back([&](IViewBase*, int x, int y, int b) {
        events.push_back("press " + std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(b));
    });
    canvas->onRelease.push_back([&](IViewBase*, int x, int y, int b) {
        events.push_back("release " + std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(b));
    });
    QTest::mousePress(box, Qt::LeftButton, Qt::NoModifier, QPoint(10, 20));
    // No right button was pressed before. Press and release are forwarded independently, with 0
    // for left, 1 for right and 2 for middle.
    QTest::mouseRelease(box, Qt::RightButton, Qt::NoModifier, QPoint(10, 20));
    QTest::mousePress(box, Qt::MiddleButton, Qt::NoModifier, QPoint(1, 2));
    EXPECT_EQ(events, (std::vector<std::string>{"press 10,20 0", "release 10,20 1", "press 1,2 2"}));
    // However small the dock, the drawing area keeps 192 pixels of height.
    QtPropertyView floating(L"Histogram", nullptr, false, false, true, {});
    auto sized = floating.addCanvasDisplay(L"Histogram");
    floating.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&floating));
    // The height limit applies to the widget around the picture box, so that one is measured.
    QWidget* frame = qtviewtest::findFirst<PictureBox>(&floating)->parentWidget();
    // The requested 120 pixels are less than the canvas minimum of 192, so the canvas must keep
    // its height. At 900 it has room to grow beyond it.
    floating.resize(400, 120);
    EXPECT_TRUE(qtviewtest::waitFor([&] { return frame->height() == 192; })) << frame->height();
    floating.resize(400, 900);
    EXPECT_TRUE(qtviewtest::waitFor([&] { return frame->height() > 192; })) << frame->height();
    canvas->setEnabled(false);
    // Disabling stops at the picture box and leaves the frame around it enabled.
    EXPECT_FALSE(box->isEnabled());
    EXPECT_TRUE(box->parentWidget()->isEnabled());
    EXPECT_EQ(canvas->width(), box->width());
}

// A settings page above the canvas, both open, as the histogram's dock has them: the canvas takes what the dock
// leaves below the settings and ends inside it, with nothing to scroll.
TEST_F(Panels, TheCanvasFitsTheDockBelowTheOtherPages)
{
    QMainWindow main;
    // main owns this dock through the parent pointer, so the reference stays valid until main goes
    // out of scope.
    auto& dock = *new QtPropertyView(L"Histogram", &main, false, false, true, {});
    main.setCentralWidget(new QWidget);
    main.addDockWidget(Qt::LeftDockWidgetArea, &dock);
    dock.addSwitchParameter(L"Cat", L"Settings", L"Show Zeros", false);
    dock.addListParameter(L"Cat", L"Settings", L"Display Mode", {L"Linear", L"Logarithmic"}, L"Linear");
    dock.addListParameter(L"Cat", L"Settings", L"Channels", {L"RGB", L"Red"}, L"RGB");
    // The returned row objects are dropped at once. Their widgets stay in the dock, and the layout
    // depends on those alone.
    dock.addCanvasDisplay(L"Display");
    dock.expandAll();
    main.resize(900, 700);
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    QWidget* frame = qtviewtest::findFirst<PictureBox>(&dock)->parentWidget();
    QWidget* viewport = dock.accordion()->viewport();
    // Docked, as the program shows it: first at the window's size, then as the user makes the window lower and
    // higher.
    for (const int height : {700, 520, 900}) {
        main.resize(900, height);
        // All three conditions have to hold in the same pass, since the layout may need several to
        // settle. The canvas must be above its minimum, end inside the viewport and leave no
        // scroll range. mapTo puts its lower edge in viewport coordinates: a canvas 300 high that
        // starts at 150 ends at 450.
        const bool fits = qtviewtest::waitFor([&] {
            const int bottom = frame->mapTo(viewport, QPoint(0, frame->height())).y();
            return frame->height() > 192 && bottom <= viewport->height() &&
                   dock.accordion()->verticalScrollBar()->maximum() == 0;
        });
        EXPECT_TRUE(fits) << "window " << height << ": canvas " << frame->height() << " ends at "
                          << frame->mapTo(viewport, QPoint(0, frame->height())).y() << " of " << viewport->height();
        // The expectation above does not end the test, so a picture is saved for a height that
        // failed too.
        dock.grab().save(QString("%1/panel_canvas_fits_%2.png").arg(VANTREL_SCREENSHOT_DIR).arg(height));
    }
}

TEST_F(Panels, ParameterRowsStoreTheirValuesAndReportTheLabel)
{
    helper::ParameterContainer params;
    // The limits lie beyond 32 bits on both sides, so a row that stores an int would fail below.
    auto big = params.addInt(L"Offset", -(1LL << 40), 1LL << 40, 0);
    auto gain = params.addFloat(L"Gain", 0.0, 10.0, 1.0);
    params.addBool(L"Enabled", true);
    auto mode = params.addList(L"Mode", {L"Fast", L"Fine"}, L"Fine");
    auto color = params.addColor(L"Colour", 0xFF007ACCu);
    // A description takes the place of the name, both in the row's label and in the text that
    // onParameterChanged reports.
    color->setDescription(L"Line colour");
    std::vector<std::wstring> changed;
    generic->onParameterChanged.push_back([&](IViewBase*, std::wstring label) { changed.push_back(label); });
    generic->addParameters(L"Settings", params.getParameters());

    PropertyGrid* grid = generic->getPropertyGrid(L"", L"Settings");
    EXPECT_EQ(qtviewtest::findAll<BoolParamater>(grid).size(), 0); // "Enabled" gets no row
    auto* intRow = qtviewtest::findFirst<IntParameter>(grid);
    // Cut to 32 bits, this value would be just 5.
    intRow->setValue((1LL << 33) + 5);
    EXPECT_EQ(big->getValue(), (1LL << 33) + 5);
    auto* floatRow = qtviewtest::findFirst<FloatParameter>(grid);
    floatRow->setValue(0.1);
    // Compared exactly: a detour through float or a rounded display text would change the stored
    // double.
    EXPECT_EQ(gain->getValue(), 0.1);
    auto* listRow = qtviewtest::findFirst<ListParameter>(grid);
    EXPECT_EQ(listRow->current(), L"Fine");
    listRow->selectEntry(L"Fast");
    EXPECT_EQ(mode->getValue(), L"Fast");

    bool labelled = false;
    for (QLabel* l : qtviewtest::findAll<PropertyGridLabelBase>(grid)) {
        labelled = labelled || l->text() == "Line colour";
    }
    EXPECT_TRUE(labelled);
    QPushButton* colorButton = qtviewtest::findFirst<PushParameter>(grid);
    EXPECT_EQ(colorButton->text(), "#007acc");
    // click does not return while the modal dialog is open, so the answer has to be queued
    // beforehand. The timer fires inside the dialog's own event loop; without it the test would
    // hang at the click.
    QTimer::singleShot(0, [] {
        auto* dialog = qobject_cast<QColorDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), "Select Color");
        dialog->setCurrentColor(QColor(255, 0, 0));
        dialog->accept();
    });
    colorButton->click();
    // The new colour is stored with full opacity: red 255 and alpha 255 give 0xFFFF0000, while the
    // button's text leaves the alpha out.
    EXPECT_EQ(color->getValue(), 0xFFFF0000u);
    EXPECT_EQ(colorButton->text(), "#ff0000");
    // One report for each change made through a row, in the order made. Building the rows reported
    // nothing.
    EXPECT_EQ(changed, (std::vector<std::wstring>{L"Offset", L"Gain", L"Mode", L"Line colour"}));
}

TEST_F(Panels, ColorRowShowsItsColourAndACancelledDialogChangesNothing)
{
    // The interface takes an int. With alpha 255 the number is negative there, but its bits remain
    // the same colour.
    auto row = device->addColorParameter(L"Overlay", L"Colours", L"Line", static_cast<int>(0xFF007ACCu));
    auto* button = static_cast<QtPropertyViewColorParameter*>(row.get())->editor();
    EXPECT_EQ(button->text(), "#007acc");
    // Black wins narrowly on this blue, whose luminance is about 0.183: contrast is 0.233 / 0.05 =
    // 4.66 with black and 1.05 / 0.233 = 4.51 with white.
    EXPECT_EQ(button->styleSheet(), "background-color: #007acc; color: #000000");
    int reports = 0;
    row->onColorChanged.push_back([&](IViewBase*, int) { ++reports; });
    QTimer::singleShot(0, [] {
        auto* dialog = qobject_cast<QColorDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        // The dialog starts from the row's present colour, so accepting it unchanged would keep
        // that colour.
        EXPECT_EQ(dialog->currentColor(), QColor(0, 122, 204));
        dialog->reject();
    });
    button->click();
    EXPECT_EQ(reports, 0);
    EXPECT_EQ(button->text(), "#007acc");
}

namespace {

// Relative luminance as used for web contrast: each channel is converted from sRGB to linear light
// and then weighted. The weights add up to 1, so black gives 0 and white gives 1.
double luminance(QRgb c)
{
    const auto lin = [](int v) {
        const double x = v / 255.0;
        return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lin(qRed(c)) + 0.7152 * lin(qGreen(c)) + 0.0722 * lin(qBlue(c));
}

// Swapping the arguments makes no difference. The result runs from 1 for equal luminance to 1.05 /
// 0.05 = 21 for black against white.
double contrast(QRgb a, QRgb b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace

// A colour row writes the colour's name on the colour itself: on light and dark colours alike the caption's
// strongest pixels stand out from the background as text must (the window's own text colour is white).
TEST_F(Panels, ColorRowCaptionIsReadableOnAnyColour)
{
    // In each case the expected text is whichever of black and white contrasts more with the
    // colour. Middle grey gets black, for instance: 5.3 against 3.9 for white.
    struct Case {
        QRgb color;
        QRgb text;
    } cases[] = {
        {0xFFFFFFFF, 0xFF000000}, {0xFF000000, 0xFFFFFFFF}, {0xFFFFFF00, 0xFF000000}, {0xFF00FFFF, 0xFF000000},
        {0xFF0000FF, 0xFFFFFFFF}, {0xFFFF0000, 0xFF000000}, {0xFF808080, 0xFF000000}, {0xFF2D2D30, 0xFFFFFFFF},
        {0xFF007ACC, 0xFF000000}, {0xFF7F0000, 0xFFFFFFFF},
    };
    showDeviceDockAlone(QSize(700, 760));
    // The rows are kept because their buttons are reached through them after the window is shown.
    std::vector<std::shared_ptr<app::IPropertyViewColorParameter>> rows;
    for (const auto& c : cases) {
        const std::wstring name = QColor(c.color).name().toStdWString();
        rows.push_back(device->addColorParameter(L"Colours", L"Rows", name, static_cast<int>(c.color)));
    }
    device->setExpandedCategory(L"Colours");
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The buttons can be grabbed as a user sees them only once the page is open. The row added
    // last stands for the others.
    ASSERT_TRUE(qtviewtest::waitFor(
        [&] { return static_cast<QtPropertyViewColorParameter*>(rows.back().get())->editor()->isVisible(); }));
    qtviewtest::screenshot(&window, "color_rows");

    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(QColor(c.color).name().toStdString());
        EXPECT_EQ(readableTextColor(QColor(c.color)).rgb(), c.text);
        QPushButton* button = static_cast<QtPropertyViewColorParameter*>(rows[i].get())->editor();
        const QImage picture = button->grab().toImage();
        // The middle of the button, away from its border: background and caption only.
        double strongest = 1.0;
        // Integer quarters leave out the border. A button 24 pixels high is scanned from row 6 up
        // to and including row 17.
        for (int y = picture.height() / 4; y < picture.height() * 3 / 4; ++y) {
            for (int x = picture.width() / 4; x < picture.width() * 3 / 4; ++x) {
                // Measured against the row's colour, a background pixel gives about 1, so only the
                // caption can raise the maximum. A button that did not paint its colour would
                // distort this, which the style sheet check in the test before covers for one
                // colour.
                strongest = std::max(strongest, contrast(picture.pixel(x, y), c.color));
            }
        }
        // The bound lies below what the full text colour reaches, 4.66 at the least among these
        // cases, since smoothed strokes may not attain it.
        EXPECT_GE(strongest, 3.0);
    }
}

// Apart from the window appearing, nothing is asserted. The result is the saved picture, with
// sample rows of several kinds on two pages.
TEST_F(Panels, DevicePropertyDockAsAUserSeesIt)
{
    showDeviceDockAlone(QSize(1024, 700));
    device->addCategory(L"Exposure");
    device->addSwitchParameter(L"Exposure", L"Auto", L"Exposure Auto", true);
    device->addExposureParameter(L"Exposure", L"Exposure", L"Exposure Time", false, false, 0.004, 0.00001, 30, 1);
    device->addAbsParameter(L"Exposure", L"Gain", L"Gain", {}, 1, false, false, 12.5, 0, 48, 0.1);
    device->addRangeParameter(L"Image", L"Size", L"Width", 1280, 16, 4096, 16, {}, 0, false, false);
    device->addRangeParameter(L"Image", L"Size", L"Height", 960, 16, 3072, 16, {}, 0, false, true);
    device->addListParameter(L"Image", L"Format", L"Pixel Format", {L"Mono8", L"BayerRG8", L"RGB8"}, L"BayerRG8");
    device->addPushParameter(L"Image", L"Commands", L"Software Trigger")->setText(L"Execute");
    device->setExpandedCategory(L"Exposure");
    device->setDescription("Exposure - Exposure Time", "Sets the exposure time in seconds.");
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    qtviewtest::screenshot(&window, "property_panel");
}

} // namespace
