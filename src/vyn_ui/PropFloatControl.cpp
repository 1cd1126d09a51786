/*
 * Edits a float property with a spin box and, for some representations, a slider of fixed
 * resolution. display() stores the range in minimum and maximum, and the slider's conversions and
 * the clamping of edits work on these members, so they apply the range last read. The spin box
 * never writes by itself: it remembers the last value shown and reports edits through
 * valueCommittedHandlers. Edits from both widgets meet in set_value(), which commits them to the
 * device.
 */
#include "vyn_ui/PropFloatControl.h"
#include "vyn_ui/PropertyDescription.h"

#include <QKeyEvent>
#include <QLineEdit>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace vyn::ui {

namespace {

// One step is half a percent of the range, or of its logarithm: a linear range of 0 to 50 moves by
// 0.25 per step.
constexpr int kSliderSteps = 200;

// Enough decimals that the platform's rounding keeps small values and increments.
int decimalsFor(std::initializer_list<double> values, int precision)
{
    int decimals = 3;
    for (double v : values) {
        // For 0.0005 and a precision of 2 this gives 4 places to reach the first digit plus 3, so
        // 7 decimals. Zero, values of 1 and above and values that are not finite ask for nothing
        // beyond the 3 to start with.
        const double a = std::fabs(v);
        if (a > 0 && std::isfinite(a) && a < 1)
            decimals = std::max(decimals, static_cast<int>(std::ceil(-std::log10(a))) + std::max(precision, 3));
    }
    // A value such as 1e-300 would ask for about 303 decimals; the cap ends that.
    return std::min(decimals, 30);
}

} // namespace

// ---- spin box

FormattingDoubleSpinBox::FormattingDoubleSpinBox(QWidget* parent, int notationCode, int precisionDigits)
    : app::CaptureFocus<QDoubleSpinBox>(parent), notation(notationCode), precision(precisionDigits)
{
    QObject::connect(this, &QAbstractSpinBox::editingFinished, this, [this] { onEditingFinished(); });
}

QString FormattingDoubleSpinBox::textFromValue(double value) const
{
    return formatFloatValue(notation, precision, locale(), value);
}

// Reads a number as typed, with or without prefix and unit. The user's locale has precedence; the
// C locale with its decimal point is tried only for text the locale rejects.
std::optional<double> FormattingDoubleSpinBox::parse(const QString& input) const
{
    QString t = input.trimmed();
    if (!prefix().isEmpty() && t.startsWith(prefix()))
        t = t.mid(prefix().size());
    // The suffix is set with a leading blank; trimmed, it matches both "5 ms" and "5ms".
    const QString unit = suffix().trimmed();
    if (!unit.isEmpty() && t.endsWith(unit))
        t.chop(unit.size());
    t = t.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    bool ok = false;
    double v = locale().toDouble(t, &ok);
    if (!ok)
        v = QLocale::c().toDouble(t, &ok);
    // QLocale also accepts infinity and NaN as numbers; neither may reach the device.
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

double FormattingDoubleSpinBox::valueFromText(const QString& text) const
{
    // Unreadable text falls back to the value last shown, so the spin box does not jump to some
    // other number.
    return parse(text).value_or(shown);
}

QValidator::State FormattingDoubleSpinBox::validate(QString& text, int&) const
{
    // A number out of range counts as intermediate, not invalid, so typing can pass through it:
    // with a range of 10 to 100 the 5 of 50 must be allowed.
    if (auto v = parse(text))
        return *v >= minimum() && *v <= maximum() ? QValidator::Acceptable : QValidator::Intermediate;
    // Part of a number while it is typed: digits, signs, separators and an exponent.
    static const QRegularExpression partial(QStringLiteral("^[\\s0-9eE+\\-.,]*$"));
    QString t = text;
    const QString unit = suffix().trimmed();
    if (!unit.isEmpty() && t.trimmed().endsWith(unit))
        t = t.trimmed().chopped(unit.size());
    // Empty text matches as well, so the field can be cleared before a new number is typed.
    return partial.match(t).hasMatch() ? QValidator::Intermediate : QValidator::Invalid;
}

void FormattingDoubleSpinBox::stepBy(int steps)
{
    if (isReadOnly())
        return;
    // Steps from the value last shown, not from half-typed text, and leaves the display alone: the
    // target only goes to the handlers. With 9.5 shown, a step of 1 and a maximum of 10, one step
    // up gives 10.
    const double target = std::clamp(shown + steps * singleStep(), minimum(), maximum());
    app::fireEvent(valueCommittedHandlers, this, target);
}

void FormattingDoubleSpinBox::showValue(double value)
{
    withSignalsBlocked(this, [&] { setValue(value); });
    // Keeps the value in full, whereas setValue() rounds it to the spin box's decimals. shownText
    // is taken after that, because it must equal the formatted text for onEditingFinished() to
    // recognise an untouched field.
    shown = value;
    shownText = lineEdit()->text();
    lineEdit()->setModified(false);
}

void FormattingDoubleSpinBox::onEditingFinished()
{
    if (isReadOnly())
        return;
    const QString text = lineEdit()->text();
    // Compares text and not numbers: if 3.14159 is displayed as 3.14, leaving the field untouched
    // must not write 3.14 to the device.
    if (text == shownText)
        return;
    auto v = parse(text);
    if (!v) {
        showValue(shown);
        return;
    }
    // Passed on as typed, possibly out of range; the handler that PropFloatControl installs does
    // the clamping.
    app::fireEvent(valueCommittedHandlers, this, *v);
}

void FormattingDoubleSpinBox::keyPressEvent(QKeyEvent* event)
{
    // Restoring shows the remembered value again without reading the device.
    if (!confirmOrRestoreKey(this, event, [this] { showValue(shown); }))
        QDoubleSpinBox::keyPressEvent(event);
}

// ---- control

PropFloatControl::PropFloatControl(vyn::PropFloat property, QWidget* parent, vyn::Grabber* grabberPtr,
                                   const FloatControlValues* first)
    : PropRangeControl<vyn::PropFloat, int>(std::move(property), parent, grabberPtr)
{
    FloatControlValues values;
    if (first)
        values = *first;
    else
        readInto(prop, values);
    // A failure recorded by an earlier read() is raised here, so the constructor fails by
    // exception whether the values were handed in or read just above.
    if (values.failure)
        throw std::runtime_error(values.failure->toStdString());
    auto& strict = vyn::Error::followLibraryBehavior();
    const bool readOnly = values.readOnly;
    const int notation = static_cast<int>(prop.displayNotation(strict));
    // Limited while still 64 bits wide, so the cast to int cannot overflow.
    const int precision = static_cast<int>(std::clamp<int64_t>(prop.displayPrecision(strict), 0, 300));
    representation = static_cast<int>(prop.representation(strict));
    // Representations 0 to 2 get a spin box, and a writable 0 or 1 also gets a slider, which is
    // logarithmic for 1. Any other number leaves both pointers null, which is why they are tested
    // throughout.
    if (representation >= 0 && representation <= 2) {
        if (!readOnly && representation != 2)
            slider = new app::CaptureFocus<QSlider>(Qt::Horizontal, this);
        spinBox = new FormattingDoubleSpinBox(this, notation, precision);
        if (representation == 1)
            spinBox->setStepType(QAbstractSpinBox::AdaptiveDecimalStepType);
    }
    if (slider) {
        setUpSlider(slider, [this](int position) { slider_moved(position); });
        QObject::connect(slider, &QSlider::valueChanged, this, [this](int position) { sliderMoved(slider, position); });
    }
    if (spinBox) {
        // minimum and maximum are looked up at the time of the edit, so the current range counts.
        // The inner std::max keeps the upper bound from falling below the lower one, which
        // std::clamp requires.
        spinBox->valueCommittedHandlers.push_back(
            [this](app::IViewBase*, double v) { set_value(std::clamp(v, minimum, std::max(minimum, maximum))); });
        setUpSpinBox(spinBox);
        spinBox->setDecimals(3);
        spinBox->setSuffix(QStringLiteral(" %1").arg(QString::fromUtf8(prop.unit(strict))));
    }
    display(values);
    if (slider)
        layout->addWidget(slider);
    if (spinBox)
        layout->addWidget(spinBox);
}

// An infinite range cannot be divided into steps, and a logarithmic scale needs both ends above
// zero.
bool PropFloatControl::sliderUsable() const
{
    if (!std::isfinite(minimum) || !std::isfinite(maximum))
        return false;
    return representation != 1 || (minimum > 0 && maximum > 0);
}

int PropFloatControl::slider_position(double v) const
{
    if (maximum == minimum || !sliderUsable())
        return 0;
    // Adding 0.5 makes the final cast round to the nearest step. Linear, 2.5 in 0 to 10 gives 50.5
    // and thus 50; logarithmic, 100 in 1 to 10000 lies halfway and gives 100. The maximum yields
    // 200.5, which the clamp below brings to 200.
    const auto f = [this](double x) { return representation == 1 ? std::log(x) : x; };
    const double p =
        (f(std::clamp(v, minimum, maximum)) - f(minimum)) * (kSliderSteps / (f(maximum) - f(minimum))) + 0.5;
    // The width of a huge range can overflow to infinity and make p NaN, which must not be cast to
    // int.
    if (!std::isfinite(p))
        return 0;
    return static_cast<int>(std::clamp(p, 0.0, static_cast<double>(kSliderSteps)));
}

void PropFloatControl::slider_moved(int position)
{
    if (!sliderUsable())
        return;
    // The inverse of slider_position(): on a logarithmic range of 1 to 10000, position 100 gives
    // 100. The clamp that follows catches results that exp() rounds slightly past an end.
    const auto f = [this](double x) { return representation == 1 ? std::log(x) : x; };
    const double t = f(minimum) + (f(maximum) - f(minimum)) / kSliderSteps * position;
    double v = representation == 1 ? std::exp(t) : t;
    v = std::clamp(v, minimum, std::max(minimum, maximum));
    set_value(v);
}

void PropFloatControl::set_value(double v)
{
    commit("PropFloatControl::set_value()", &vyn::PropFloat::setValue, static_cast<double>(v));
}

void PropFloatControl::show_error()
{
    if (spinBox) {
        showSpinBoxError(spinBox, [&] {
            spinBox->setMinimum(minimum);
            spinBox->setValue(spinBox->minimum());
        });
    }
    if (slider)
        slider->setEnabled(false);
}

void PropFloatControl::readInto(const vyn::PropFloat& prop, FloatControlValues& values)
{
    // The increment is read only in mode 0 and otherwise keeps its default of 0. The callback
    // tests incrementMode, so readRange() has to fill that field before calling it.
    readRange(prop, values, [&](vyn::Error& err) {
        if (values.incrementMode == 0)
            values.increment = prop.increment(err);
    });
}

FloatControlValues PropFloatControl::read(const vyn::PropFloat& prop)
{
    // Unlike the constructor, which calls readInto() directly and lets errors raise, this goes
    // through readValues(), so a raised error can travel to the GUI thread as text in failure.
    return readValues<FloatControlValues>([&](FloatControlValues& values) { readInto(prop, values); });
}

void PropFloatControl::display(const FloatControlValues& values)
{
    // Stored before the failure test because show_error() uses it; maximum keeps its previous
    // value in that case.
    minimum = values.minimum;
    if (values.failed)
        return show_error();
    maximum = values.maximum;
    const int mode = values.incrementMode;
    const double increment = values.increment;
    const double value = values.value;

    const bool locked = isEffectivelyLocked(values.lock);
    const bool readOnly = values.readOnly;
    if (slider) {
        withSignalsBlocked(slider, [&] {
            slider->setRange(0, kSliderSteps);
            // slider_position() works on the members, so minimum and maximum must already hold the
            // new range.
            slider->setValue(slider_position(value));
            slider->setEnabled(!locked && sliderUsable());
        });
    }
    if (spinBox) {
        withSignalsBlocked(spinBox, [&] {
            // Qt shows a special value text in place of the lowest value, so one left set would
            // hide a genuine minimum.
            spinBox->setSpecialValueText(QString());
            // Comes before the range and the value, because QDoubleSpinBox rounds both to the
            // decimals in force: at 3 decimals a minimum of 0.0001 would become 0.
            spinBox->setDecimals(decimalsFor({minimum, maximum, increment, value}, spinBox->precision));
            spinBox->setRange(minimum, maximum);
            // Without a fixed increment the step shrinks only if it exceeds the whole range: Qt's
            // default step of 1 on a range of 0 to 0.5 becomes 0.005.
            if (mode == 0 && increment > 0)
                spinBox->setSingleStep(increment);
            else if (mode != 0 && maximum > minimum && spinBox->singleStep() > maximum - minimum)
                spinBox->setSingleStep((maximum - minimum) / 100);
            spinBox->showValue(value);
            showSpinBoxState(spinBox, locked, readOnly);
        });
    }
}

} // namespace vyn::ui
