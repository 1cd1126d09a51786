/*
 * Converts a bounded number to slider positions and text and back, for two editor rows: a general
 * float row and an exposure row that reads and shows fractions such as 1/250. The current number
 * is kept in value_. Input from the slider, the spin box or a caller is clamped, dropped if
 * nothing changed, copied to the controls and reported through eventValueChanged. The controls'
 * signals are blocked during those copies, otherwise one control would answer the other. The
 * limits must be stored before a position is computed, because the mapping reads them.
 */
#include "qtview/FloatParameter.h"

#include "helper/TextUtil.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QTimer>

#include <spdlog/spdlog.h>

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>

namespace app::QtView {

FloatParamBase::FloatParamBase(std::vector<double> validValues, double minimum, double maximum, double value)
    : minimum_(minimum), maximum_(maximum), value_(value), validValues_(std::move(validValues))
{
    // Sorted once here; updateState leaves the list alone. FloatParameter hands this sorted
    // member, not its own argument, to the spin box.
    std::sort(validValues_.begin(), validValues_.end());
}

void FloatParamBase::updateState(double minimum, double maximum, double value, double increment, bool, bool)
{
    minimum_ = minimum;
    maximum_ = maximum;
    value_ = value;
    increment_ = increment;
}

// With mapping 1, equal slider steps are equal ratios instead of equal differences, and g undoes
// it. The logarithm of zero is minus infinity and that of a negative number is NaN, so
// toSliderPosition must cope with both.
double FloatParamBase::f(double x) const
{
    return mapping_ == 1 ? std::log(x) : x;
}

double FloatParamBase::g(double x) const
{
    return mapping_ == 1 ? std::exp(x) : x;
}

int FloatParamBase::toSliderPosition(double x) const
{
    // The share of the mapped range is scaled to steps_, and the added 0.5 turns the later cut to
    // int into rounding. With the linear mapping, limits 0 and 10 and 100 steps, 2.56 gives 25.6 +
    // 0.5 = 26.1, so position 26.
    const double p = (f(x) - f(minimum_)) * (static_cast<float>(steps_) / (f(maximum_) - f(minimum_))) + 0.5;
    int position = 0;
    // When both limits and x are equal, the formula multiplies zero by infinity and yields NaN.
    // Converting NaN or a number beyond the int range is undefined in C++, so these cases are
    // settled before the cast.
    if (std::isnan(p)) {
        position = 0;
    } else if (p < static_cast<double>(INT_MIN)) {
        position = sliderMaximum_;
    } else if (p > static_cast<double>(INT_MAX)) {
        position = sliderMaximum_;
    } else {
        position = static_cast<int>(p);
    }
    return std::clamp(position, sliderMinimum_, sliderMaximum_);
}

double FloatParamBase::fromSliderPosition(int position) const
{
    double v = g(f(minimum_) + (f(maximum_) - f(minimum_)) / steps_ * position);
    // Going through log and exp can land slightly outside the limits, hence the clamp. Snapping
    // comes last and may move the value past a limit again, so the rows clamp the result once
    // more.
    v = std::min(v, maximum_);
    v = std::max(v, minimum_);
    return snapValue(v);
}

// ---- decimal spin box

FormattingDoubleSpinBox::FormattingDoubleSpinBox(QWidget* parent, std::vector<double> validValues, int notation,
                                                 int precision)
    : SpinBoxBase<double>(parent, std::move(validValues)), notation_(notation), precision_(precision)
{
}

QString FormattingDoubleSpinBox::textFromValue(double x) const
{
    QString number;
    if (notation_ == 2) {
        number = QString::number(x, 'E', precision_);
    } else if (x >= std::pow(10.0, precision_)) {
        // From 10 to the power of precision_ upwards, the G format would switch to an exponent.
        // With precision 5, 123456.7 is shown as 123457 instead of 1.2346E+05.
        number = QString::number(x, 'F', 0);
    } else {
        number = QString::number(x, 'G', precision_);
    }
    QString text = prefix_ + number;
    if (!suffix_.isEmpty()) {
        text += QLatin1Char(' ') + suffix_;
    }
    return text;
}

// The C locale's reading whatever the user's locale: the longest leading number counts.
std::optional<double> FormattingDoubleSpinBox::parse(const QString& text) const
{
    const std::string s = text.toStdString();
    double v = 0;
    // from_chars stops at the first character that does not fit, so "12.5 mm" gives 12.5. It skips
    // no leading blanks, and text without a number at its start, or a number out of range, yields
    // nullopt.
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (error != std::errc() || end == s.data()) {
        return std::nullopt;
    }
    return v;
}

// ---- exposure spinner

QValidator::State QtDecimalSpinner::ExpValidator::validate(QString& shown, int&) const
{
    // The unit stays where the box put it; only the number between is judged. Without this, the box's own text
    // counted as invalid, and the line edit then let any letters in.
    QString input = shown;
    if (box_ != nullptr) {
        if (!box_->prefix().isEmpty() && input.startsWith(box_->prefix())) {
            input.remove(0, box_->prefix().size());
        }
        if (!box_->suffix().isEmpty() && input.endsWith(box_->suffix())) {
            input.chop(box_->suffix().size());
        }
    }
    // The verdict is either Acceptable or Invalid, so whatever the user passes through while
    // typing has to count as acceptable, an emptied field included.
    if (input.isEmpty()) {
        return Acceptable;
    }
    bool ok = false;
    input.toFloat(&ok);
    if (ok) {
        return Acceptable;
    }
    input.toInt(&ok, 10);
    if (ok) {
        return Acceptable;
    }
    const QStringList parts = input.split(QLatin1Char('/'));
    if (parts.size() == 2) {
        bool leftOk = false;
        bool rightOk = false;
        parts[0].toInt(&leftOk, 10);
        parts[1].toInt(&rightOk, 10);
        // One side of the slash may be empty, so "1/" passes on the way to "1/250", and "/250"
        // passes while the numerator is replaced. A lone slash is refused.
        if ((leftOk && (parts[1].isEmpty() || rightOk)) || (parts[0].isEmpty() && rightOk)) {
            return Acceptable;
        }
    }
    return Invalid;
}

QtDecimalSpinner::QtDecimalSpinner(QWidget* parent) : QSpinBox(parent)
{
    lineEdit()->installEventFilter(this);
    lineEdit()->setValidator(new ExpValidator(lineEdit(), this));
}

std::wstring QtDecimalSpinner::cleanTextDotted() const
{
    return cleanText().replace(QLatin1Char(','), QLatin1Char('.')).toStdWString();
}

bool QtDecimalSpinner::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == lineEdit() && event->type() == QEvent::FocusOut) {
        const std::wstring text = cleanTextDotted();
        // text_ holds the text last stored or reported, so leaving the field without an edit fires
        // nothing.
        if (text != text_) {
            text_ = text;
            fireEvent(eventTextChanged, nullptr, text);
        }
    }
    return QSpinBox::eventFilter(watched, event);
}

// text_ is taken before the key is handled, so it lags behind the field by the latest keystroke.
// Return and Enter report the text even when it is unchanged, and are not passed on to the base
// class.
void QtDecimalSpinner::keyPressEvent(QKeyEvent* event)
{
    text_ = cleanTextDotted();
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        fireEvent(eventTextChanged, nullptr, text_);
        event->accept();
        return;
    }
    QAbstractSpinBox::keyPressEvent(event);
}

// The box's integer is a slider position and cannot be read from text such as 1/250. Integer and
// text are therefore kept side by side: this returns the stored integer, and textFromValue returns
// the stored text whatever number it is given.
int QtDecimalSpinner::valueFromText(const QString&) const
{
    return stored_;
}

QString QtDecimalSpinner::textFromValue(int) const
{
    return QString::fromStdWString(text_);
}

// ---- float row

FloatParameter::FloatParameter(double minimum, double maximum, double value, double increment,
                               std::vector<double> validValues, orvix::FloatRepresentation representation, bool locked,
                               bool readOnly, QWidget* parent)
    : FloatParamBase(validValues, minimum, maximum, value), PropertyGridParameterBase<QWidget>(parent)
{
    // Other representations get neither slider nor spin box, which is why the methods below test
    // both for null. The slider's presence is settled here; a later updateState with another
    // readOnly neither adds nor removes it.
    if (representation == orvix::FloatPureNumber || representation == orvix::FloatLinear ||
        representation == orvix::FloatLogarithmic) {
        if (representation != orvix::FloatPureNumber && !readOnly) {
            slider_ = new QSlider(Qt::Horizontal, this);
            connect(slider_, &QSlider::valueChanged, this, [this](int p) { setValue(fromSliderPosition(p)); });
        }
        spinBox_ = new FormattingDoubleSpinBox(this, validValues_, 0, 5);
        // Without this, Qt would report intermediate values during typing, such as 2 and 25 on the
        // way to 250.
        spinBox_->setKeyboardTracking(false);
        spinBox_->setMinimumWidth(80);
        spinBox_->setAlignment(Qt::AlignRight);
        spinBox_->eventValueChanged.push_back([this](IViewBase*, double v) { setValue(v); });
    }
    updateState(minimum, maximum, value, increment, locked, readOnly);
    layOutEditor(this, slider_, {spinBox_});
    installEventFilters();
}

void FloatParameter::updateState(double minimum, double maximum, double value, double increment, bool locked,
                                 bool readOnly)
{
    FloatParamBase::updateState(minimum, maximum, value, increment, locked, readOnly);
    if (slider_ != nullptr) {
        // A new range can shift the slider's value by itself, and unblocked that would come back
        // through setValue as if the user had moved it.
        const QSignalBlocker block(slider_);
        slider_->setRange(sliderMinimum_, sliderMaximum_);
        slider_->setValue(toSliderPosition(value));
        slider_->setEnabled(!locked);
    }
    if (spinBox_ != nullptr) {
        spinBox_->applyState(validValues_.empty() ? increment : 1.0, minimum, maximum, value, locked, readOnly);
    }
}

void FloatParameter::setValue(double x)
{
    // std::clamp requires the upper bound not to be below the lower one. With crossed limits, say
    // 5 and 3, the upper bound becomes 5 and the result is 5.
    const double y = std::clamp(x, minimum_, std::max(minimum_, maximum_));
    if (y == value_) {
        return;
    }
    value_ = y;
    // Blocking the row's signals silences only the event; the controls below still follow.
    // Listeners run before the controls are updated, but value_ is already new.
    if (!signalsBlocked()) {
        fireEvent(eventValueChanged, nullptr, y);
    }
    if (slider_ != nullptr) {
        const QSignalBlocker block(slider_);
        // The handle moves to the place of the stored value, which can differ from where it was
        // dropped once the value was snapped or clamped.
        slider_->setValue(toSliderPosition(y));
    }
    if (spinBox_ != nullptr) {
        const QSignalBlocker block(spinBox_);
        spinBox_->setValue(y);
        spinBox_->showValue();
    }
}

void FloatParameter::setSingleStep(int step)
{
    if (slider_ != nullptr) {
        slider_->setSingleStep(step);
    }
    if (spinBox_ != nullptr) {
        spinBox_->setStep(step);
    }
}

void FloatParameter::setUnitText(const std::wstring& unit)
{
    if (spinBox_ == nullptr) {
        return;
    }
    spinBox_->setUnit(QString::fromStdWString(unit));
}

// ---- exposure row

std::wstring exposureText(double x)
{
    if (x <= 0.0) {
        return L"0.000000";
    }
    if (x < 0.25) {
        // The denominator is rounded to the nearest integer: 0.004 gives 1/250, and 0.15 gives
        // 6.67 + 0.5, cut to 1/7. The text can thus be coarser than value_.
        return L"1/" + std::to_wstring(static_cast<long long>(1.0 / x + 0.5));
    }
    wchar_t buffer[64];
    std::swprintf(buffer, 64, L"%.6f", x);
    return buffer;
}

ExposureParameter::ExposureParameter(double minimum, double maximum, double value, double increment, bool locked,
                                     bool readOnly, QWidget* parent)
    : FloatParamBase({}, minimum, maximum, value), PropertyGridParameterBase<QWidget>(parent)
{
    slider_ = new QSlider(Qt::Horizontal, this);
    // The range comes before the value, because QSlider forces a value into its current range. The
    // signal is connected after both, so this setup does not reach positionChosen while spinBox_
    // is still missing.
    slider_->setRange(sliderMinimum_, sliderMaximum_);
    slider_->setValue(toSliderPosition(value));
    connect(slider_, &QSlider::valueChanged, this, [this](int p) { positionChosen(p, true); });
    spinBox_ = new QtDecimalSpinner(this);
    spinBox_->setMinimumWidth(80);
    spinBox_->setAlignment(Qt::AlignRight);
    spinBox_->eventTextChanged.push_back([this](IViewBase*, std::wstring text) { textTyped(text); });
    connect(spinBox_, &QSpinBox::valueChanged, this, [this](int p) { positionChosen(p, false); });
    updateState(minimum, maximum, value, increment, locked, readOnly);
    layOutEditor(this, slider_, {spinBox_});
    installEventFilters();
}

void ExposureParameter::showValue(double value, int position)
{
    // Without the block, setValue would signal positionChosen, which would replace the exact value
    // by the one computed from the position. Text and integer are stored first because the box
    // asks for them when it formats.
    const QSignalBlocker block(spinBox_);
    spinBox_->setShownText(exposureText(value));
    spinBox_->setStoredInteger(position);
    spinBox_->setValue(position);
    // The spinner shows the stored text only when it formats; make it do so for an unchanged position too.
    spinBox_->edit()->setText(spinBox_->prefix() + QString::fromStdWString(exposureText(value)) + spinBox_->suffix());
}

void ExposureParameter::updateState(double minimum, double maximum, double value, double increment, bool locked,
                                    bool readOnly)
{
    FloatParamBase::updateState(minimum, maximum, value, increment, locked, readOnly);
    const int position = toSliderPosition(value);
    {
        const QSignalBlocker block(slider_);
        slider_->setRange(sliderMinimum_, sliderMaximum_);
        slider_->setValue(position);
        slider_->setEnabled(!locked);
    }
    const QSignalBlocker block(spinBox_);
    spinBox_->setSingleStep(1);
    // These are bounds for slider positions, not seconds.
    spinBox_->setRange(0, 100);
    // Must precede showValue, which builds the field's text from the current suffix. A unit given
    // through setUnitText lasts only until the next call of this method.
    spinBox_->setSuffix(QStringLiteral(" sec"));
    showValue(value, position);
    spinBox_->setReadOnly(locked || readOnly);
    spinBox_->setEnabled(!(locked || readOnly));
    spinBox_->setButtonSymbols(readOnly ? QAbstractSpinBox::NoButtons : QAbstractSpinBox::UpDownArrows);
}

void ExposureParameter::setValue(double x)
{
    // Compared after the rounding that the row stores, so that refreshing a row with the device's own double
    // value does not report it again and again.
    const double y = static_cast<float>(std::clamp(x, minimum_, std::max(minimum_, maximum_)));
    if (y == value_) {
        return;
    }
    const int p = toSliderPosition(y);
    value_ = y;
    {
        const QSignalBlocker block(slider_);
        slider_->setValue(p);
    }
    // Unlike FloatParameter::setValue, this row updates its controls first, so listeners already
    // find the new text and position.
    showValue(y, p);
    if (!signalsBlocked()) {
        fireEvent(eventValueChanged, nullptr, y);
    }
}

void ExposureParameter::positionChosen(int p, bool fromSlider)
{
    const double v = static_cast<float>(std::clamp(fromSliderPosition(p), minimum_, std::max(minimum_, maximum_)));
    if (v == value_) {
        return;
    }
    value_ = v;
    showValue(v, p);
    // When the slider is the source its handle stays where the user put it, even if the value
    // snapped to a preset. A step of the spin box has to move the slider along.
    if (!fromSlider) {
        const QSignalBlocker block(slider_);
        slider_->setValue(p);
    }
    if (!signalsBlocked()) {
        fireEvent(eventValueChanged, nullptr, v);
    }
}

void ExposureParameter::textTyped(const std::wstring& text)
{
    const std::vector<std::string> parts = helper::split(helper::toUtf8(text), '/');
    // strtol sets errno only on failure, so it is cleared first. The int check matters where long
    // is wider than int. An empty string or one without leading digits fails; text after the
    // digits is ignored.
    auto readInt = [](const std::string& s, long& out) {
        char* end = nullptr;
        errno = 0;
        out = std::strtol(s.c_str(), &end, 10);
        return end != s.c_str() && errno == 0 && out >= INT_MIN && out <= INT_MAX;
    };
    // A text that is no exposure time gives way to the row's value, as the other number fields do.
    const auto refuse = [this] { showValue(value_, toSliderPosition(value_)); };
    double value = 0;
    if (parts.size() == 2) {
        long n = 0;
        long d = 0;
        if (!readInt(parts[0], n) || !readInt(parts[1], d)) {
            spdlog::warn("Failed to parse string: spinBox_->eventTextChanged.");
            refuse();
            return;
        }
        if (d == 0) {
            refuse();
            return;
        }
        // "1/250" becomes 1 divided by 250, or 0.004, in float.
        value = static_cast<float>(n) / static_cast<float>(d);
    } else {
        std::string first = parts.empty() ? std::string() : parts[0];
        // from_chars does not skip blanks, so they are removed here. For blank text the search
        // returns npos, everything is erased and the parse below fails.
        first.erase(0, first.find_first_not_of(" \t\n\r\f\v"));
        float v = 0;
        const auto [end, error] = std::from_chars(first.data(), first.data() + first.size(), v);
        // from_chars also reads "inf" and "nan", which must not reach the clamp in setValue.
        if (error != std::errc() || end == first.data() || !std::isfinite(v)) {
            spdlog::warn("Failed to parse string: spinBox_->eventTextChanged.");
            refuse();
            return;
        }
        value = v;
    }
    // The value is applied after 100 ms, clamped but not snapped, so a typed 1/100 is not drawn to
    // a preset. With this as context, Qt drops the call if the row is destroyed first.
    QTimer::singleShot(100, this, [this, value] { setValue(value); });
}

double ExposureParameter::snapValue(double value) const
{
    static const float presets[] = {1.0f / 20000, 1.0f / 10000, 1.0f / 4000, 1.0f / 2000, 1.0f / 1000, 1.0f / 500,
                                    1.0f / 250,   1.0f / 120,   1.0f / 60,   1.0f / 30,   1.0f / 15,   1.0f / 8,
                                    1.0f / 4,     1.0f / 2,     1.0f,        2.0f,        4.0f};
    const auto F = [this](float x) { return static_cast<float>(f(x)); };
    // Half a slider step on the mapped scale. With the linear mapping, limits 0 and 4 and 100
    // steps it is 0.02, so position 6, or 0.24, becomes 0.25.
    const float tolerance = (F(static_cast<float>(maximum_)) - F(static_cast<float>(minimum_))) / (2.0f * steps_);
    float current = static_cast<float>(value);
    for (float preset : presets) {
        if (std::fabs(F(preset) - F(current)) < tolerance) {
            // Later presets are compared with the preset just taken, not with the original value,
            // so the order of the table affects the result when presets lie closer together than
            // the tolerance.
            current = preset;
        }
    }
    return current;
}

void ExposureParameter::setSingleStep(int step)
{
    slider_->setSingleStep(step);
    // The next updateState sets the spin box back to a step of 1; the slider keeps its step.
    spinBox_->setSingleStep(step);
}

void ExposureParameter::setUnitText(const std::wstring& unit)
{
    spinBox_->setSuffix(QStringLiteral(" ") + QString::fromStdWString(unit));
}

void ExposureParameter::triggerRepaint()
{
    // repaint paints at once and must not run inside a paint event, so it waits for the event
    // loop. The call lapses if the row is destroyed before then.
    QTimer::singleShot(0, this, [this] {
        repaint();
        if (parentWidget() != nullptr) {
            parentWidget()->repaint();
        }
    });
}

} // namespace app::QtView
