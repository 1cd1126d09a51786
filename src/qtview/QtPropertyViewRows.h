#pragma once
#include "qtview/FloatParameter.h"
#include "qtview/IntParameter.h"
#include "qtview/PictureBox.h"
#include "qtview/PropertyGrid.h"
#include "view_interfaces/ICanvasDisplay.h"
#include "view_interfaces/IPropertyViewAbsParameter.h"
#include "view_interfaces/IPropertyViewColorParameter.h"
#include "view_interfaces/IPropertyViewDynListParameter.h"
#include "view_interfaces/IPropertyViewExposureParameter.h"
#include "view_interfaces/IPropertyViewFilenameParameter.h"
#include "view_interfaces/IPropertyViewInfoParamater.h"
#include "view_interfaces/IPropertyViewListParameter.h"
#include "view_interfaces/IPropertyViewPushParamater.h"
#include "view_interfaces/IPropertyViewRangeParameter.h"
#include "view_interfaces/IPropertyViewStringParameter.h"
#include "view_interfaces/IPropertyViewSwitchParamater.h"

#include <QColor>
#include <QFrame>
#include <QPointer>

#include <memory>

namespace app::QtView {

// What every row shares: the label and the editor the panel made (watched, so that a row used after its page
// was cleared changes nothing), and the forwarding of the widgets' events to the row's own lists. The
// forwarding handlers stay with the widgets but do nothing once the row is gone.
template <typename Interface, typename Editor> class QtRowBase : public Interface {
public:
    explicit QtRowBase(std::pair<PropertyGridLabelBase*, Editor*> widgets)
        : label_(widgets.first), editor_(widgets.second), alive_(std::make_shared<Interface*>(this))
    {
        if (label_ != nullptr) {
            forward(label_->eventFocusOrHover, this->onEntered);
        }
        if (editor_ != nullptr) {
            forward(editor_->eventFocusOrHover, this->onEntered);
        }
    }

    void setEnabled(bool enabled) override
    {
        if (label_ != nullptr) {
            label_->setEnabled(enabled);
        }
        if (editor_ != nullptr) {
            editor_->setEnabled(enabled);
        }
    }

    void setToolTip(std::wstring text) override
    {
        if (label_ != nullptr) {
            label_->setToolTip(QString::fromStdWString(text));
        }
    }

    PropertyGridLabelBase* label() const { return label_; }
    Editor* editor() const { return editor_; }

protected:
    // Feeds a widget's list into one of the row's lists, with the row as sender and the widget's values.
    template <typename... Args, typename... To>
    void forward(std::vector<std::function<void(IViewBase*, Args...)>>& from,
                 std::vector<std::function<void(IViewBase*, To...)>>& to)
    {
        std::weak_ptr<Interface*> alive = alive_;
        from.push_back([alive, &to](IViewBase*, Args... args) {
            if (const auto self = alive.lock()) {
                fireEvent(to, static_cast<IViewBase*>(*self), static_cast<To>(args)...);
            }
        });
    }
    // The row's own handler on a widget list, while the row lives.
    template <typename... Args, typename F>
    void whileAlive(std::vector<std::function<void(IViewBase*, Args...)>>& from, F f)
    {
        std::weak_ptr<Interface*> alive = alive_;
        from.push_back([alive, f](IViewBase*, Args... args) {
            if (alive.lock()) {
                f(args...);
            }
        });
    }
    void setLabelText(const std::wstring& text)
    {
        if (label_ != nullptr) {
            label_->setText(QString::fromStdWString(text));
        }
    }

    QPointer<PropertyGridLabelBase> label_;
    QPointer<Editor> editor_;
    std::shared_ptr<Interface*> alive_;
};

// The float and exposure rows: the same operations over their two editors.
template <typename Interface, typename Editor> class QtFloatRowBase : public QtRowBase<Interface, Editor> {
public:
    explicit QtFloatRowBase(std::pair<PropertyGridLabelBase*, Editor*> widgets) : QtRowBase<Interface, Editor>(widgets)
    {
        this->forward(this->editor_->eventValueChanged, this->onValueChanged);
    }
    void setValue(double value) override
    {
        if (this->editor_ != nullptr) {
            this->editor_->setValue(value);
        }
    }
    void setLogarithmic(bool logarithmic) override
    {
        if (this->editor_ != nullptr) {
            this->editor_->setLogarithmic(logarithmic);
        }
    }
    void setUnit(std::wstring unit) override
    {
        if (this->editor_ != nullptr) {
            this->editor_->setUnitText(unit);
        }
    }
    void setState(bool locked, bool readOnly, double minimum, double maximum, double value, double increment) override
    {
        if (this->editor_ != nullptr) {
            this->editor_->updateState(minimum, maximum, value, increment, locked, readOnly);
        }
    }
};

class QtPropertyViewAbsParameter : public QtFloatRowBase<IPropertyViewAbsParameter, FloatParameter> {
public:
    using QtFloatRowBase::QtFloatRowBase;
};

class QtPropertyViewExposureParameter : public QtFloatRowBase<IPropertyViewExposureParameter, ExposureParameter> {
public:
    using QtFloatRowBase::QtFloatRowBase;
    void repaint() override;
};

class QtPropertyViewRangeParameter : public QtRowBase<IPropertyViewRangeParameter, IntParameter> {
public:
    explicit QtPropertyViewRangeParameter(std::pair<PropertyGridLabelBase*, IntParameter*> widgets);
    void setLabel(std::wstring text) override;
    void setUnit(std::wstring unit) override;
    void setValue(std::int64_t value) override;
    void setState(std::int64_t minimum, std::int64_t maximum, std::int64_t value, std::int64_t increment, bool locked,
                  bool readOnly) override;
};

class QtPropertyViewSwitchParamater : public QtRowBase<IPropertyViewSwitchParamater, BoolParamater> {
public:
    explicit QtPropertyViewSwitchParamater(std::pair<PropertyGridLabelBase*, BoolParamater*> widgets);
    bool value() override;
    void setValue(bool value) override;
    void setState(bool value, bool locked, bool readOnly) override;
    void setLabel(std::wstring text) override;
};

class QtPropertyViewListParameter : public QtRowBase<IPropertyViewListParameter, ListParameter> {
public:
    explicit QtPropertyViewListParameter(std::pair<PropertyGridLabelBase*, ListParameter*> widgets);
    void setLabel(std::wstring text) override;
    void setEntries(std::vector<std::wstring> entries) override;
    void select(std::wstring text) override;
    std::wstring value() override;
    void setEntriesAndSelection(std::wstring current, std::vector<std::wstring> entries, bool locked,
                                bool readOnly) override;
};

class QtPropertyViewPushParam : public QtRowBase<IPropertyViewPushParamater, PushParameter> {
public:
    explicit QtPropertyViewPushParam(std::pair<PropertyGridLabelBase*, PushParameter*> widgets);
    void setText(std::wstring text) override;
    void setLabel(std::wstring text) override;
};

// Black or white, whichever contrasts more with the background (by its relative luminance): a colour's name
// written on the colour itself must stay readable whatever the colour.
QColor readableTextColor(const QColor& background);
// A colour row's button: the colour as background and its name as caption, in readableTextColor.
void showColor(QPushButton* button, const QColor& color);

class QtPropertyViewColorParameter : public QtRowBase<IPropertyViewColorParameter, PushParameter> {
public:
    QtPropertyViewColorParameter(std::pair<PropertyGridLabelBase*, PushParameter*> widgets, int color);
    void setColor(int color) override;
    int color() const { return color_; }

private:
    void chooseColor();
    int color_;
};

class QtPropertyViewStringParamater : public QtRowBase<IPropertyViewStringParameter, StringParameter> {
public:
    explicit QtPropertyViewStringParamater(std::pair<PropertyGridLabelBase*, StringParameter*> widgets);
    void setValue(std::wstring text) override;
    void setReadOnly(bool readOnly) override;
    void setValid(bool valid) override;
    std::wstring value() override;
};

class QtPropertyViewFilenameParamater : public QtRowBase<IPropertyViewFilenameParameter, FilenameParameter> {
public:
    explicit QtPropertyViewFilenameParamater(std::pair<PropertyGridLabelBase*, FilenameParameter*> widgets);
    void setValue(std::wstring path) override;
    std::wstring value() override;
};

class QtPropertyDynListParameter : public QtRowBase<IPropertyViewDynListParameter, DynListParameter> {
public:
    explicit QtPropertyDynListParameter(std::pair<PropertyGridLabelBase*, DynListParameter*> widgets);
    void setItems(std::vector<std::wstring> items) override;
    void select(std::wstring text) override;
    std::wstring value() override;
};

class QtPropertyViewInfoParam : public QtRowBase<IPropertyViewInfoParamater, InfoParameter> {
public:
    explicit QtPropertyViewInfoParam(std::pair<PropertyGridLabelBase*, InfoParameter*> widgets);
    void setLabel(std::wstring text) override;
    void setText(std::wstring text) override;
};

// A drawing area on a page of the property panel. The picture box's callables hold the display only weakly, so
// a display dropped by its owner leaves a box that draws nothing.
class QtCanvasDisplay : public ICanvasDisplay {
public:
    QtCanvasDisplay(QFrame* frame, PictureBox* box);
    ~QtCanvasDisplay() override;

    void setEnabled(bool enabled) override;
    void setToolTip(std::wstring text) override;
    void spare() override {}
    int width() override;
    int height() override;
    void update() override;

private:
    QPointer<QFrame> frame_;
    QPointer<PictureBox> box_;
    std::shared_ptr<QtCanvasDisplay*> alive_;
};

} // namespace app::QtView
