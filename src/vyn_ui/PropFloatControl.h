#pragma once
#include "vyn_ui/PropRangeControl.h"

#include "vyn/PropFloat.h"

#include <QDoubleSpinBox>
#include <QSlider>

#include <optional>
#include <vector>

namespace vyn::ui {

// A double spin box that shows values in the device's display notation and precision, reads back exactly what it
// shows (exponent form included) and reports only what the user committed: a step, or an edited text on Return or
// when focus leaves. Passing through the field commits nothing.
class FormattingDoubleSpinBox : public app::CaptureFocus<QDoubleSpinBox> {
public:
    FormattingDoubleSpinBox(QWidget* parent, int notation, int precision);

    QString textFromValue(double value) const override;
    double valueFromText(const QString& text) const override;
    QValidator::State validate(QString& text, int& position) const override;
    void stepBy(int steps) override;

    // Shows the device's value without firing anything.
    void showValue(double value);
    // The value the device reported last.
    double deviceValue() const { return shown; }
    std::optional<double> parse(const QString& text) const;

    void onEditingFinished();

    int notation;
    int precision;
    std::vector<std::function<void(app::IViewBase*, double)>> valueCommittedHandlers;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    double shown = 0;
    QString shownText;
};

// The editor of a Float feature: a 200-position slider (linear or logarithmic) and a formatting spin box.
class PropFloatControl : public PropRangeControl<vyn::PropFloat, int> {
public:
    // Shows first, when given, instead of reading the feature; a read that raised raises here.
    PropFloatControl(vyn::PropFloat property, QWidget* parent, vyn::Grabber* grabber,
                     const FloatControlValues* first = nullptr);

    // Any thread.
    static FloatControlValues read(const vyn::PropFloat& prop);
    void update_all() override { readAndShow(this); }
    void showValues(const ControlValues& values) override { showValuesOf(this, values); }
    void display(const FloatControlValues& values);
    void set_value(double v);
    void slider_moved(int position);
    int slider_position(double v) const;
    void show_error() override;
    // A logarithmic slider needs a positive range.
    bool sliderUsable() const;

    app::CaptureFocus<QSlider>* slider = nullptr;
    FormattingDoubleSpinBox* spinBox = nullptr;
    double minimum = 0;
    double maximum = 0;
    int representation = 0;

private:
    // Raises where a read raises.
    static void readInto(const vyn::PropFloat& prop, FloatControlValues& values);
};

} // namespace vyn::ui
