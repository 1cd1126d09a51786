// The float control: display formats, reading back what is shown, the linear and logarithmic slider.
#include "UiTestSupport.h"

#include "vyn_ui/PropFloatControl.h"
#include "vyn_ui/PropertyDescription.h"

#include "vyn/PropFloat.h"

#include <QLineEdit>
#include <QTest>

#include <cmath>

using namespace vyn::ui;

TEST(FloatFormat, FollowsTheDisplayNotationAndPrecision)
{
    struct Case {
        int notation, precision;
        double value;
        const char* text;
    };
    // A fixed locale keeps the decimal point the same on any machine.
    const QLocale c = QLocale::c();
    // Notation 2 is scientific, with the precision counting digits after the point: 12345.678 at 3
    // rounds to 1.235E+04. In the other notations the precision does not cut whole digits:
    // 1234567.8 has seven of them at precision 6 and shows as 1234568, and 150 at precision 2
    // stays 150. Trailing zeros are dropped, as in 12.5.
    for (const auto& k : {Case{2, 3, 1500, "1.500E+03"}, Case{0, 6, 1234567.8, "1234568"}, Case{0, 6, 12.5, "12.5"},
                          Case{0, 2, 150, "150"}, Case{0, 3, 0.5, "0.5"}, Case{2, 3, 12345.678, "1.235E+04"},
                          Case{1, 3, 12345.678, "12346"}, Case{0, 6, 0.0004, "0.0004"}})
        EXPECT_EQ(formatFloatValue(k.notation, k.precision, c, k.value), k.text) << k.value;
}

TEST(FloatSpinBox, ReadsBackWhatItShowsAndCommitsOnlyEdits)
{
    QWidget host;
    host.show();
    auto* box = new FormattingDoubleSpinBox(&host, 2, 3);
    // Gives the focus somewhere to go when it leaves the spin box.
    auto* other = new QLineEdit(&host);
    box->setLocale(QLocale::c());
    box->setDecimals(3);
    box->setRange(0, 100000);
    box->setSuffix(" ms");
    // Without keyboard tracking, the half-typed numbers on the way to 2.5E+03 are not reported as
    // values of their own.
    box->setKeyboardTracking(false);
    std::vector<double> commits;
    box->valueCommittedHandlers.push_back([&](app::IViewBase*, double v) { commits.push_back(v); });
    box->showValue(1500);
    auto* edit = box->findChild<QLineEdit*>();
    EXPECT_EQ(edit->text(), "1.500E+03 ms");
    // parse has to undo both the suffix and the exponent to get from the shown text back to 1500.
    EXPECT_EQ(box->parse(edit->text()), 1500.0);

    // Passing through the field commits nothing.
    box->setFocus();
    other->setFocus();
    QApplication::processEvents();
    EXPECT_TRUE(commits.empty());

    box->setFocus();
    // Qt selects the number without the suffix, so the typed text replaces 1.500E+03 and leaves
    // the unit in place.
    box->selectAll();
    QTest::keyClicks(box, "2.5E+03");
    QTest::keyClick(box, Qt::Key_Return);
    ASSERT_EQ(commits.size(), 1u);
    EXPECT_DOUBLE_EQ(commits[0], 2500);

    // Escape puts the shown value back.
    box->selectAll();
    QTest::keyClicks(box, "7");
    QTest::keyClick(box, Qt::Key_Escape);
    // The text returns to 1500 although 2500 was committed: a commit is a request, and the value
    // to fall back on is the one last given to showValue.
    EXPECT_EQ(edit->text(), "1.500E+03 ms");
    EXPECT_EQ(commits.size(), 1u);
}

class FloatControlTest : public UiCameraTest {
protected:
    // As a fixture member, the host outlives the controls that the tests create on the stack as
    // its children. Destroyed first, it would try to delete them.
    QWidget host;
};

TEST_F(FloatControlTest, LinearSliderMapsPositionsOntoTheRange)
{
    auto gain = features().findFloat("Gain");
    PropFloatControl control(gain, &host, grabber.get());
    ASSERT_NE(control.slider, nullptr);
    EXPECT_EQ(control.spinBox->suffix(), " dB");
    // The slider has 200 positions over a range of 0 to 48 dB, so position 100 gives 48 * 100 /
    // 200 = 24, and a gain of 12 maps back to position 50.
    control.slider->setValue(100);
    EXPECT_NEAR(gain.getValue(), 24, 1e-9);
    EXPECT_EQ(control.slider_position(12), 50);
    control.slider->setValue(200);
    EXPECT_NEAR(gain.getValue(), 48, 1e-9);
}

TEST_F(FloatControlTest, LogarithmicSliderSpreadsDecades)
{
    auto exposure = features().findFloat("ExposureTime");
    PropFloatControl control(exposure, &host, grabber.get());
    // Representation 1 is the logarithmic one; the calculation below holds for no other.
    ASSERT_EQ(control.representation, 1);
    const double lo = control.minimum, hi = control.maximum;
    // Slider positions per unit of the natural logarithm. With a range from 10 to 100000, four
    // decades would share 200 positions, 50 each, and 1000 would sit at position 100.
    const double decadeStep = 200 / (std::log(hi) - std::log(lo));
    const int p = static_cast<int>(std::lround((std::log(1000.0) - std::log(lo)) * decadeStep));
    control.slider_moved(p);
    // The position was rounded to a whole number, so the exposure lands near 1000 and not on it.
    // The tolerance is in decades: 0.05 is about 12 percent.
    EXPECT_NEAR(std::log10(exposure.getValue()), 3.0, 0.05);
    EXPECT_EQ(control.slider_position(exposure.getValue()), p);
    EXPECT_EQ(control.spinBox->stepType(), QAbstractSpinBox::AdaptiveDecimalStepType);
}

TEST_F(FloatControlTest, ALogarithmicSliderWithoutPositiveRangeIsDisabledAndWritesNothing)
{
    auto exposure = features().findFloat("ExposureTime");
    PropFloatControl control(exposure, &host, grabber.get());
    const double before = exposure.getValue();
    // The logarithm of zero does not exist, so no position can be calculated from this minimum. It
    // is set on the control alone; the camera keeps its own range.
    control.minimum = 0;
    EXPECT_FALSE(control.sliderUsable());
    EXPECT_EQ(control.slider_position(before), 0);
    BoxCatcher boxes;
    // The move is dropped without a message: the device value stays and no box text is caught.
    control.slider_moved(100);
    EXPECT_EQ(exposure.getValue(), before);
    EXPECT_TRUE(boxes.texts.isEmpty());
}

TEST_F(FloatControlTest, SpinBoxStepsCommitWithinTheDeviceRange)
{
    host.show();
    auto gain = features().findFloat("Gain");
    // Half a step below the maximum of 48, so that a full step up would reach 48.5 and has to be
    // cut off at the limit.
    gain.setValue(47.5);
    PropFloatControl control(gain, &host, grabber.get());
    control.spinBox->setFocus();
    QTest::keyClick(control.spinBox, Qt::Key_Up);
    EXPECT_DOUBLE_EQ(gain.getValue(), 48);
    // Steps start from the device's value, which the change notification brings back.
    ASSERT_TRUE(waitUntil([&] { return control.spinBox->deviceValue() == 48; }));
    // Pressed before the notification arrived, this key would step from the old 47.5 down to 46.5.
    QTest::keyClick(control.spinBox, Qt::Key_Down);
    EXPECT_DOUBLE_EQ(gain.getValue(), 47);
}

TEST_F(FloatControlTest, LockedAndReadOnlyFeaturesCannotBeEdited)
{
    auto map = features();
    PropFloatControl temperature(map.findFloat("DeviceTemperature"), &host, grabber.get());
    // A read-only feature gets no slider at all, whereas the locked one below keeps its slider in
    // a disabled state.
    EXPECT_EQ(temperature.slider, nullptr);
    EXPECT_TRUE(temperature.spinBox->isReadOnly());
    EXPECT_EQ(temperature.spinBox->buttonSymbols(), QAbstractSpinBox::NoButtons);

    // Automatic gain locks the Gain feature. It is switched on before the control is built, so the
    // control has to find the lock while it is being set up.
    map.findEnumeration("GainAuto").setValue("Continuous");
    PropFloatControl gain(map.findFloat("Gain"), &host, grabber.get());
    EXPECT_FALSE(gain.slider->isEnabled());
    EXPECT_TRUE(gain.spinBox->isReadOnly());
}

TEST_F(FloatControlTest, ScientificNotationAndReadFailuresShowAsTheDeviceSays)
{
    PropFloatControl clock(features().findFloat("DeviceClockFrequency"), &host, grabber.get());
    clock.spinBox->setLocale(QLocale::c());
    // Shows the value again after the change of locale, so the text has the decimal point expected
    // below.
    clock.update_all();
    EXPECT_EQ(clock.spinBox->findChild<QLineEdit*>()->text(), "1.250E+08 Hz");

    PropFloatControl gain(features().findFloat("Gain"), &host, grabber.get());
    // The device goes away under a living control, so the next refresh fails to read it. The
    // control must then say so and refuse input instead of keeping the old number.
    grabber->deviceClose();
    gain.refresh();
    EXPECT_FALSE(gain.spinBox->isEnabled());
    EXPECT_FALSE(gain.slider->isEnabled());
    EXPECT_EQ(gain.spinBox->findChild<QLineEdit*>()->text(), "<Error>");
}

TEST_F(FloatControlTest, ADragWritesAtEveryPositionWhenNoRestartIsNeeded)
{
    // The stream has to run, because without it no feature would need a restart and the count of
    // zero would prove nothing.
    startStream();
    auto rate = features().findFloat("AcquisitionFrameRate");
    PropFloatControl control(rate, &host, grabber.get());
    ASSERT_NE(control.slider, nullptr);
    int restarts = 0;
    control.setStreamRestartHandler([&](vyn::Grabber&, const StreamRestartInfo& i) {
        ++restarts;
        return i;
    });
    // AcquisitionFrameRate is not locked by the stream: it is written at every position.
    control.slider->setSliderDown(true);
    // Position 10 of 200 is a twentieth of the range: from 1 to 101 it would be 1 + 100 / 20 = 6.
    // The checks come while the slider is still held down, so the write cannot stem from its
    // release.
    control.slider->setValue(10);
    EXPECT_EQ(restarts, 0);
    EXPECT_NEAR(rate.getValue(), control.minimum + (control.maximum - control.minimum) / 20, 1e-6);
    control.slider->setSliderDown(false);
}
