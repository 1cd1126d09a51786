/*
 * Drives the rows of a property grid, and beside them a picture box and an accordion, through
 * their public calls and simulated input. A grid test builds a parentless PropertyGrid, adds a
 * row, takes the editor from the second half of the returned pair and appends a handler to one of
 * its event lists. It then changes the row by a setter, a click or typed text and compares the
 * recorded reports with the row's state. The point that recurs is which changes are reported and
 * which are silent, so the order of calls within a test matters: each expectation builds on the
 * state left by the calls before it.
 */
#include "qtview/FloatParameter.h"
#include "support/ActiveWindow.h"
#include "qtview/IntParameter.h"
#include "qtview/PictureBox.h"
#include "qtview/PropertyGrid.h"
#include "qtview/QtAccordion.h"

#include "WidgetTestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QListWidget>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

using namespace app::QtView;
using app::IViewBase;

// Keeps the reported values in order, so a test can check both what was reported and how often.
// The closure from handler() holds this object's address, so a recorder must not be copied or
// moved once its handler is attached to a row.
template <typename T> struct Recorder {
    std::vector<T> values;
    std::function<void(IViewBase*, T)> handler()
    {
        return [this](IViewBase* sender, T v) {
            // Rows report with a null sender; this is checked at each report, not just once per
            // test.
            EXPECT_EQ(sender, nullptr);
            values.push_back(v);
        };
    }
};

// The minimum height is 40 pixels a row plus a fixed 16: one row gives 40 + 16 = 56, two give 80 +
// 16 = 96. The width stays at 300.
TEST(PropertyGrid, PacksRowsAtTheTopAndGrowsByFortyPixelsARow)
{
    PropertyGrid grid(nullptr);
    auto [label, editor] = grid.addInfoParameter(L"Name", L"Text");
    EXPECT_EQ(grid.minimumSize(), QSize(300, 56));
    grid.addPushParameter(L"Second");
    EXPECT_EQ(grid.minimumSize(), QSize(300, 96));
    // The start values are no valid position. If the editor were not in the layout, indexOf would
    // give -1, getItemPosition would leave these untouched, and the row and column checks would
    // fail.
    int row = -1, column = -1, rowSpan = 0, columnSpan = 0;
    grid.gridLayout()->getItemPosition(grid.gridLayout()->indexOf(editor), &row, &column, &rowSpan, &columnSpan);
    EXPECT_EQ(row, 0);
    EXPECT_EQ(column, 3);
    EXPECT_EQ(label->text(), "Name");
    EXPECT_EQ(label->alignment(), Qt::AlignRight | Qt::AlignVCenter);

    // The events are sent straight to the label, so no real pointer is needed. Entering counts and
    // leaving does not, hence one call for the pair.
    int entered = 0;
    label->eventFocusOrHover.push_back([&](IViewBase*) { ++entered; });
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(label, &enter);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(label, &leave);
    EXPECT_EQ(entered, 1);
}

// A row has two ways in: setValue and a click report a change, updateState takes over a value
// silently. The two reports at the end come from setValue(false) after the silent switch to true,
// and from the click that toggles false back to true.
TEST(SwitchRow, ReportsChangesButNotStateUpdates)
{
    PropertyGrid grid(nullptr);
    BoolParamater* row = grid.addBoolParameterEx(L"On", false, true, false).second;
    EXPECT_FALSE(row->isEnabled());
    Recorder<bool> seen;
    row->eventValueChanged.push_back(seen.handler());
    // The row is already false, so this reports nothing; a report here would put an extra false at
    // the front of the recorded values.
    row->setValue(false);
    row->updateState(true, false, false);
    EXPECT_TRUE(row->isEnabled());
    EXPECT_TRUE(row->value());
    row->setValue(false);
    EXPECT_FALSE(row->isChecked());
    row->click();
    EXPECT_EQ(seen.values, (std::vector<bool>{false, true}));
}

// setEntriesAndSelection replaces entries and selection without a report, while selectEntry and
// setEntries report when the current entry really changes.
TEST(ListRow, RefreshesSilentlyKeepsTheSelectionAndReportsChoices)
{
    PropertyGrid grid(nullptr);
    // "A" stands at index 0 and at index 2. The last match is the one selected, so the box starts
    // at 2.
    ListParameter* row = grid.addListParameter(L"Mode", {L"A", L"B", L"A"}, L"A").second;
    EXPECT_EQ(row->comboBox()->currentIndex(), 2);
    Recorder<std::wstring> seen;
    row->eventValueChanged.push_back(seen.handler());
    row->setEntriesAndSelection(L"B", {L"X", L"B"}, true, false);
    EXPECT_FALSE(row->comboBox()->isEnabled());
    EXPECT_EQ(row->comboBox()->currentIndex(), 1);
    // An entry that is not in the list is ignored: the selection stays and nothing is reported.
    // The next call shows that selecting by code works and reports even though the combo box was
    // disabled above.
    row->selectEntry(L"nothing");
    EXPECT_TRUE(seen.values.empty());
    row->selectEntry(L"X");
    EXPECT_EQ(row->current(), L"X");
    // New entries that still hold the current one keep it and report nothing; without it the first entry is
    // current and reported once.
    row->setEntries({L"Y", L"X"});
    // "X" moved from index 0 to index 1, so the selection follows the text and not the position.
    EXPECT_EQ(row->comboBox()->currentIndex(), 1);
    row->setEntries({L"P", L"Q"});
    EXPECT_EQ(row->current(), L"P");
    EXPECT_EQ(seen.values, (std::vector<std::wstring>{L"X", L"P"}));

    // With these flags the row has no combo box at all but a read-only text field, so code that
    // handles list rows must expect comboBox() to be null.
    ListParameter* fixed = grid.addListParameterEx(L"Fixed", {L"A"}, L"A", false, true).second;
    EXPECT_EQ(fixed->comboBox(), nullptr);
    EXPECT_EQ(fixed->textField()->text(), "A");
    EXPECT_TRUE(fixed->textField()->isReadOnly());
}

// All four events write into one log, so the test fixes their order relative to each other as well
// as their number.
TEST(DynListRow, AddsUniqueNamesRefusesDuplicatesAndKeepsTheLastItem)
{
    PropertyGrid grid(nullptr);
    DynListParameter* row = grid.addDynListParameter(L"Items", {L"New item0", L"New item2"}, L"New item2").second;
    EXPECT_EQ(row->itemList()->currentRow(), 1);
    std::vector<std::string> order;
    row->eventAdded.push_back(
        [&](IViewBase*, std::wstring t) { order.push_back("added " + QString::fromStdWString(t).toStdString()); });
    row->eventSelected.push_back(
        [&](IViewBase*, std::wstring t) { order.push_back("selected " + QString::fromStdWString(t).toStdString()); });
    row->eventRenamed.push_back(
        [&](IViewBase*, int r, std::wstring) { order.push_back("renamed " + std::to_string(r)); });
    row->eventRemoved.push_back(
        [&](IViewBase*, std::wstring t) { order.push_back("removed " + QString::fromStdWString(t).toStdString()); });
    // The new name takes a number that is free: 0 and 2 are in use, so it becomes "New item1". The
    // item goes to the end of the two existing ones, which is why the rename is reported for row
    // 2, after the added and selected events.
    row->addButton()->click();
    EXPECT_EQ(order, (std::vector<std::string>{"added New item1", "selected New item1", "renamed 2"}));

    order.clear();
    // A name that another item already has turns the field's border red, leaves the stored item as
    // it was and fires no event. The log below holds just the rename to "Third", which proves the
    // refused text was not reported.
    row->nameField()->setText("New item0");
    EXPECT_EQ(row->nameField()->styleSheet(), "QLineEdit { border-color: #ff0000;}");
    EXPECT_EQ(row->items()[2], L"New item1");
    row->nameField()->setText("Third");
    EXPECT_EQ(row->items()[2], L"Third");
    EXPECT_EQ(order, (std::vector<std::string>{"renamed 2"}));

    // The log is cleared after setItems, so that whatever follows can only come from the click.
    // With a single item left, the remove button's click fires nothing.
    row->setItems({L"Only"});
    order.clear();
    row->removeButton()->click();
    EXPECT_TRUE(order.empty());
    // An empty list has nothing to rename or remove, so both controls are off. Adding stays
    // possible, or the list could not be filled again from the row.
    row->setItems({});
    EXPECT_FALSE(row->nameField()->isEnabled());
    EXPECT_FALSE(row->removeButton()->isEnabled());
    EXPECT_TRUE(row->addButton()->isEnabled());
}

TEST(TextFileAndPushRows, ReportWhatTheyPromise)
{
    PropertyGrid grid(nullptr);
    StringParameter* text = grid.addStringParameter(L"Text", L"").second;
    EXPECT_TRUE(text->isReadOnly());
    Recorder<std::wstring> typed;
    text->eventValueChanged.push_back(typed.handler());
    // setValue reports even while the row is read-only; the flag only concerns typing by the user.
    text->setValue(L"set");
    text->setReadOnly(false);
    // Changing the field's text is reported like typing, yet value() still returns what setValue
    // stored last. A handler that needs the typed text has to take it from the event.
    text->setText("typed");
    EXPECT_EQ(text->value(), L"set");
    EXPECT_EQ(typed.values, (std::vector<std::wstring>{L"set", L"typed"}));
    text->setValid(false);
    EXPECT_EQ(text->styleSheet(), "QLineEdit { border-color: #ff0000;}");

    FilenameParameter* file = grid.addFilenameParameter(L"File", L"/a").second;
    Recorder<std::wstring> paths;
    int browses = 0;
    file->eventValueChanged.push_back(paths.handler());
    file->eventBrowse.push_back([&](IViewBase*) { ++browses; });
    // Unlike the text row, this one takes a path from setValue silently. The browse click fires
    // its own event and leaves the path alone, so picking a file and storing it is up to the
    // handler.
    file->setValue(L"/b");
    EXPECT_EQ(file->value(), L"/b");
    file->browseButton()->click();
    EXPECT_TRUE(paths.values.empty());
    EXPECT_EQ(browses, 1);
    EXPECT_EQ(file->browseButton()->text(), "Browse");

    PushParameter* push = grid.addPushParameter(L"Push").second;
    EXPECT_EQ(push->text(), "Push");
}

// Snapping depends on the current value, here 40 with a step of 10. Both 43 and 47 give 50 rather
// than falling back to 40, so a small slider move still changes the value. 55 gives the grid value
// below it, 50, and 37 gives 30; 40 itself stays.
TEST(IntRow, SliderSnapsToTheGridOrTheValidValuesAndTheWheelSteps)
{
    PropertyGrid grid(nullptr);
    IntParameter* row = grid.addIntParameterEx(L"I", 0, 100, 40, 10, {}, orvix::IntLinear, false, false).second;
    Recorder<std::int64_t> seen;
    row->eventValueChanged.push_back(seen.handler());
    EXPECT_EQ(row->snapped(43), 50);
    EXPECT_EQ(row->snapped(47), 50);
    EXPECT_EQ(row->snapped(37), 30);
    EXPECT_EQ(row->snapped(55), 50);
    EXPECT_EQ(row->snapped(40), 40);
    // The slider has 10000 positions over the row's range, so 4300 is 43 of 0 to 100. It snaps to
    // 50 and is reported once.
    row->slider()->setValue(4300); // stands for 43
    EXPECT_EQ(row->value(), 50);
    // stepped() only calculates: from 50, one step gives 60, ten steps would give 150 and stop at
    // 100, ten steps down stop at 0. The recorder still holds just the slider's 50 afterwards.
    EXPECT_EQ(row->stepped(1), 60);
    EXPECT_EQ(row->stepped(10), 100);
    EXPECT_EQ(row->stepped(-10), 0);
    EXPECT_EQ(seen.values, std::vector<std::int64_t>{50});

    // The valid values are given unsorted on purpose of the test: 5 goes to 4, which is nearer
    // than 8, and requests outside the set go to its ends, 1 and 8. Stepping follows their numeric
    // order, so one step from 2 is 4 and ten steps end at 8.
    IntParameter* set = grid.addIntParameterEx(L"S", 0, 100, 2, 1, {8, 1, 4, 2}, orvix::IntLinear, false, false).second;
    EXPECT_EQ(set->snapped(5), 4);
    EXPECT_EQ(set->snapped(0), 1);
    EXPECT_EQ(set->snapped(100), 8);
    EXPECT_EQ(set->stepped(1), 4);
    EXPECT_EQ(set->stepped(10), 8);
}

TEST(IntRow, KeepsSixtyFourBitValuesAndFormatsEachRepresentation)
{
    PropertyGrid grid(nullptr);
    // Far beyond the 32-bit limit of about 2.1 billion, so a value that passed through an int
    // anywhere on its way would come back changed.
    const std::int64_t big = 5'000'000'000'000LL;
    IntParameter* row = grid.addIntParameter(L"Big", -big, big, 0).second;
    Recorder<std::int64_t> seen;
    row->eventValueChanged.push_back(seen.handler());
    row->setValue(big - 1);
    EXPECT_EQ(seen.values, std::vector<std::int64_t>{big - 1});
    EXPECT_EQ(row->spinBox()->value(), big - 1);
    EXPECT_EQ(row->spinBox()->minimumWidth(), 170);
    row->setValue(big - 1);
    // A value above the maximum is limited to it instead of being refused.
    row->setValue(big * 2);
    EXPECT_EQ(row->value(), big);
    row->updateState(0, 10, 99, 1, false, false); // a device value above its range for a moment
    // The value 99 lies above the new maximum of 10, and the slider stands at its end, 10000,
    // instead of running past it.
    EXPECT_EQ(row->slider()->value(), 10000);

    IntParameter* hex = grid.addIntParameterEx(L"Hex", 0, 1000, 255, 1, {}, orvix::IntHexNumber, false, false).second;
    EXPECT_EQ(hex->spinBox()->textFromValue(255), "0xFF");
    // Typed hexadecimal text may leave out the prefix and may use lower case, although the row
    // itself writes "0xFF". G is no hexadecimal digit, so that text is refused outright.
    QString text = "ff";
    int pos = 0;
    EXPECT_EQ(hex->spinBox()->validate(text, pos), QValidator::Acceptable);
    text = "0xff";
    EXPECT_EQ(hex->spinBox()->validate(text, pos), QValidator::Acceptable);
    text = "0xG1";
    EXPECT_EQ(hex->spinBox()->validate(text, pos), QValidator::Invalid);

    IntParameter* stepped =
        grid.addIntParameterEx(L"Step", 10, 100, 10, 5, {}, orvix::IntPureNumber, false, false).second;
    // The grid here is 10, 15, 20 and so on. 12 is in range but off the grid, so it is
    // Intermediate and may stay while typing; fixup then turns it into 10. An empty text also ends
    // as 10, which is both the minimum and the current value.
    text = "12";
    EXPECT_EQ(stepped->spinBox()->validate(text, pos), QValidator::Intermediate);
    stepped->spinBox()->fixup(text);
    EXPECT_EQ(text, "10");
    text = "";
    stepped->spinBox()->fixup(text);
    EXPECT_EQ(text, "10");
    // Twenty digits exceed the largest signed 64-bit number, about 9.2 quintillion, so the text is
    // refused instead of wrapping round.
    text = "12345678901234567890";
    EXPECT_EQ(stepped->spinBox()->validate(text, pos), QValidator::Invalid);

    // Addresses are written from the highest byte down: 0xC0, 0xA8, 0x01, 0x01 become 192.168.1.1.
    // The hardware address has six bytes as two lower-case digits each, and its leading zero byte
    // is kept.
    EXPECT_EQ(valueToString(0xC0A80101, orvix::IntIPv4Address), "192.168.1.1");
    EXPECT_EQ(valueToString(0x001A2B3C4D5ELL, orvix::IntMACAddress), "00:1a:2b:3c:4d:5e");
    IntParameter* address =
        grid.addIntParameterEx(L"IP", 0, 0xFFFFFFFFLL, 0xC0A80101, 1, {}, orvix::IntIPv4Address, false, false).second;
    EXPECT_EQ(address->addressField()->text(), "192.168.1.1");
    // A switch-like integer still gets a row.
    EXPECT_NO_THROW(grid.addIntParameterEx(L"B", 0, 1, 1, 1, {}, orvix::IntBoolean, false, false));

    // The two flags are separate. The first disables the slider and makes the spin box read-only
    // but leaves its arrows in place; the second, set through updateState below, takes the arrows
    // away.
    IntParameter* locked = grid.addIntParameterEx(L"L", 0, 10, 1, 1, {}, orvix::IntLinear, true, false).second;
    EXPECT_FALSE(locked->slider()->isEnabled());
    EXPECT_TRUE(locked->spinBox()->isReadOnly());
    EXPECT_EQ(locked->spinBox()->buttonSymbols(), QAbstractSpinBox::UpDownArrows);
    locked->updateState(0, 10, 1, 1, false, true);
    EXPECT_EQ(locked->spinBox()->buttonSymbols(), QAbstractSpinBox::NoButtons);
}

TEST(FloatRow, ClampsReportsDoublesAndFormatsItsNumbers)
{
    PropertyGrid grid(nullptr);
    FloatParameter* row = grid.addFloatParameter(L"F", 0.0, 10.0, 1.0).second;
    Recorder<double> seen;
    row->eventValueChanged.push_back(seen.handler());
    // 0.1 is reported once though set twice, and 20.0 arrives as the maximum, 10.0. The exact
    // comparison works only if the value stays a double: 0.1 passed through a float would come
    // back slightly different.
    row->setValue(0.1);
    row->setValue(0.1);
    row->setValue(20.0);
    EXPECT_EQ(seen.values, (std::vector<double>{0.1, 10.0}));
    FormattingDoubleSpinBox* box = row->spinBox();
    // Fractions are rounded to five significant digits and have no trailing zeros, very small
    // numbers switch to an exponent, and whole numbers such as 250000 keep all their digits.
    EXPECT_EQ(box->textFromValue(0.5), "0.5");
    EXPECT_EQ(box->textFromValue(1234.5678), "1234.6");
    EXPECT_EQ(box->textFromValue(0.000012345), "1.2345E-05");
    EXPECT_EQ(box->textFromValue(250000), "250000");

    FloatParameter* set =
        grid.addFloatParameterEx(L"V", 0.0, 10.0, 1.0, 0.1, {0.5, 1.0, 2.0}, orvix::FloatLinear, false, false).second;
    QString text = "1";
    int pos = 0;
    EXPECT_EQ(set->spinBox()->validate(text, pos), QValidator::Acceptable);
    // 1.5 is within the range but not one of the valid values, so it may stand while typing. It is
    // equally far from 1.0 and 2.0; fixup settles on 1.
    text = "1.5";
    EXPECT_EQ(set->spinBox()->validate(text, pos), QValidator::Intermediate);
    set->spinBox()->fixup(text);
    EXPECT_EQ(text, "1");
}

TEST(ExposureRow, SnapsSliderPositionsToExposureTimesAndReadsTypedFractions)
{
    // Short times are written as fractions with a rounded denominator: 1 / 0.0333 is 30.03 and
    // becomes 30. A quarter of a second is already written as a decimal number.
    EXPECT_EQ(exposureText(0.004), L"1/250");
    EXPECT_EQ(exposureText(0.0333), L"1/30");
    EXPECT_EQ(exposureText(0.25), L"0.250000");

    PropertyGrid grid(nullptr);
    ExposureParameter* log = grid.addExposureParameter(L"Exposure", 0.00001, 30, 0.004, 1, false, false).second;
    log->setLogarithmic(true);
    EXPECT_FLOAT_EQ(static_cast<float>(log->fromSliderPosition(0)), 0.00001f);
    // Halfway on the logarithmic scale from 0.00001 to 30 is 0.00001 times the square root of
    // 3000000, about 0.0173, which snaps to 1/60. In the other direction 1/60 lies at about 49.7
    // and is rounded to position 50.
    EXPECT_FLOAT_EQ(static_cast<float>(log->fromSliderPosition(50)), 1.0f / 60);
    EXPECT_EQ(log->toSliderPosition(0.004), 40);
    EXPECT_EQ(log->toSliderPosition(1.0 / 60), 50);

    ExposureParameter* linear = grid.addExposureParameter(L"Linear", 0, 1, 0.5, 1, false, false).second;
    // Position 0 would be a time of zero, so it gives 1/120 instead. Position 2 is 0.02 and snaps
    // to 1/60, 3 is 0.03 and snaps to 1/30; 0.12 is kept as it is, while 0.13 becomes 1/8.
    EXPECT_FLOAT_EQ(static_cast<float>(linear->fromSliderPosition(0)), 1.0f / 120);
    EXPECT_FLOAT_EQ(static_cast<float>(linear->fromSliderPosition(2)), 1.0f / 60);
    EXPECT_FLOAT_EQ(static_cast<float>(linear->fromSliderPosition(3)), 1.0f / 30);
    EXPECT_FLOAT_EQ(static_cast<float>(linear->fromSliderPosition(12)), 0.12f);
    EXPECT_FLOAT_EQ(static_cast<float>(linear->fromSliderPosition(13)), 1.0f / 8);

    Recorder<double> seen;
    log->eventValueChanged.push_back(seen.handler());
    // Refreshing with the device's own double value reports it once, not at every refresh.
    log->setValue(0.0123456789);
    log->setValue(0.0123456789);
    EXPECT_EQ(seen.values.size(), 1u);
    EXPECT_EQ(log->spinBox()->edit()->text(), "1/81 sec");

    log->spinBox()->edit()->setText("1/250");
    QTest::keyClick(log->spinBox(), Qt::Key_Return);
    // The report may arrive after the key press has returned, so the test waits for it.
    ASSERT_TRUE(qtviewtest::waitFor([&] { return seen.values.size() == 2; }));
    EXPECT_FLOAT_EQ(static_cast<float>(seen.values.back()), 0.004f);
    log->spinBox()->edit()->setText("1/0");
    QTest::keyClick(log->spinBox(), Qt::Key_Return);
    // Division by zero names no time, so no report may follow. The pause gives a late one the
    // chance to arrive before the count is checked.
    QTest::qWait(150);
    EXPECT_EQ(seen.values.size(), 2u);

    QtDecimalSpinner::ExpValidator validator;
    int unused = 0;
    // Unfinished fractions and the empty text must pass, or nobody could type "1/250" character by
    // character. Whether a text names a time is decided later, on Return or when the field loses
    // the focus.
    for (const char* ok : {"", "1/", "/4", "1/250", "0.5", "12"}) {
        QString s = ok;
        EXPECT_EQ(validator.validate(s, unused), QValidator::Acceptable) << ok;
    }
    for (const char* bad : {"abc", ",", "1/2/3"}) {
        QString s = bad;
        EXPECT_EQ(validator.validate(s, unused), QValidator::Invalid) << bad;
    }
}

TEST(ExposureRow, LettersAreRefusedAndAnUnreadableTextGivesWayToTheValue)
{
    PropertyGrid grid(nullptr);
    ExposureParameter* row = grid.addExposureParameter(L"Exposure", 0.00001, 30, 0.004, 1, false, false).second;
    // Gives the focus somewhere to go, for the check further down that leaving the field restores
    // its text.
    auto* other = new QLineEdit(&grid);
    grid.show();
    // A widget only gets the keyboard focus in an active window, so the focus checks below depend
    // on this.
    ASSERT_TRUE(testsupport::activate(&grid));
    Recorder<double> seen;
    row->eventValueChanged.push_back(seen.handler());
    QtDecimalSpinner* box = row->spinBox();
    QLineEdit* edit = box->edit();
    ASSERT_EQ(edit->text(), "1/250 sec");
    box->setFocus();
    ASSERT_TRUE(qtviewtest::waitFor([&] { return box->hasFocus(); }));

    // Typed over the number, over the whole text and into the number's middle: the keys do not reach the text.
    box->selectAll();
    QTest::keyClicks(box, "xyz");
    EXPECT_EQ(edit->text(), "1/250 sec");
    edit->selectAll();
    QTest::keyClicks(box, "xyz");
    EXPECT_EQ(edit->text(), "1/250 sec");
    edit->setCursorPosition(2);
    QTest::keyClicks(box, "e!");
    EXPECT_EQ(edit->text(), "1/250 sec");

    // Texts that pass while typing but name no time: Return or leaving the field shows the value again.
    for (const char* text : {"1/ sec", "/ sec", " sec", "1/0 sec", "nan sec"}) {
        // setText goes round the key filter, which is how these texts get into the field at all.
        // The old text is back as soon as the key press returns, with no waiting.
        edit->setText(text);
        QTest::keyClick(box, Qt::Key_Return);
        EXPECT_EQ(edit->text(), "1/250 sec") << text;
    }
    edit->setText("1/ sec");
    other->setFocus();
    ASSERT_TRUE(qtviewtest::waitFor([&] { return other->hasFocus(); }));
    EXPECT_EQ(edit->text(), "1/250 sec");
    EXPECT_TRUE(seen.values.empty());

    // A number with the unit still beside it is taken.
    box->setFocus();
    // Selecting through the spinner covers the number and leaves the unit, so the typed digits end
    // up in front of " sec". Selecting through the line edit, as above, covers the unit too.
    box->selectAll();
    QTest::keyClicks(box, "0.5");
    EXPECT_EQ(edit->text(), "0.5 sec");
    QTest::keyClick(box, Qt::Key_Return);
    ASSERT_TRUE(qtviewtest::waitFor([&] { return seen.values.size() == 1; }));
    EXPECT_FLOAT_EQ(static_cast<float>(seen.values.back()), 0.5f);
}

TEST(PictureBox, LendsAGraphicsObjectToThePaintCallableAndKeepsMouseEventsToItself)
{
    QWidget parent;
    auto* box = new PictureBox(&parent);
    box->resize(64, 32);
    int paints = 0;
    // Here one callable is assigned, where the rows take a list of handlers.
    box->eventPaint = [&](orvix::Graphics* g) {
        EXPECT_NE(g, nullptr);
        ++paints;
    };
    std::vector<QPoint> presses;
    box->eventMousePress = [&](QMouseEvent* e) { presses.push_back(e->position().toPoint()); };
    // Rendering into a pixmap makes the box paint without being shown. More than one paint is
    // allowed.
    box->grab();
    EXPECT_GE(paints, 1);
    QTest::mousePress(box, Qt::LeftButton, Qt::NoModifier, QPoint(10, 20));
    EXPECT_EQ(presses, std::vector<QPoint>{QPoint(10, 20)});
    EXPECT_TRUE(box->hasMouseTracking());
}

TEST(Accordion, HeadersOpenAndClosePagesAndSinglePageModeClosesTheOthers)
{
    QtAccordion accordion(nullptr);
    QtAccordionPage* a = accordion.addPage(L"A");
    QtAccordionPage* b = accordion.addPage(L"B");
    // Shares its title with the page before it, which matters for the single-page check below.
    QtAccordionPage* b2 = accordion.addPage(L"B");
    EXPECT_FALSE(a->isExpanded());
    std::string events;
    a->header->onExpanded.push_back([&](IViewBase*) { events += "open "; });
    a->header->onCollapsed.push_back([&](IViewBase*) { events += "close "; });
    // The press alone toggles the page: the state is checked before the release is sent.
    QTest::mousePress(a->header, Qt::LeftButton);
    EXPECT_TRUE(a->isExpanded());
    QTest::mouseRelease(a->header, Qt::LeftButton);
    QTest::mousePress(a->header, Qt::LeftButton);
    EXPECT_FALSE(a->isExpanded());
    EXPECT_EQ(events, "open close ");

    a->setExpanded(true);
    b2->setExpanded(true);
    accordion.setMultiExpand(false);
    // Opening b closes a, but b2 stays open; it has the same title as the pressed page.
    QTest::mousePress(b->header, Qt::LeftButton);
    EXPECT_FALSE(a->isExpanded());
    EXPECT_TRUE(b->isExpanded());
    EXPECT_TRUE(b2->isExpanded());

    auto* one = new QWidget();
    one->resize(10, 24);
    auto* two = new QWidget();
    two->resize(10, 30);
    a->content()->addWidget(one);
    a->content()->addWidget(two);
    // The heights are set again after adding, as a layout may resize its widgets. updateSize then
    // gives the page's child their sum, 24 + 30 = 54.
    one->resize(10, 24);
    two->resize(10, 30);
    a->updateSize();
    EXPECT_EQ(a->child(0)->sizeHint(0).height(), 54);
    accordion.clear();
    EXPECT_TRUE(accordion.pages().empty());
}

// Puts every row kind into one picture to be looked at; the only condition checked is that the
// window appears. The long label and the long info text are there to show wrapping.
TEST(PropertyGrid, AllRowKindsOnOnePage)
{
    PropertyGrid grid(nullptr);
    grid.addBoolParameter(L"Switch", true);
    grid.addListParameter(L"List", {L"Mono8", L"RGB8"}, L"RGB8");
    grid.addStringParameter(L"Text", L"Some text");
    grid.addFilenameParameter(L"File name", L"/home/user/pictures/image.png");
    grid.addInfoParameter(L"Info", L"A read-only text that wraps when it is longer than the editor column is wide");
    grid.addPushParameter(L"Push");
    grid.addIntParameterEx(L"Integer with a long label that wraps", 0, 4095, 1024, 1, {}, orvix::IntLinear, false,
                           false);
    grid.addIntParameterEx(L"Hexadecimal", 0, 65535, 255, 1, {}, orvix::IntHexNumber, false, false);
    grid.addIntParameterEx(L"IP address", 0, 0xFFFFFFFFLL, 0xC0A80101, 1, {}, orvix::IntIPv4Address, false, true);
    grid.addFloatParameter(L"Gain", 0, 48, 12.5);
    grid.addExposureParameter(L"Exposure", 0.00001, 30, 0.004, 1, false, false);
    grid.addDynListParameter(L"Items", {L"First", L"Second"}, L"First");
    grid.resize(520, grid.minimumHeight() + 140);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    qtviewtest::screenshot(&grid, "property_grid_rows");
}

} // namespace
