// The integer control: text of the spin box, snapping to the grid and the value set, stepping without overflow,
// and the widgets each representation gets.
#include "UiTestSupport.h"

#include "vyn_ui/PropIntControl.h"

#include "vyn/PropInteger.h"

#include <QLineEdit>
#include <QTest>

using namespace vyn::ui;

namespace {

// Tests the integer control from its parts up to the whole widget on a camera. The spin box and
// the slider are first driven alone, with limits set by hand, to check text, grid, value set and
// the mapping of 64-bit values onto slider positions. The camera tests then build a control on a
// feature, act through its widgets or its step and slider methods, and read the feature back to
// see what was written. The control works from its own copy of the value and limits, so the tests
// call update_all() after changing the feature and before the next action.
struct TextCase {
    int base;
    const char* prefix;
    const char* suffix;
    long long minimum, maximum, step;
    const char* typed;
    QValidator::State state;
    const char* fixed; // after fixup; nullptr: unchanged
};

} // namespace

// Each row validates the typed text and then repairs it. Repair clamps to the limits and goes down
// to the grid counted from the minimum: with 0 to 95 in steps of 10, 37 becomes 30, and 1000 is
// first cut to 95 and then becomes 90. Text that can't be a number in the given base is Invalid
// and stays as typed.
TEST(IntSpinBoxText, ParsesValidatesAndFixesLikeTheDeviceGrid)
{
    const TextCase cases[] = {
        {10, "", "", 0, 95, 10, "37", QValidator::Intermediate, "30"},
        {10, "", "", 0, 95, 10, "1000", QValidator::Intermediate, "90"},
        {10, "", "", 0, 95, 10, "", QValidator::Intermediate, "0"},
        {10, "", "", 0, 95, 10, "+5", QValidator::Invalid, nullptr},
        {10, "", "", 0, 95, 10, "-", QValidator::Invalid, nullptr},
        {10, "", "", 0, 95, 10, "40", QValidator::Acceptable, "40"},
        {10, "", "ms", 0, 1000, 1, "100 ms", QValidator::Acceptable, "100 ms"},
        {10, "", "ms", 0, 1000, 1, "100ms", QValidator::Acceptable, "100 ms"},
        {10, "", "ms", 0, 1000, 1, "  100  ", QValidator::Acceptable, "100 ms"},
        {16, "0x", "", 0, 4095, 1, "0xff", QValidator::Acceptable, "0xFF"},
        {16, "0x", "", 0, 4095, 1, "0xfg", QValidator::Invalid, nullptr},
        {10, "", "", INT64_MIN, INT64_MAX, 1, "9223372036854775808", QValidator::Invalid, nullptr},
        {10, "", "", INT64_MIN, INT64_MAX, 1, "-9223372036854775808", QValidator::Acceptable, "-9223372036854775808"},
        // The whole 64-bit range with a step: no overflow in the grid test.
        {10, "", "", INT64_MIN, INT64_MAX, 2, "9223372036854775807", QValidator::Intermediate, "9223372036854775806"},
        // A step of 0 from a broken device is taken as 1.
        {10, "", "", 0, 10, 0, "7", QValidator::Acceptable, "7"},
    };
    for (const auto& c : cases) {
        PropIntSpinBox box(nullptr, c.base);
        box.setPrefix(c.prefix);
        box.setSuffix(c.suffix);
        box.setMinimum(c.minimum);
        box.setMaximum(c.maximum);
        box.setSingleStep(c.step);
        QString text = c.typed;
        int pos = 0;
        EXPECT_EQ(box.validate(text, pos), c.state) << c.typed;
        box.fixup(text);
        EXPECT_EQ(text, c.fixed ? QString(c.fixed) : QString(c.typed)) << c.typed;
    }
    PropIntSpinBox hex(nullptr, 16);
    hex.setPrefix("0x");
    EXPECT_EQ(hex.textFromValue(255), "0xFF");
    PropIntSpinBox unit(nullptr, 10);
    unit.setSuffix("ms");
    EXPECT_EQ(unit.textFromValue(100), "100 ms");
}

// 3 lies within the limits 1 to 8 and on a grid of 1, so the value set alone keeps it from being
// Acceptable. The repair takes the next lower entry, 2.
TEST(IntSpinBoxText, TypedValuesOutsideTheValueSetAreNotAcceptable)
{
    PropIntSpinBox box(nullptr, 10);
    box.setMinimum(1);
    box.setMaximum(8);
    box.setValidValues({1, 2, 4, 8});
    QString text = "3";
    int pos = 0;
    EXPECT_EQ(box.validate(text, pos), QValidator::Intermediate);
    box.fixup(text);
    EXPECT_EQ(text, "2");
    text = "4";
    EXPECT_EQ(box.validate(text, pos), QValidator::Acceptable);
}

TEST(IntSpinBoxText, ArrowsStopAtTheLimits)
{
    PropIntSpinBox box(nullptr, 10);
    box.setMinimum(5);
    box.setMaximum(5);
    box.setValue(5);
    EXPECT_EQ(box.stepEnabled(), QAbstractSpinBox::StepNone);
    // Raising the maximum leaves the value at 5, now the lower limit, so just the way up opens.
    box.setMaximum(9);
    EXPECT_EQ(box.stepEnabled(), QAbstractSpinBox::StepUpEnabled);
    box.setValue(9);
    EXPECT_EQ(box.stepEnabled(), QAbstractSpinBox::StepDownEnabled);
}

// The width of this range, 2^64 - 1, does not fit into a signed 64-bit integer, so the mapping
// can't simply subtract the limits as long long. Both ends have to be hit exactly, in both
// directions. The calls qualified with QSlider:: work on positions from 0 to 10000, the
// unqualified ones on feature values.
TEST(IntSlider, MapsTheWholeRangeOntoItsPositions)
{
    PropIntSlider slider(nullptr);
    slider.setRange(INT64_MIN, INT64_MAX);
    slider.setValue(INT64_MAX);
    EXPECT_EQ(slider.QSlider::value(), 10000);
    slider.setValue(INT64_MIN);
    EXPECT_EQ(slider.QSlider::value(), 0);
    long long moved = 0;
    slider.valueMovedHandlers.push_back([&](app::IViewBase*, long long v) { moved = v; });
    // Moves the position as a drag would; the handler must get the 64-bit feature value and not
    // the position.
    slider.QSlider::setValue(10000);
    EXPECT_EQ(moved, INT64_MAX);
    // A range of a single value has zero width, which a proportional mapping can't divide by;
    // position 0 is expected.
    slider.setRange(7, 7);
    EXPECT_EQ(slider.QSlider::value(), 0);
}

class IntControlTest : public UiCameraTest {
protected:
    // Parent of the controls. Those on a test's stack are destroyed before this member and take
    // themselves off its child list, so the host does not delete them a second time.
    QWidget host;
};

// A slider value goes down to the grid, but if that gives the current value again it moves one
// step up, so that a small move still has an effect. With an increment of 8 and the feature at min
// + 8: min + 12 would fall back to min + 8 and so becomes min + 16, min + 23 becomes min + 16, and
// min + 25 becomes min + 24.
TEST_F(IntControlTest, SliderValuesSnapToTheGridBelowOrOneStepUp)
{
    auto width = features().findInteger("Width");
    PropIntControl control(width, &host, grabber.get());
    const long long min = control.minimum, inc = control.increment;
    // With an increment of 1, inc / 2 is 0 and the first case would ask for the value already set.
    ASSERT_GT(inc, 1);
    width.setValue(min + inc);
    control.update_all();
    struct Case {
        long long slider, written;
    };
    for (auto [slider, written] : {Case{min + inc + inc / 2, min + 2 * inc}, Case{min + 3 * inc - 1, min + 2 * inc},
                                   Case{min + 3 * inc + 1, min + 3 * inc}}) {
        // Every case starts from the same value, because the result depends on where the feature
        // stands before the move.
        width.setValue(min + inc);
        control.update_all();
        control.apply_slider_value(slider);
        EXPECT_EQ(width.getValue(), written) << slider;
    }
}

TEST_F(IntControlTest, OneStepUpNeverPassesTheMaximum)
{
    auto width = features().findInteger("Width");
    PropIntControl control(width, &host, grabber.get());
    width.setValue(width.maximum());
    control.update_all();
    // A maximum between two grid points, as some devices report it.
    control.maximum = control.value + control.increment / 2;
    BoxCatcher boxes;
    // Going down to the grid gives the current value, and one step up would be half an increment
    // beyond the maximum. So neither is written, and no message box appears.
    control.apply_slider_value(control.maximum);
    EXPECT_TRUE(boxes.texts.isEmpty()) << "nothing above the maximum was written";
    EXPECT_EQ(width.getValue(), width.maximum());
}

TEST_F(IntControlTest, StepsAreBoundedAndNeverOverflow)
{
    auto width = features().findInteger("Width");
    host.show();
    PropIntControl control(width, &host, grabber.get());
    width.setValue(width.minimum());
    control.update_all();
    control.slider->setFocus();
    QTest::keyClick(control.slider, Qt::Key_PageUp, Qt::ControlModifier);
    // Ctrl with PageUp makes 100 steps. They may reach past the top of the feature's range, in
    // which case the step ends at the maximum.
    EXPECT_EQ(width.getValue(), std::min<long long>(width.minimum() + 100 * control.increment, width.maximum()));
    control.update_all();
    QTest::keyClick(control.slider, Qt::Key_PageDown, Qt::ControlModifier);
    EXPECT_EQ(width.getValue(), width.minimum());

    // An increment so large that 100 steps leave the 64-bit range.
    control.update_all();
    // 100 steps of this size are about 25 times INT64_MAX, so multiplying before comparing with
    // the limits would overflow.
    control.increment = INT64_MAX / 4;
    control.step_value(100);
    EXPECT_EQ(width.getValue(), width.maximum());
    control.update_all();
    // Set after update_all(), so that the refresh can't replace it before the step.
    control.increment = INT64_MAX / 4;
    control.step_value(-100);
    EXPECT_EQ(width.getValue(), width.minimum());
}

// In a value set a step goes from entry to entry, whatever the distance: 2 goes up to 4, a further
// step stays at 4, and one down returns to 2. Between the actions update_all() brings the
// control's value up to date with the feature.
TEST_F(IntControlTest, ValueSetsStepToTheNeighbouringEntry)
{
    auto binning = features().findInteger("BinningHorizontal");
    PropIntControl control(binning, &host, grabber.get());
    ASSERT_EQ(control.incrementMode, 1);
    ASSERT_EQ(control.validValues, (std::vector<long long>{1, 2, 4}));
    binning.setValue(2);
    control.update_all();
    control.step_value(1);
    EXPECT_EQ(binning.getValue(), 4);
    control.update_all();
    control.step_value(1);
    EXPECT_EQ(binning.getValue(), 4);
    control.update_all();
    control.step_value(-1);
    EXPECT_EQ(binning.getValue(), 2);
    control.update_all();
    // 3 lies between the entries 2 and 4 and ends on the lower one. That is the current value, and
    // here it stays, unlike on a grid, where the slider would go one step up.
    control.apply_slider_value(3);
    EXPECT_EQ(binning.getValue(), 2);
    // From a value between two entries one step up is the next entry, not the one after it.
    control.value = 3;
    control.step_value(1);
    EXPECT_EQ(binning.getValue(), 4);
    control.update_all();
    // The same from above: one step down from 3 is 2, not 1.
    control.value = 3;
    control.step_value(-1);
    EXPECT_EQ(binning.getValue(), 2);
}

TEST_F(IntControlTest, TypedTextIsCommittedOnTheGridOnEnter)
{
    host.show();
    auto width = features().findInteger("Width");
    PropIntControl control(width, &host, grabber.get());
    const long long min = control.minimum, inc = control.increment;
    EXPECT_EQ(control.spinBox->suffix, "px");
    control.spinBox->setFocus();
    control.spinBox->selectAll();
    // One above a grid point, so the commit has to bring it down to min + inc. Everything was
    // selected before, so the typed digits replace the old number together with its unit.
    QTest::keyClicks(control.spinBox, QString::number(min + inc + 1));
    QTest::keyClick(control.spinBox, Qt::Key_Return);
    EXPECT_EQ(width.getValue(), min + inc);

    // Escape drops the edit without writing.
    control.update_all();
    control.spinBox->selectAll();
    QTest::keyClicks(control.spinBox, QString::number(min + 2 * inc));
    QTest::keyClick(control.spinBox, Qt::Key_Escape);
    EXPECT_EQ(width.getValue(), min + inc);
    // The text is checked as well as the feature, because the dropped edit must also disappear
    // from the display, with the unit back in place.
    EXPECT_EQ(control.spinBox->findChild<QLineEdit*>()->text(), QString("%1 px").arg(min + inc));

    // Clearing the text commits the minimum.
    control.spinBox->selectAll();
    // Empty text counts as unfinished input, not as invalid, so Return repairs it to the minimum
    // and writes that.
    QTest::keyClick(control.spinBox, Qt::Key_Delete);
    QTest::keyClick(control.spinBox, Qt::Key_Return);
    EXPECT_EQ(width.getValue(), min);
}

// Widgets that a feature does not get stay null, so code using a control has to test the pointers
// first.
TEST_F(IntControlTest, AReadOnlyFeatureGetsALineEdit)
{
    PropIntControl control(features().findInteger("SensorWidth"), &host, grabber.get());
    EXPECT_EQ(control.slider, nullptr);
    EXPECT_EQ(control.spinBox, nullptr);
    ASSERT_NE(control.lineEdit, nullptr);
    EXPECT_TRUE(control.lineEdit->isReadOnly());
    EXPECT_EQ(control.lineEdit->text(), "640");
}

TEST_F(IntControlTest, ADragOverAFeatureThatNeedsAStreamRestartWritesWhenReleased)
{
    startStream();
    auto width = features().findInteger("Width");
    host.show();
    PropIntControl control(width, &host, grabber.get());
    int restarts = 0;
    control.setStreamRestartHandler([&](vyn::Grabber&, const StreamRestartInfo& i) {
        // Counts the restarts; returning the information unchanged lets the stream come back as it
        // was.
        ++restarts;
        return i;
    });
    const auto before = width.getValue();
    control.slider->setSliderDown(true);
    // Positions while the slider is held down. Writing each of them would stop and restart the
    // stream three times, so the write waits for the release and there is a single restart.
    for (int p : {1000, 2000, 3000})
        control.slider->QSlider::setValue(p);
    EXPECT_EQ(restarts, 0);
    EXPECT_EQ(width.getValue(), before);
    control.slider->setSliderDown(false);
    EXPECT_EQ(restarts, 1);
    EXPECT_NE(width.getValue(), before);
    EXPECT_TRUE(grabber->isStreaming());
}

// A slider appears for writable linear and logarithmic features. Pure number, boolean and
// hexadecimal ones get a spin box alone, while addresses and read-only integers get a line edit.
TEST_F(IntControlTest, EachRepresentationGetsItsWidgets)
{
    struct Case {
        const char* feature;
        bool slider, spinBox, lineEdit;
        const char* text; // of the spin box or line edit
    };
    const Case cases[] = {
        {"Width", true, true, false, "640 px"},
        {"DeviceLinkThroughputLimit", true, true, false, "125000000 B/s"}, // logarithmic: like linear
        {"GevSCPD", false, true, false, "0 ns"},                           // pure number
        {"GevGVCPHeartbeatDisable", false, true, false, "0"},              // boolean
        {"UserOutputValueAll", false, true, false, "0x0"},                 // hexadecimal
        {"GevSCDA", false, false, true, "192.168.0.1"},                    // IPv4 address
        {"GevMACAddress", false, false, true, "00:12:ab:cd:ef:01"},        // MAC address, read-only
        {"SensorWidth", false, false, true, "640"},                        // read-only linear
    };
    for (const auto& c : cases) {
        PropIntControl control(features().findInteger(c.feature), &host, grabber.get());
        EXPECT_EQ(control.slider != nullptr, c.slider) << c.feature;
        EXPECT_EQ(control.spinBox != nullptr, c.spinBox) << c.feature;
        EXPECT_EQ(control.lineEdit != nullptr, c.lineEdit) << c.feature;
        // Reads whichever input the control has; with neither, the empty text fails the comparison
        // below.
        const QString text = control.spinBox ? control.spinBox->findChild<QLineEdit*>()->text()
                                             : (control.lineEdit ? control.lineEdit->text() : QString());
        EXPECT_EQ(text, c.text) << c.feature;
    }
}

TEST_F(IntControlTest, HexadecimalTextIsTypedInEitherCase)
{
    host.show();
    auto outputs = features().findInteger("UserOutputValueAll");
    outputs.setValue(255);
    PropIntControl control(outputs, &host, grabber.get());
    EXPECT_EQ(control.spinBox->findChild<QLineEdit*>()->text(), "0xFF");
    control.spinBox->setFocus();
    control.spinBox->selectAll();
    QTest::keyClicks(control.spinBox, "0xa5");
    // Enter on the keypad is a different key from Return and has to commit too. Lower-case digits
    // are accepted, although the display uses upper case.
    QTest::keyClick(control.spinBox, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(outputs.getValue(), 0xA5);
}

TEST_F(IntControlTest, AnIPv4AddressIsWrittenOnlyWhenComplete)
{
    host.show();
    auto address = features().findInteger("GevSCDA");
    PropIntControl control(address, &host, grabber.get());
    control.lineEdit->setFocus();
    control.lineEdit->selectAll();
    QTest::keyClicks(control.lineEdit, "192.168.1");
    QTest::keyClick(control.lineEdit, Qt::Key_Return);
    EXPECT_EQ(address.getValue(), 0xC0A80001) << "an incomplete address writes nothing";
    // Clears the rejected text first, so that the full address is not typed onto the end of it.
    control.lineEdit->setText(QString());
    QTest::keyClicks(control.lineEdit, "192.168.1.10");
    QTest::keyClick(control.lineEdit, Qt::Key_Return);
    // The ll is needed: 192 shifted by 24 is 3221225472, more than a 32-bit int can hold.
    EXPECT_EQ(address.getValue(), (192ll << 24) | (168 << 16) | (1 << 8) | 10);
    QTest::keyClicks(control.lineEdit, "9");
    QTest::keyClick(control.lineEdit, Qt::Key_Escape);
    EXPECT_EQ(control.lineEdit->text(), "192.168.1.10") << "Escape shows the device's value again";
}

TEST_F(IntControlTest, AReadFailureShowsTheErrorState)
{
    auto width = features().findInteger("Width");
    PropIntControl control(width, &host, grabber.get());
    // The control was built while the device was open, so the failure comes from the refresh. Its
    // old number must not stay on show as if it were current.
    grabber->deviceClose();
    control.refresh();
    EXPECT_FALSE(control.spinBox->isEnabled());
    EXPECT_EQ(control.spinBox->findChild<QLineEdit*>()->text(), "<Error>");
}
