#pragma once
#include "vyn_ui/PropRangeControl.h"

#include "vyn/PropInteger.h"

#include <QAbstractSpinBox>
#include <QLineEdit>
#include <QSlider>

#include <optional>
#include <vector>

namespace vyn::ui {

using ValueHandlers = std::vector<std::function<void(app::IViewBase*, long long)>>;

// A slider over the whole signed 64-bit range: 10000 positions mapped onto [minimum, maximum].
class PropIntSlider : public app::CaptureFocus<QSlider> {
public:
    explicit PropIntSlider(QWidget* parent);

    // Store and place the handle; they fire nothing.
    void setRange(long long min, long long max);
    void setValue(long long v);
    void updatePosition();
    void onValueChanged(int position);

    const int steps = 10000;
    long long value = 0;
    long long minimum = 0;
    long long maximum = 99;
    // The user moved the handle to this value.
    ValueHandlers valueMovedHandlers;
    // Keys and wheel: move by this many increments.
    ValueHandlers stepHandlers;

protected:
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

// A spin box for 64-bit values in base 10 or 16 that keeps its own value and range and only reports what the user
// committed; the control writes the device and shows what the device then holds.
class PropIntSpinBox : public app::CaptureFocus<QAbstractSpinBox> {
public:
    PropIntSpinBox(QWidget* parent, int base);

    enum class Parse { Empty, Invalid, Valid };
    struct Parsed {
        Parse kind = Parse::Empty;
        long long value = 0;
    };

    void setMinimum(long long v) { minimum = v; }
    void setMaximum(long long v) { maximum = v; }
    void setSingleStep(long long v) { singleStep = v; }
    void setPrefix(const QString& text) { prefix = text; }
    void setSuffix(const QString& text) { suffix = text; }
    // Values outside a non-empty set are not acceptable, and fix-up moves to an entry of it.
    void setValidValues(std::vector<long long> values) { validValues = std::move(values); }
    void setValue(long long v);
    // Shows a text in place of the value (the error state).
    void showText(const QString& text);

    QString textFromValue(long long v) const;
    Parsed parseText(const QString& text) const;

    QValidator::State validate(QString& text, int& position) const override;
    void fixup(QString& text) const override;
    void stepBy(int steps) override;
    StepEnabled stepEnabled() const override;

    void onEditingFinished();

    long long value = 0;
    long long minimum = 0;
    long long maximum = 99;
    long long singleStep = 1;
    QString prefix;
    QString suffix;
    const int base;
    std::vector<long long> validValues;
    ValueHandlers valueCommittedHandlers;
    ValueHandlers stepHandlers;

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

// The line edit of addresses and read-only integers: Return commits, Escape restores.
class IntLineEdit : public EscapeLineEdit {
public:
    using EscapeLineEdit::EscapeLineEdit;
};

// The editor of an Integer feature: slider and spin box, a spin box alone or a line edit by representation.
class PropIntControl : public PropRangeControl<vyn::PropInteger, long long> {
public:
    // Shows first, when given, instead of reading the feature; a read that raised raises here.
    PropIntControl(vyn::PropInteger property, QWidget* parent, vyn::Grabber* grabber,
                   const IntControlValues* first = nullptr);

    // Any thread.
    static IntControlValues read(const vyn::PropInteger& prop);
    void update_all() override { readAndShow(this); }
    void showValues(const ControlValues& values) override { showValuesOf(this, values); }
    void display(const IntControlValues& values);
    void set_value(long long v);
    void step_value(long long steps);
    void apply_slider_value(long long v);
    void ip_editing_finished();
    void show_error() override;

    PropIntSlider* slider = nullptr;
    PropIntSpinBox* spinBox = nullptr;
    IntLineEdit* lineEdit = nullptr;
    int representation = 0;
    long long minimum = 0;
    long long maximum = 0;
    int incrementMode = 0;
    long long increment = 1;
    std::vector<long long> validValues;
    long long value = 0;

private:
    // Raises where a read raises.
    static void readInto(const vyn::PropInteger& prop, IntControlValues& values);
};

} // namespace vyn::ui
