#pragma once
#include "qtview/PropertyGrid.h"
#include "qtview/SpinBoxBase.h"

#include <QSlider>
#include <QSpinBox>
#include <QValidator>

namespace app::QtView {

// What the float rows share: the range, a slider of 101 positions with a linear or logarithmic mapping, and the
// value-changed list. Values are reported as double so that a device's double feature keeps its precision.
class FloatParamBase {
public:
    FloatParamBase(std::vector<double> validValues, double minimum, double maximum, double value);
    virtual ~FloatParamBase() = default;

    virtual double snapValue(double value) const { return value; }
    virtual void setValue(double value) = 0;
    virtual void setSingleStep(int step) = 0;
    virtual void updateState(double minimum, double maximum, double value, double increment, bool locked,
                             bool readOnly);

    void setLogarithmic(bool logarithmic) { mapping_ = logarithmic ? 1 : 0; }
    bool logarithmic() const { return mapping_ == 1; }
    int toSliderPosition(double value) const;
    double fromSliderPosition(int position) const;
    double value() const { return value_; }
    double minimum() const { return minimum_; }
    double maximum() const { return maximum_; }

    std::vector<std::function<void(IViewBase*, double)>> eventValueChanged;

protected:
    double f(double x) const;
    double g(double x) const;

    int sliderMinimum_ = 0;
    int sliderMaximum_ = 100;
    int steps_ = 100;
    int mapping_ = 0;
    double minimum_;
    double maximum_;
    double value_;
    std::vector<double> validValues_;
    double increment_ = 1.0;
};

// Decimal spin box: up to precision significant digits, or scientific notation.
class FormattingDoubleSpinBox : public SpinBoxBase<double> {
public:
    FormattingDoubleSpinBox(QWidget* parent, std::vector<double> validValues, int notation, int precision);
    QString textFromValue(double value) const override;

protected:
    std::optional<double> parse(const QString& text) const override;

private:
    int notation_;
    int precision_;
};

// The exposure spinner: shows a text of its own ("1/250"), counts slider positions, and reports typed texts.
class QtDecimalSpinner : public QSpinBox {
public:
    // Accepts numbers and fractions as they are typed ("1/", "/4", "1/250"), beside the box's prefix and suffix.
    class ExpValidator : public QValidator {
    public:
        explicit ExpValidator(QObject* parent = nullptr, const QSpinBox* box = nullptr) : QValidator(parent), box_(box)
        {
        }
        State validate(QString& input, int& pos) const override;

    private:
        const QSpinBox* box_;
    };

    explicit QtDecimalSpinner(QWidget* parent);

    void setShownText(const std::wstring& text) { text_ = text; }
    void setStoredInteger(int value) { stored_ = value; }
    int storedInteger() const { return stored_; }
    // The line edit, for the tests and the row's layout.
    QLineEdit* edit() const { return lineEdit(); }

    std::vector<std::function<void(IViewBase*, std::wstring)>> eventTextChanged;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    int valueFromText(const QString& text) const override;
    QString textFromValue(int value) const override;

private:
    std::wstring cleanTextDotted() const;

    std::wstring text_;
    int stored_ = 0;
};

// A float row: slider and decimal spin box.
class FloatParameter : public FloatParamBase, public PropertyGridParameterBase<QWidget> {
public:
    FloatParameter(double minimum, double maximum, double value, double increment, std::vector<double> validValues,
                   orvix::FloatRepresentation representation, bool locked, bool readOnly, QWidget* parent);

    void setValue(double value) override;
    void setSingleStep(int step) override;
    void updateState(double minimum, double maximum, double value, double increment, bool locked,
                     bool readOnly) override;
    void setUnitText(const std::wstring& unit);
    QSlider* slider() const { return slider_; }
    FormattingDoubleSpinBox* spinBox() const { return spinBox_; }

private:
    QSlider* slider_ = nullptr;
    FormattingDoubleSpinBox* spinBox_ = nullptr;
};

// The exposure time row: values in seconds, shown as shutter texts ("1/250") below a quarter second, and slider
// positions snapping to the usual exposure times.
class ExposureParameter : public FloatParamBase, public PropertyGridParameterBase<QWidget> {
public:
    ExposureParameter(double minimum, double maximum, double value, double increment, bool locked, bool readOnly,
                      QWidget* parent);

    double snapValue(double value) const override;
    void setValue(double value) override;
    void setSingleStep(int step) override;
    void updateState(double minimum, double maximum, double value, double increment, bool locked,
                     bool readOnly) override;
    void setUnitText(const std::wstring& unit);
    // Repaints the row and its parent once the event loop runs.
    void triggerRepaint();
    QSlider* slider() const { return slider_; }
    QtDecimalSpinner* spinBox() const { return spinBox_; }

private:
    void positionChosen(int position, bool fromSlider);
    void textTyped(const std::wstring& text);
    void showValue(double value, int position);

    QSlider* slider_ = nullptr;
    QtDecimalSpinner* spinBox_ = nullptr;
};

// "1/n" below a quarter second, else the seconds with six decimals.
std::wstring exposureText(double seconds);

} // namespace app::QtView
