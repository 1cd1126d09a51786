#include "qtview/IntParameter.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QWheelEvent>

#include <climits>
#include <cmath>

namespace app::QtView {

PropIntSpinBox::PropIntSpinBox(QWidget* parent, std::vector<long long> validValues, int base)
    : SpinBoxBase<long long>(parent, std::move(validValues)), base_(base)
{
}

QString PropIntSpinBox::textFromValue(long long value) const
{
    QString text = prefix_ + QString::number(value, base_).toUpper();
    if (!suffix_.isEmpty()) {
        text += QLatin1Char(' ') + suffix_;
    }
    return text;
}

std::optional<long long> PropIntSpinBox::parse(const QString& text) const
{
    bool ok = false;
    const long long v = text.toLongLong(&ok, base_);
    // toLongLong with base 16 also takes a "0x" of its own; only digits of the base (and a sign) count here.
    if (!ok || text.contains(QLatin1Char('x'), Qt::CaseInsensitive) || text.contains(QLatin1Char('+'))) {
        return std::nullopt;
    }
    return v;
}

bool PropIntSpinBox::onGrid(long long number) const
{
    if (step_ == 0) {
        return true;
    }
    const unsigned long long distance =
        static_cast<unsigned long long>(number) - static_cast<unsigned long long>(minimum_);
    return distance % static_cast<unsigned long long>(step_ < 0 ? -step_ : step_) == 0;
}

long long PropIntSpinBox::snap(long long number) const
{
    long long v = SpinBoxBase<long long>::snap(number);
    if (validValues_.empty() && step_ > 0) {
        const unsigned long long distance =
            static_cast<unsigned long long>(v) - static_cast<unsigned long long>(minimum_);
        v = static_cast<long long>(static_cast<unsigned long long>(v) -
                                   distance % static_cast<unsigned long long>(step_));
    }
    return v;
}

IntSlider::IntSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent)
{
    setRange(0, steps_);
    setSingleStep(1);
    connect(this, &QSlider::valueChanged, this, [this](int position) {
        const double x =
            static_cast<double>(position) / steps_ * (static_cast<double>(maximum_) - static_cast<double>(minimum_)) +
            static_cast<double>(minimum_);
        if (x >= static_cast<double>(maximum_)) {
            value_ = maximum_;
        } else if (x <= static_cast<double>(minimum_)) {
            value_ = minimum_;
        } else {
            value_ = static_cast<long long>(x);
        }
        fireEvent(eventValueChanged, static_cast<IViewBase*>(this), value_);
    });
}

void IntSlider::setRange64(long long minimum, long long maximum)
{
    minimum_ = minimum;
    maximum_ = maximum;
}

void IntSlider::updatePosition()
{
    int position = 0;
    if (maximum_ > minimum_) {
        // A value outside the range (a device can report one for a moment) stands at the nearer end.
        const long long v = std::clamp(value_, minimum_, maximum_);
        const double span =
            static_cast<double>(static_cast<unsigned long long>(maximum_) - static_cast<unsigned long long>(minimum_));
        const double offset =
            static_cast<double>(static_cast<unsigned long long>(v) - static_cast<unsigned long long>(minimum_));
        position = static_cast<int>(steps_ * offset / span);
    }
    const QSignalBlocker block(this);
    setValue(position);
}

void IntSlider::wheelEvent(QWheelEvent* event)
{
    const int dy = event->angleDelta().y();
    if (dy == 0) {
        event->ignore();
        return;
    }
    const bool control = QGuiApplication::keyboardModifiers().testFlag(Qt::ControlModifier);
    const long long count = (dy > 0 ? 1 : -1) * (control ? 10 : 1);
    fireEvent(eventWheelSteps, static_cast<IViewBase*>(this), count);
    event->accept();
}

IntParameter::IntParameter(std::int64_t minimum, std::int64_t maximum, std::int64_t value, std::int64_t increment,
                           std::vector<std::int64_t> validValues, orvix::IntRepresentation representation, bool locked,
                           bool readOnly, QWidget* parent)
    : PropertyGridParameterBase<QWidget>(parent), minimum_(minimum), maximum_(maximum), value_(value),
      validValues_(std::move(validValues)), representation_(representation)
{
    std::sort(validValues_.begin(), validValues_.end());
    std::vector<long long> valid(validValues_.begin(), validValues_.end());
    switch (representation) {
    case orvix::IntLinear:
    case orvix::IntLogarithmic:
        if (!readOnly) {
            slider_ = new IntSlider(this);
        }
        spinBox_ = new PropIntSpinBox(this, valid, 10);
        break;
    // A switch-like integer gets a plain number field instead of failing the whole page it stands on.
    case orvix::IntBoolean:
    case orvix::IntPureNumber:
        spinBox_ = new PropIntSpinBox(this, valid, 10);
        break;
    case orvix::IntHexNumber:
        spinBox_ = new PropIntSpinBox(this, valid, 16);
        spinBox_->setPrefix(QStringLiteral("0x"));
        break;
    case orvix::IntIPv4Address:
    case orvix::IntMACAddress:
        address_ = new QLineEdit(this);
        break;
    default:
        break;
    }
    if (slider_ != nullptr) {
        slider_->eventValueChanged.push_back([this](IViewBase*, long long v) { setValue(snapped(v)); });
        slider_->eventWheelSteps.push_back([this](IViewBase*, long long n) { setValue(stepped(n)); });
    }
    if (spinBox_ != nullptr) {
        spinBox_->setAlignment(Qt::AlignRight);
        spinBox_->setMinimumWidth(80);
        spinBox_->setKeyboardTracking(false);
        spinBox_->eventValueChanged.push_back([this](IViewBase*, long long v) { setValue(v); });
        if (minimum < INT_MIN || maximum > INT_MAX) {
            spinBox_->setMinimumWidth(170);
        }
    }
    updateState(minimum, maximum, value, increment, locked, readOnly);
    layOutEditor(this, slider_, {spinBox_, address_});
    installEventFilters();
}

void IntParameter::updateState(std::int64_t minimum, std::int64_t maximum, std::int64_t value, std::int64_t increment,
                               bool locked, bool readOnly)
{
    minimum_ = minimum;
    maximum_ = maximum;
    value_ = value;
    // The grid arithmetic divides by the step; a step of 0 means no grid.
    increment_ = increment > 0 ? increment : 1;
    if (slider_ != nullptr) {
        const QSignalBlocker block(slider_);
        slider_->setRange64(minimum, maximum);
        slider_->setValue64(value);
        slider_->updatePosition();
        slider_->setEnabled(!locked);
    }
    if (spinBox_ != nullptr) {
        spinBox_->applyState(validValues_.empty() ? increment_ : 1, minimum, maximum, value, locked, readOnly);
    }
    if (address_ != nullptr) {
        const QSignalBlocker block(address_);
        address_->setText(valueToString(value, representation_));
        address_->setReadOnly(locked || readOnly);
    }
}

void IntParameter::setValue(std::int64_t v)
{
    const std::int64_t c = std::clamp(v, minimum_, std::max(minimum_, maximum_));
    if (slider_ != nullptr) {
        const QSignalBlocker block(slider_);
        slider_->setValue64(c);
        slider_->updatePosition();
    }
    if (spinBox_ != nullptr) {
        const QSignalBlocker block(spinBox_);
        spinBox_->setValue(c);
        spinBox_->showValue();
    }
    if (address_ != nullptr) {
        const QSignalBlocker block(address_);
        address_->setText(valueToString(c, representation_));
    }
    if (c != value_) {
        value_ = c;
        if (!signalsBlocked()) {
            fireEvent(eventValueChanged, nullptr, c);
        }
    }
}

void IntParameter::setUnitText(const std::wstring& unit)
{
    if (spinBox_ == nullptr) {
        return;
    }
    spinBox_->setUnit(QString::fromStdWString(unit));
}

std::int64_t IntParameter::snapped(std::int64_t v) const
{
    const std::int64_t d = std::clamp(v, minimum_, std::max(minimum_, maximum_));
    if (validValues_.empty()) {
        const auto r =
            static_cast<std::int64_t>((static_cast<std::uint64_t>(d) - static_cast<std::uint64_t>(minimum_)) %
                                      static_cast<std::uint64_t>(increment_));
        if (r == 0) {
            return d;
        }
        const std::int64_t s = d - r;
        return s == value_ ? value_ + increment_ : s;
    }
    auto it = std::upper_bound(validValues_.begin(), validValues_.end(), d);
    return it == validValues_.begin() ? validValues_.front() : *(it - 1);
}

std::int64_t IntParameter::stepped(long long n) const
{
    if (validValues_.empty()) {
        // In 128 bits: steps of a wide range near the ends of the 64-bit numbers must not wrap.
        const __int128 next = static_cast<__int128>(value_) + static_cast<__int128>(n) * increment_;
        return static_cast<std::int64_t>(std::clamp<__int128>(next, minimum_, std::max(minimum_, maximum_)));
    }
    const auto count = static_cast<long long>(validValues_.size());
    const long long i = std::lower_bound(validValues_.begin(), validValues_.end(), value_) - validValues_.begin();
    const long long k = std::clamp<long long>(i + std::clamp<long long>(n, -i, count - 1 - i), 0, count - 1);
    return validValues_[static_cast<std::size_t>(k)];
}

QString valueToString(std::int64_t value, orvix::IntRepresentation representation)
{
    const auto u = static_cast<std::uint64_t>(value);
    switch (representation) {
    case orvix::IntBoolean:
        return value != 0 ? QStringLiteral("True") : QStringLiteral("False");
    case orvix::IntHexNumber:
        return QStringLiteral("0x%1").arg(u, 0, 16);
    case orvix::IntIPv4Address:
        return QStringLiteral("%1.%2.%3.%4")
            .arg((u >> 24) & 0xFF)
            .arg((u >> 16) & 0xFF)
            .arg((u >> 8) & 0xFF)
            .arg(u & 0xFF);
    case orvix::IntMACAddress: {
        QStringList parts;
        for (int shift = 40; shift >= 0; shift -= 8) {
            parts << QStringLiteral("%1").arg((u >> shift) & 0xFF, 2, 16, QLatin1Char('0'));
        }
        return parts.join(QLatin1Char(':'));
    }
    default:
        return QString::number(value);
    }
}

} // namespace app::QtView
