#pragma once
#include "vyn_ui/PropControlBase.h"

#include <QAbstractSpinBox>
#include <QKeyEvent>
#include <QSlider>

#include <functional>
#include <optional>
#include <utility>

namespace vyn::ui {

// The keys of a spin box that commits only what the user confirmed: Return and keypad Enter finish editing (and
// select the text for the next entry), Escape calls restore to put the device's value back. False for any other
// key, which the box handles as usual.
template <typename F> bool confirmOrRestoreKey(QAbstractSpinBox* box, QKeyEvent* event, F&& restore)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        emit box->editingFinished();
        event->accept();
        box->selectAll();
        return true;
    case Qt::Key_Escape:
        restore();
        event->accept();
        return true;
    default:
        return false;
    }
}

// The slider-and-spin-box plumbing that the Integer and Float editors share: a slider drag that writes at most
// once over a feature the running stream locks, the spin box's set-up, its state after a read and its error
// state. SliderValue is what the slider reports (a position or a value).
template <typename Prop, typename SliderValue> class PropRangeControl : public PropControlBase<Prop> {
public:
    using PropControlBase<Prop>::PropControlBase;

    // The control shows that it could not read the feature.
    virtual void show_error() = 0;

protected:
    void onRefreshFailed(const QString&) override { show_error(); }

    // What the Integer and Float editors read, in this order: read-only, limits, increment mode, the increment
    // (readIncrement), value and lock. values.failed stays set where a read reported an error.
    template <typename Values, typename ReadIncrement>
    static void readRange(const Prop& prop, Values& values, ReadIncrement&& readIncrement)
    {
        values.readOnly = prop.isReadOnly(vyn::Error::followLibraryBehavior());
        vyn::Error err(vyn::ErrorMode::Record);
        values.failed = true;
        values.minimum = prop.minimum(err);
        if (err.isError())
            return;
        values.maximum = prop.maximum(err);
        if (err.isError())
            return;
        values.incrementMode = static_cast<int>(prop.incrementMode(err));
        if (err.isError())
            return;
        readIncrement(err);
        if (err.isError())
            return;
        values.value = prop.getValue(err);
        if (err.isError())
            return;
        values.failed = false;
        values.lock = PropControlBase<Prop>::readLock(prop);
    }

    // apply writes what the slider reports; the slider's own signal calls sliderMoved.
    template <typename Slider>
    void setUpSlider(app::CaptureFocus<Slider>* slider, std::function<void(SliderValue)> apply)
    {
        applySlider = std::move(apply);
        QObject::connect(slider, &QSlider::sliderReleased, this, [this] {
            if (auto v = std::exchange(pendingSliderValue, std::nullopt))
                applySlider(*v);
        });
        this->attachFocus(slider);
    }

    // Writes at once, except while the user drags over a feature whose write stops and sets up the stream
    // again: then once, when the handle is let go.
    void sliderMoved(const QSlider* slider, SliderValue v)
    {
        if (slider->isSliderDown() && this->writeNeedsStreamRestart()) {
            pendingSliderValue = v;
            return;
        }
        applySlider(v);
    }

    // Writes only what the user committed, with room for the value and its unit.
    template <typename Box> void setUpSpinBox(app::CaptureFocus<Box>* box)
    {
        this->attachFocus(box);
        box->setKeyboardTracking(false);
        box->setMinimumWidth(120);
    }

    // After a successful read: editable unless the feature is locked or read-only.
    static void showSpinBoxState(QAbstractSpinBox* box, bool locked, bool readOnly)
    {
        box->setEnabled(true);
        box->setReadOnly(locked || readOnly);
        box->setButtonSymbols(readOnly ? QAbstractSpinBox::NoButtons : QAbstractSpinBox::UpDownArrows);
    }

    // "<Error>" in place of the value, without signals; showText is the box's own way to put it there.
    template <typename Box, typename F> static void showSpinBoxError(Box* box, F&& showText)
    {
        withSignalsBlocked(box, [&] {
            box->setEnabled(false);
            box->setSpecialValueText(QStringLiteral("<Error>"));
            showText();
        });
    }

private:
    std::function<void(SliderValue)> applySlider;
    std::optional<SliderValue> pendingSliderValue;
};

} // namespace vyn::ui
