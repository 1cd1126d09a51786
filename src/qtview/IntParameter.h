#pragma once
#include "qtview/PropertyGrid.h"
#include "qtview/SpinBoxBase.h"

#include <QSlider>

namespace app::QtView {

// Integer spin box in base 10 or 16 (upper-case digits after the prefix).
class PropIntSpinBox : public SpinBoxBase<long long> {
public:
    PropIntSpinBox(QWidget* parent, std::vector<long long> validValues, int base);
    QString textFromValue(long long value) const override;
    int base() const { return base_; }

protected:
    std::optional<long long> parse(const QString& text) const override;
    bool onGrid(long long number) const override;
    long long snap(long long number) const override;

private:
    int base_;
};

// A slider of 10000 positions over a 64-bit range. Its events carry its own view part as sender.
class IntSlider : public QSlider, public IViewBase {
public:
    explicit IntSlider(QWidget* parent);

    void setRange64(long long minimum, long long maximum);
    void setValue64(long long value) { value_ = value; }
    long long value64() const { return value_; }
    // Moves the handle to the stored value without a report.
    void updatePosition();

    std::vector<std::function<void(IViewBase*, long long)>> eventWheelSteps;
    std::vector<std::function<void(IViewBase*, long long)>> eventValueChanged;

protected:
    void wheelEvent(QWheelEvent* event) override;

private:
    int steps_ = 10000;
    long long value_ = 0;
    long long minimum_ = 0;
    long long maximum_ = 99;
};

// The editor of a 64-bit integer row: slider and spin box, spin box only, hexadecimal, or an address text.
class IntParameter : public PropertyGridParameterBase<QWidget> {
public:
    IntParameter(std::int64_t minimum, std::int64_t maximum, std::int64_t value, std::int64_t increment,
                 std::vector<std::int64_t> validValues, orvix::IntRepresentation representation, bool locked,
                 bool readOnly, QWidget* parent);

    // Clamps, shows, and reports a changed value (unless the row's signals are blocked).
    void setValue(std::int64_t value);
    // Range, value, step and access without a report.
    void updateState(std::int64_t minimum, std::int64_t maximum, std::int64_t value, std::int64_t increment,
                     bool locked, bool readOnly);
    void setUnitText(const std::wstring& unit);
    std::int64_t value() const { return value_; }
    std::int64_t minimum() const { return minimum_; }
    std::int64_t maximum() const { return maximum_; }
    IntSlider* slider() const { return slider_; }
    PropIntSpinBox* spinBox() const { return spinBox_; }
    QLineEdit* addressField() const { return address_; }

    // The value the slider stands for, snapped to the step grid or the valid values.
    std::int64_t snapped(std::int64_t value) const;
    // The value count wheel notches away.
    std::int64_t stepped(long long count) const;

    std::vector<std::function<void(IViewBase*, std::int64_t)>> eventValueChanged;

private:
    IntSlider* slider_ = nullptr;
    PropIntSpinBox* spinBox_ = nullptr;
    QLineEdit* address_ = nullptr;
    std::int64_t minimum_;
    std::int64_t maximum_;
    std::int64_t value_;
    std::vector<std::int64_t> validValues_;
    orvix::IntRepresentation representation_;
    std::int64_t increment_ = 1;
};

// The text of an integer in a representation: "True"/"False", hexadecimal, IPv4, MAC, else decimal.
QString valueToString(std::int64_t value, orvix::IntRepresentation representation);

} // namespace app::QtView
