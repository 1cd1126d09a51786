#include "vyn_ui/PropIntControl.h"
#include "vyn_ui/PropertyDescription.h"

#include <QKeyEvent>
#include <QRegularExpressionValidator>
#include <QWheelEvent>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace vyn::ui {

namespace {

using i128 = __int128;

long long clampTo(i128 v, long long lo, long long hi)
{
    if (v < lo)
        return lo;
    if (v > hi)
        return hi;
    return static_cast<long long>(v);
}

// Position of v in a range whose width can be the whole 64-bit range.
double span(long long lo, long long hi)
{
    return static_cast<double>(static_cast<unsigned long long>(hi) - static_cast<unsigned long long>(lo));
}

// v moved down onto the grid minimum + k * step (v >= minimum); a step below 1 counts as 1.
long long downToGrid(long long v, long long minimum, long long step)
{
    const i128 s = std::max<long long>(step, 1);
    const i128 r = (static_cast<i128>(v) - minimum) % s;
    return static_cast<long long>(static_cast<i128>(v) - r);
}

// The largest entry not above v, or the first when every entry is above it.
long long entryAtOrBelow(const std::vector<long long>& set, long long v)
{
    long long best = set.front();
    for (long long e : set)
        if (e <= v)
            best = e;
    return best;
}

} // namespace

// ---- slider

PropIntSlider::PropIntSlider(QWidget* parent) : app::CaptureFocus<QSlider>(Qt::Horizontal, parent)
{
    QSlider::setRange(0, steps);
    QSlider::setSingleStep(1);
    QObject::connect(this, &QSlider::valueChanged, this, [this](int position) { onValueChanged(position); });
}

void PropIntSlider::setRange(long long min, long long max)
{
    minimum = min;
    maximum = max;
    updatePosition();
}

void PropIntSlider::setValue(long long v)
{
    value = v;
    updatePosition();
}

void PropIntSlider::updatePosition()
{
    int position = 0;
    if (maximum > minimum) {
        const double offset =
            static_cast<double>(static_cast<unsigned long long>(value) - static_cast<unsigned long long>(minimum));
        const double p = steps * offset / span(minimum, maximum);
        position = value <= minimum ? 0 : static_cast<int>(std::clamp(p, 0.0, static_cast<double>(steps)));
    }
    withSignalsBlocked(this, [&] { QSlider::setValue(position); });
}

void PropIntSlider::onValueChanged(int position)
{
    const double x = static_cast<double>(position) / steps * span(minimum, maximum) + static_cast<double>(minimum);
    long long v;
    if (x >= static_cast<double>(maximum))
        v = maximum;
    else if (x <= static_cast<double>(minimum))
        v = minimum;
    else
        v = static_cast<long long>(x);
    value = v;
    app::fireEvent(valueMovedHandlers, this, v);
}

void PropIntSlider::wheelEvent(QWheelEvent* event)
{
    const int delta = event->angleDelta().y();
    if (delta == 0)
        return;
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    app::fireEvent(stepHandlers, this, static_cast<long long>((delta > 0 ? 1 : -1) * (ctrl ? 10 : 1)));
    event->accept();
}

void PropIntSlider::keyPressEvent(QKeyEvent* event)
{
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    long long n = 0;
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Down:
        n = ctrl ? -10 : -1;
        break;
    case Qt::Key_Up:
    case Qt::Key_Right:
        n = ctrl ? 10 : 1;
        break;
    case Qt::Key_PageUp:
        n = ctrl ? 100 : 10;
        break;
    case Qt::Key_PageDown:
        n = ctrl ? -100 : -10;
        break;
    default:
        QSlider::keyPressEvent(event);
        return;
    }
    app::fireEvent(stepHandlers, this, n);
    event->accept();
}

// ---- spin box

PropIntSpinBox::PropIntSpinBox(QWidget* parent, int numberBase)
    : app::CaptureFocus<QAbstractSpinBox>(parent), base(numberBase)
{
    QObject::connect(this, &QAbstractSpinBox::editingFinished, this, [this] { onEditingFinished(); });
}

void PropIntSpinBox::setValue(long long v)
{
    value = v;
    lineEdit()->setText(textFromValue(v));
}

void PropIntSpinBox::showText(const QString& text)
{
    lineEdit()->setText(text);
}

QString PropIntSpinBox::textFromValue(long long v) const
{
    QString text = prefix + QString::number(static_cast<qlonglong>(v), base).toUpper();
    if (!suffix.isEmpty())
        text += QLatin1Char(' ') + suffix;
    return text;
}

PropIntSpinBox::Parsed PropIntSpinBox::parseText(const QString& input) const
{
    QString t = input.trimmed();
    if (!prefix.isEmpty() && t.startsWith(prefix))
        t = t.mid(prefix.size());
    if (!suffix.isEmpty() && t.endsWith(suffix))
        t.chop(suffix.size());
    t = t.trimmed();
    if (t.isEmpty())
        return {Parse::Empty, 0};
    bool negative = false;
    int i = 0;
    if (t[0] == QLatin1Char('-')) {
        negative = true;
        i = 1;
    }
    if (i >= t.size())
        return {Parse::Invalid, 0};
    i128 magnitude = 0;
    const i128 limit = negative ? -static_cast<i128>(INT64_MIN) : static_cast<i128>(INT64_MAX);
    for (; i < t.size(); ++i) {
        const QChar c = t[i];
        int digit;
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digit = c.unicode() - '0';
        else if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            digit = c.unicode() - 'a' + 10;
        else if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            digit = c.unicode() - 'A' + 10;
        else
            return {Parse::Invalid, 0};
        if (digit >= base)
            return {Parse::Invalid, 0};
        magnitude = magnitude * base + digit;
        if (magnitude > limit)
            return {Parse::Invalid, 0};
    }
    return {Parse::Valid, static_cast<long long>(negative ? -magnitude : magnitude)};
}

QValidator::State PropIntSpinBox::validate(QString& text, int&) const
{
    const Parsed p = parseText(text);
    if (p.kind == Parse::Empty)
        return QValidator::Intermediate;
    if (p.kind == Parse::Invalid)
        return QValidator::Invalid;
    if (p.value < minimum || p.value > maximum)
        return QValidator::Intermediate;
    if (!validValues.empty())
        return std::find(validValues.begin(), validValues.end(), p.value) != validValues.end()
                   ? QValidator::Acceptable
                   : QValidator::Intermediate;
    if (downToGrid(p.value, minimum, singleStep) != p.value)
        return QValidator::Intermediate;
    return QValidator::Acceptable;
}

void PropIntSpinBox::fixup(QString& text) const
{
    const Parsed p = parseText(text);
    if (p.kind == Parse::Invalid)
        return;
    long long v = p.kind == Parse::Empty ? minimum : std::clamp(p.value, minimum, std::max(minimum, maximum));
    if (!validValues.empty())
        v = entryAtOrBelow(validValues, v);
    else if (v >= minimum)
        v = downToGrid(v, minimum, singleStep);
    text = textFromValue(v);
}

void PropIntSpinBox::stepBy(int steps)
{
    if (isReadOnly())
        return;
    app::fireEvent(stepHandlers, this, static_cast<long long>(steps));
}

QAbstractSpinBox::StepEnabled PropIntSpinBox::stepEnabled() const
{
    StepEnabled enabled = StepUpEnabled | StepDownEnabled;
    if (value == minimum)
        enabled &= ~StepDownEnabled;
    if (value == maximum)
        enabled &= ~StepUpEnabled;
    return enabled;
}

void PropIntSpinBox::onEditingFinished()
{
    if (isReadOnly() || !lineEdit()->isModified())
        return;
    lineEdit()->setModified(false);
    QString text = lineEdit()->text();
    int position = 0;
    if (validate(text, position) != QValidator::Acceptable)
        fixup(text);
    const Parsed p = parseText(text);
    if (p.kind == Parse::Valid)
        app::fireEvent(valueCommittedHandlers, this, p.value);
}

void PropIntSpinBox::keyPressEvent(QKeyEvent* event)
{
    if (!confirmOrRestoreKey(this, event, [this] { lineEdit()->setText(textFromValue(value)); }))
        QAbstractSpinBox::keyPressEvent(event);
}

// ---- control

PropIntControl::PropIntControl(vyn::PropInteger property, QWidget* parent, vyn::Grabber* grabberPtr,
                               const IntControlValues* first)
    : PropRangeControl<vyn::PropInteger, long long>(std::move(property), parent, grabberPtr)
{
    IntControlValues values;
    if (first)
        values = *first;
    else
        readInto(prop, values);
    if (values.failure)
        throw std::runtime_error(values.failure->toStdString());
    const bool readOnly = values.readOnly;
    representation = static_cast<int>(prop.representation(vyn::Error::followLibraryBehavior()));
    switch (representation) {
    case 1:
        std::fputs("not implemented: VYN_PROPINTREP_LOGARITHMIC\n", stdout);
        [[fallthrough]];
    case 0:
        if (readOnly) {
            lineEdit = new IntLineEdit(this);
        } else {
            slider = new PropIntSlider(this);
            spinBox = new PropIntSpinBox(this, 10);
        }
        break;
    case 2: // shown as a plain number: the device decides what the values mean
    case 3:
        if (readOnly)
            lineEdit = new IntLineEdit(this);
        else
            spinBox = new PropIntSpinBox(this, 10);
        break;
    case 4:
        if (readOnly) {
            lineEdit = new IntLineEdit(this);
        } else {
            spinBox = new PropIntSpinBox(this, 16);
            spinBox->setPrefix(QStringLiteral("0x"));
        }
        break;
    case 5:
        lineEdit = new IntLineEdit(this);
        if (!readOnly) {
            const QString p = QStringLiteral("(((?!25?[6-9])[12]\\d|[1-9])?\\d\\.?\\b)");
            const QRegularExpression pattern(QStringLiteral("^") + p + QStringLiteral("\\.") + p +
                                             QStringLiteral("\\.") + p + QStringLiteral("\\.") + p +
                                             QStringLiteral("$"));
            lineEdit->setValidator(new QRegularExpressionValidator(pattern, this));
            QObject::connect(lineEdit, &QLineEdit::editingFinished, this, [this] {
                guarded("PropIntControl::ip_editing_finished()", [this] { ip_editing_finished(); });
            });
        }
        break;
    case 6:
        std::fputs("not implemented: VYN_PROPINTREP_MACADDRESS\n", stdout);
        lineEdit = new IntLineEdit(this);
        break;
    default:
        break;
    }
    std::fflush(stdout);

    if (slider) {
        setUpSlider(slider, [this](long long v) { apply_slider_value(v); });
        slider->valueMovedHandlers.push_back([this](app::IViewBase*, long long v) { sliderMoved(slider, v); });
        slider->stepHandlers.push_back([this](app::IViewBase*, long long n) { step_value(n); });
    }
    if (spinBox) {
        spinBox->valueCommittedHandlers.push_back([this](app::IViewBase*, long long v) { set_value(v); });
        spinBox->stepHandlers.push_back([this](app::IViewBase*, long long n) { step_value(n); });
        setUpSpinBox(spinBox);
        spinBox->setSuffix(QStringLiteral("%1").arg(QString::fromUtf8(prop.unit(vyn::Error::followLibraryBehavior()))));
    }
    if (lineEdit) {
        attachFocus(lineEdit);
        lineEdit->escapeHandlers.push_back([this](app::IViewBase*) { refreshFromNow(); });
    }
    display(values);
    for (QWidget* w : {static_cast<QWidget*>(slider), static_cast<QWidget*>(spinBox), static_cast<QWidget*>(lineEdit)})
        if (w)
            layout->addWidget(w);
}

void PropIntControl::apply_slider_value(long long v)
{
    v = std::clamp(v, minimum, std::max(minimum, maximum));
    if (incrementMode == 1) {
        if (!validValues.empty())
            set_value(entryAtOrBelow(validValues, v));
        return;
    }
    const long long s = downToGrid(v, minimum, increment);
    if (s == v) {
        set_value(v);
    } else if (s != value) {
        set_value(s);
    } else {
        // One increment up, but never past the maximum.
        const i128 up = static_cast<i128>(value) + std::max<long long>(increment, 1);
        set_value(up <= maximum ? static_cast<long long>(up) : s);
    }
}

void PropIntControl::step_value(long long n)
{
    if (incrementMode == 1) {
        if (validValues.empty())
            return;
        const auto count = static_cast<long long>(validValues.size());
        const auto it = std::lower_bound(validValues.begin(), validValues.end(), value);
        const long long k = it - validValues.begin();
        // From a value between two entries, one step up is the next entry above it, not the one after.
        const bool onEntry = k < count && validValues[k] == value;
        const i128 target = static_cast<i128>(k) + n - (n > 0 && !onEntry ? 1 : 0);
        set_value(validValues[clampTo(target, 0, count - 1)]);
        return;
    }
    const i128 d = static_cast<i128>(n) * std::max<long long>(increment, 1);
    set_value(clampTo(static_cast<i128>(value) + d, minimum, std::max(minimum, maximum)));
}

void PropIntControl::set_value(long long v)
{
    if (maximum >= minimum)
        v = std::clamp(v, minimum, maximum);
    commit("PropIntControl::set_value()",
           static_cast<bool (vyn::PropInteger::*)(int64_t, vyn::Error&)>(&vyn::PropInteger::setValue),
           static_cast<int64_t>(v));
}

void PropIntControl::ip_editing_finished()
{
    int position = 0;
    QString text = lineEdit->text();
    if (!lineEdit->validator() || lineEdit->validator()->validate(text, position) != QValidator::Acceptable)
        return;
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return;
    long long v = 0;
    for (const QString& part : parts)
        v = v * 256 + part.toUInt();
    set_value(v);
}

void PropIntControl::show_error()
{
    if (spinBox) {
        showSpinBoxError(spinBox, [&] {
            spinBox->value = minimum;
            spinBox->showText(QStringLiteral("<Error>"));
        });
    }
    if (lineEdit) {
        withSignalsBlocked(lineEdit, [&] {
            lineEdit->setEnabled(false);
            lineEdit->setText(QStringLiteral("<Error>"));
        });
    }
}

void PropIntControl::readInto(const vyn::PropInteger& prop, IntControlValues& values)
{
    readRange(prop, values, [&](vyn::Error& err) {
        if (values.incrementMode == 1) {
            const auto set = prop.validValueSet(err);
            if (err.isError())
                return;
            values.validValues.assign(set.begin(), set.end());
            std::sort(values.validValues.begin(), values.validValues.end());
            values.increment = 1;
        } else {
            values.increment = values.incrementMode == 0 ? prop.increment(err) : 1;
            // The device's grid starts at the minimum; a step below 1 would have no grid at all.
            if (!err.isError() && values.increment < 1)
                values.increment = 1;
        }
    });
}

IntControlValues PropIntControl::read(const vyn::PropInteger& prop)
{
    return readValues<IntControlValues>([&](IntControlValues& values) { readInto(prop, values); });
}

void PropIntControl::display(const IntControlValues& values)
{
    minimum = values.minimum;
    if (values.failed)
        return show_error();
    maximum = values.maximum;
    incrementMode = values.incrementMode;
    validValues = values.validValues;
    increment = values.increment;
    value = values.value;

    const bool locked = isEffectivelyLocked(values.lock);
    const bool readOnly = values.readOnly;
    if (slider) {
        withSignalsBlocked(slider, [&] {
            slider->setRange(minimum, maximum);
            slider->setValue(value);
            slider->setEnabled(!locked);
        });
    }
    if (spinBox) {
        withSignalsBlocked(spinBox, [&] {
            spinBox->setSpecialValueText(QString());
            spinBox->setMinimum(minimum);
            spinBox->setMaximum(maximum);
            spinBox->setSingleStep(increment);
            spinBox->setValidValues(validValues);
            spinBox->setValue(value);
            showSpinBoxState(spinBox, locked, readOnly);
        });
    }
    if (lineEdit) {
        withSignalsBlocked(lineEdit, [&] {
            lineEdit->setText(propertyValueText(value, representation));
            lineEdit->setEnabled(true);
            lineEdit->setReadOnly(locked || readOnly);
        });
    }
}

} // namespace vyn::ui
