#pragma once
#include "view_interfaces/IViewBase.h"

#include <QAbstractSpinBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QTimer>

#include <algorithm>
#include <optional>
#include <vector>

namespace app::QtView {

// A spin box over a 64-bit integer or a double with its own text form: a range with a step, or a set of valid
// values. Its events carry its own view part as sender.
template <typename T> class SpinBoxBase : public QAbstractSpinBox, public IViewBase {
public:
    explicit SpinBoxBase(QWidget* parent, std::vector<T> validValues = {})
        : QAbstractSpinBox(parent), validValues_(std::move(validValues))
    {
        std::sort(validValues_.begin(), validValues_.end());
        connect(this, &QAbstractSpinBox::editingFinished, this, [this] { finishEditing(); });
    }

    virtual QString textFromValue(T value) const = 0;

    T value() const { return value_; }
    T minimum() const { return minimum_; }
    T maximum() const { return maximum_; }
    T step() const { return step_; }
    void setValue(T v) { value_ = v; }
    void setMinimum(T v) { minimum_ = v; }
    void setMaximum(T v) { maximum_ = v; }
    void setStep(T v) { step_ = v; }
    void setPrefix(const QString& p) { prefix_ = p; }
    void setSuffix(const QString& s) { suffix_ = s; }
    QString prefix() const { return prefix_; }
    QString suffix() const { return suffix_; }
    const std::vector<T>& validValues() const { return validValues_; }
    // Shows the text of the current value.
    void showValue() { lineEdit()->setText(textFromValue(value_)); }
    // Range, step, value and access, without a report: locked makes it read-only and disabled, readOnly also
    // drops the step buttons.
    void applyState(T step, T minimum, T maximum, T value, bool locked, bool readOnly)
    {
        const QSignalBlocker block(this);
        step_ = step;
        minimum_ = minimum;
        maximum_ = maximum;
        value_ = value;
        showValue();
        setReadOnly(locked || readOnly);
        setEnabled(!(locked || readOnly));
        setButtonSymbols(readOnly ? QAbstractSpinBox::NoButtons : QAbstractSpinBox::UpDownArrows);
    }
    // The unit after the number; a unit widens the box so that number and unit fit.
    void setUnit(const QString& unit)
    {
        suffix_ = unit;
        showValue();
        if (!unit.isEmpty()) {
            setMinimumWidth(110);
        }
    }

    QValidator::State validate(QString& input, int& /*pos*/) const override
    {
        bool empty = false;
        const std::optional<T> number = read(input, empty);
        if (empty) {
            return QValidator::Intermediate;
        }
        if (!number) {
            return QValidator::Invalid;
        }
        if (!validValues_.empty()) {
            return std::find(validValues_.begin(), validValues_.end(), *number) != validValues_.end()
                       ? QValidator::Acceptable
                       : QValidator::Intermediate;
        }
        if (*number < minimum_ || *number > maximum_) {
            return QValidator::Intermediate;
        }
        return onGrid(*number) ? QValidator::Acceptable : QValidator::Intermediate;
    }

    void fixup(QString& input) const override
    {
        bool empty = false;
        const std::optional<T> number = read(input, empty);
        if (empty) {
            input = textFromValue(minimum_);
            return;
        }
        if (!number) {
            return;
        }
        input = textFromValue(snap(*number));
    }

    void stepBy(int steps) override
    {
        if (isReadOnly()) {
            return;
        }
        const T before = value_;
        if (validValues_.empty()) {
            const long double next = static_cast<long double>(value_) + static_cast<long double>(steps) * step_;
            value_ = next <= static_cast<long double>(minimum_)   ? minimum_
                     : next >= static_cast<long double>(maximum_) ? maximum_
                                                                  : static_cast<T>(next);
        } else {
            const auto count = static_cast<long long>(validValues_.size());
            const long long i =
                std::lower_bound(validValues_.begin(), validValues_.end(), value_) - validValues_.begin();
            const long long n = std::clamp<long long>(steps, -i, count - 1 - i);
            value_ = validValues_[static_cast<std::size_t>(std::clamp<long long>(i + n, 0, count - 1))];
        }
        if (value_ != before) {
            fireEvent(eventValueChanged, static_cast<IViewBase*>(this), value_);
        }
    }

    std::vector<std::function<void(IViewBase*, T)>> eventValueChanged;

protected:
    // The number in a text, without prefix and suffix; empty sets empty.
    virtual std::optional<T> parse(const QString& text) const = 0;
    // Whether a number in range lies on the step grid.
    virtual bool onGrid(T) const { return true; }
    // Clamps into the range, then onto the grid or the nearest valid value not above.
    virtual T snap(T number) const
    {
        T v = std::clamp(number, minimum_, std::max(minimum_, maximum_));
        if (!validValues_.empty()) {
            auto it = std::upper_bound(validValues_.begin(), validValues_.end(), v);
            v = it == validValues_.begin() ? validValues_.front() : *(it - 1);
        }
        return v;
    }

    StepEnabled stepEnabled() const override
    {
        StepEnabled flags;
        if (value_ < maximum_) {
            flags |= StepUpEnabled;
        }
        if (value_ > minimum_) {
            flags |= StepDownEnabled;
        }
        return flags;
    }

    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Enter) {
            emit editingFinished();
            event->accept();
            return;
        }
        if (event->key() == Qt::Key_Escape) {
            showValue();
            event->accept();
            return;
        }
        QAbstractSpinBox::keyPressEvent(event);
    }

    void focusInEvent(QFocusEvent* event) override
    {
        QAbstractSpinBox::focusInEvent(event);
        QTimer::singleShot(0, this, [this] { selectAll(); });
    }

    std::optional<T> read(const QString& input, bool& empty) const
    {
        QString text = input.trimmed();
        if (!prefix_.isEmpty() && text.startsWith(prefix_)) {
            text = text.mid(prefix_.size());
        }
        if (!suffix_.isEmpty() && text.endsWith(suffix_)) {
            text.chop(suffix_.size());
        }
        text = text.trimmed();
        empty = text.isEmpty();
        return empty ? std::nullopt : parse(text);
    }

    T value_ = 0;
    T minimum_ = 0;
    T maximum_ = 99;
    T step_ = 1;
    QString prefix_;
    QString suffix_;
    std::vector<T> validValues_;

private:
    void finishEditing()
    {
        if (isReadOnly()) {
            return;
        }
        QString text = lineEdit()->text();
        int pos = 0;
        if (validate(text, pos) != QValidator::Acceptable) {
            fixup(text);
        }
        bool empty = false;
        const std::optional<T> number = read(text, empty);
        if (number && *number != value_) {
            value_ = *number;
            fireEvent(eventValueChanged, static_cast<IViewBase*>(this), value_);
        }
    }
};

} // namespace app::QtView
