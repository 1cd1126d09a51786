/*
 * Connects the panel's editor widgets to the row interfaces that callers hold. Calls go down from
 * a row to its editor and do nothing once the editor is destroyed; events come up from the editor
 * through handlers that the constructors install, and are fired again with the row as sender.
 * Those handlers stay with the widget but check a weak reference first, so they fall silent when
 * the row goes. The colour row adds a dialog and a readable caption, and the canvas display does
 * the same forwarding for painting and the mouse.
 */
#include "qtview/QtPropertyViewRows.h"

#include <QColorDialog>

#include <cmath>

namespace app::QtView {
namespace {

// An sRGB channel (0 to 255) as linear light (0 to 1).
double linearChannel(int value)
{
    // The sRGB curve is a straight line near black and a power above it. A channel of 10 gives
    // 0.0392 and takes the line, about 0.0030; 11 gives 0.0431 and takes the power.
    const double c = value / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

} // namespace

QColor readableTextColor(const QColor& background)
{
    // The weights add up to 1, so luminance runs from 0 for black to 1 for white. Alpha plays no
    // part.
    const double luminance = 0.2126 * linearChannel(background.red()) + 0.7152 * linearChannel(background.green()) +
                             0.0722 * linearChannel(background.blue());
    // The contrast ratios (L + 0.05) / 0.05 against black and 1.05 / (L + 0.05) against white, compared.
    return (luminance + 0.05) * (luminance + 0.05) > 1.05 * 0.05 ? QColor(Qt::black) : QColor(Qt::white);
}

// The button must not be null; setColor checks its editor before calling. name() gives #rrggbb
// without alpha, so a half-transparent red is shown and captioned as #ff0000.
void showColor(QPushButton* button, const QColor& color)
{
    // The caption's colour is set with the background: the window's own text colour may be that of the colour.
    button->setStyleSheet(
        QStringLiteral("background-color: %1; color: %2").arg(color.name(), readableTextColor(color).name()));
    button->setText(color.name());
    button->setAutoFillBackground(true);
}

void QtPropertyViewExposureParameter::repaint()
{
    if (editor_ != nullptr) {
        editor_->triggerRepaint();
    }
}

// The editor must exist here: the base class accepts a null one, but this line of constructors
// uses it unchecked. The null checks in the setters are for an editor destroyed later. forward
// keeps a reference to the row's list, so handlers added after construction are called too.
QtPropertyViewRangeParameter::QtPropertyViewRangeParameter(std::pair<PropertyGridLabelBase*, IntParameter*> widgets)
    : QtRowBase(widgets)
{
    forward(editor_->eventValueChanged, onValueChanged);
}

void QtPropertyViewRangeParameter::setLabel(std::wstring text)
{
    setLabelText(text);
}

void QtPropertyViewRangeParameter::setUnit(std::wstring unit)
{
    if (editor_ != nullptr) {
        editor_->setUnitText(unit);
    }
}

void QtPropertyViewRangeParameter::setValue(std::int64_t value)
{
    if (editor_ != nullptr) {
        editor_->setValue(value);
    }
}

// The order matches the editor's updateState, with the limits before the value.
void QtPropertyViewRangeParameter::setState(std::int64_t minimum, std::int64_t maximum, std::int64_t value,
                                            std::int64_t increment, bool locked, bool readOnly)
{
    if (editor_ != nullptr) {
        editor_->updateState(minimum, maximum, value, increment, locked, readOnly);
    }
}

QtPropertyViewSwitchParamater::QtPropertyViewSwitchParamater(std::pair<PropertyGridLabelBase*, BoolParamater*> widgets)
    : QtRowBase(widgets)
{
    forward(editor_->eventValueChanged, onValueChanged);
}

// False also when the editor is gone, so a caller can't tell that from a switch that is off.
bool QtPropertyViewSwitchParamater::value()
{
    return editor_ != nullptr && editor_->value();
}

void QtPropertyViewSwitchParamater::setValue(bool value)
{
    if (editor_ != nullptr) {
        editor_->setValue(value);
    }
}

void QtPropertyViewSwitchParamater::setState(bool value, bool locked, bool readOnly)
{
    if (editor_ != nullptr) {
        editor_->updateState(value, locked, readOnly);
    }
}

void QtPropertyViewSwitchParamater::setLabel(std::wstring text)
{
    setLabelText(text);
}

QtPropertyViewListParameter::QtPropertyViewListParameter(std::pair<PropertyGridLabelBase*, ListParameter*> widgets)
    : QtRowBase(widgets)
{
    forward(editor_->eventValueChanged, onValueChanged);
}

void QtPropertyViewListParameter::setLabel(std::wstring text)
{
    setLabelText(text);
}

void QtPropertyViewListParameter::setEntries(std::vector<std::wstring> entries)
{
    if (editor_ != nullptr) {
        editor_->setEntries(std::move(entries));
    }
}

void QtPropertyViewListParameter::select(std::wstring text)
{
    if (editor_ != nullptr) {
        editor_->selectEntry(text);
    }
}

// An empty string can mean that the editor is gone as well as that nothing is current.
std::wstring QtPropertyViewListParameter::value()
{
    return editor_ != nullptr ? editor_->current() : std::wstring();
}

// Hands the entries, the selection and both flags to the editor in one call, so the caller need
// not order setEntries and select itself.
void QtPropertyViewListParameter::setEntriesAndSelection(std::wstring current, std::vector<std::wstring> entries,
                                                         bool locked, bool readOnly)
{
    if (editor_ != nullptr) {
        editor_->setEntriesAndSelection(std::move(current), std::move(entries), locked, readOnly);
    }
}

QtPropertyViewPushParam::QtPropertyViewPushParam(std::pair<PropertyGridLabelBase*, PushParameter*> widgets)
    : QtRowBase(widgets)
{
    forward(editor_->eventPushed, onPressed);
}

void QtPropertyViewPushParam::setText(std::wstring text)
{
    if (editor_ != nullptr) {
        editor_->setText(QString::fromStdWString(text));
    }
}

void QtPropertyViewPushParam::setLabel(std::wstring text)
{
    setLabelText(text);
}

// color_ keeps the int as given, alpha included, while the button shows only its red, green and
// blue.
QtPropertyViewColorParameter::QtPropertyViewColorParameter(std::pair<PropertyGridLabelBase*, PushParameter*> widgets,
                                                           int color)
    : QtRowBase(widgets), color_(color)
{
    showColor(editor_, QColor::fromRgba(static_cast<QRgb>(color)));
    whileAlive(editor_->eventPushed, [this] { chooseColor(); });
}

void QtPropertyViewColorParameter::setColor(int color)
{
    // Stored before the editor check, so color() stays right even after the button is destroyed.
    // No event is fired from here; onColorChanged comes from chooseColor.
    color_ = color;
    if (editor_ != nullptr) {
        showColor(editor_, QColor::fromRgba(static_cast<QRgb>(color)));
    }
}

void QtPropertyViewColorParameter::chooseColor()
{
    // Blocks until the dialog closes, and starts from the stored colour.
    const QColor chosen =
        QColorDialog::getColor(QColor::fromRgba(static_cast<QRgb>(color_)), nullptr, QStringLiteral("Select Color"));
    // Cancelling returns an invalid colour; the stored one stays and no event is fired.
    if (!chosen.isValid()) {
        return;
    }
    // rgb() sets alpha to 255, so a chosen colour is opaque whatever alpha the old one had.
    // Storing comes before the event, so a handler that reads color() gets the new value.
    setColor(static_cast<int>(chosen.rgb()));
    fireEvent(onColorChanged, static_cast<IViewBase*>(this), color_);
}

QtPropertyViewStringParamater::QtPropertyViewStringParamater(
    std::pair<PropertyGridLabelBase*, StringParameter*> widgets)
    : QtRowBase(widgets)
{
    forward(editor_->eventValueChanged, onValueChanged);
}

void QtPropertyViewStringParamater::setValue(std::wstring text)
{
    if (editor_ != nullptr) {
        editor_->setValue(text);
    }
}

void QtPropertyViewStringParamater::setReadOnly(bool readOnly)
{
    if (editor_ != nullptr) {
        editor_->setReadOnly(readOnly);
    }
}

void QtPropertyViewStringParamater::setValid(bool valid)
{
    if (editor_ != nullptr) {
        editor_->setValid(valid);
    }
}

std::wstring QtPropertyViewStringParamater::value()
{
    return editor_ != nullptr ? editor_->value() : std::wstring();
}

QtPropertyViewFilenameParamater::QtPropertyViewFilenameParamater(
    std::pair<PropertyGridLabelBase*, FilenameParameter*> widgets)
    : QtRowBase(widgets)
{
    forward(editor_->eventValueChanged, onValueChanged);
    // The row opens no file dialog of its own. It passes the request on, and a handler can put the
    // chosen path in through setValue.
    forward(editor_->eventBrowse, onBrowse);
}

void QtPropertyViewFilenameParamater::setValue(std::wstring path)
{
    if (editor_ != nullptr) {
        editor_->setValue(path);
    }
}

std::wstring QtPropertyViewFilenameParamater::value()
{
    return editor_ != nullptr ? editor_->value() : std::wstring();
}

QtPropertyDynListParameter::QtPropertyDynListParameter(std::pair<PropertyGridLabelBase*, DynListParameter*> widgets)
    : QtRowBase(widgets)
{
    forward(editor_->eventSelected, onSelected);
    // The editor reports an int and the new text, but onEdited takes only the text. forward passes
    // every argument along, so this event needs its own handler to drop the int.
    whileAlive(editor_->eventRenamed,
               [this](int, std::wstring text) { fireEvent(onEdited, static_cast<IViewBase*>(this), text); });
    forward(editor_->eventAdded, onAdded);
    forward(editor_->eventRemoved, onRemoved);
}

void QtPropertyDynListParameter::setItems(std::vector<std::wstring> items)
{
    if (editor_ != nullptr) {
        editor_->setItems(std::move(items));
    }
}

void QtPropertyDynListParameter::select(std::wstring text)
{
    if (editor_ != nullptr) {
        editor_->selectItem(text);
    }
}

std::wstring QtPropertyDynListParameter::value()
{
    return editor_ != nullptr ? editor_->current() : std::wstring();
}

// An info row has no value event to forward. The base class has already connected focus and hover,
// so this is the one row here that accepts a null editor.
QtPropertyViewInfoParam::QtPropertyViewInfoParam(std::pair<PropertyGridLabelBase*, InfoParameter*> widgets)
    : QtRowBase(widgets)
{
}

void QtPropertyViewInfoParam::setLabel(std::wstring text)
{
    setLabelText(text);
}

void QtPropertyViewInfoParam::setText(std::wstring text)
{
    if (editor_ != nullptr) {
        editor_->setText(QString::fromStdWString(text));
    }
}

// The box must not be null. Its events are single callables, not lists, so a second display on the
// same box would replace the handlers of the first.
QtCanvasDisplay::QtCanvasDisplay(QFrame* frame, PictureBox* box)
    : frame_(frame), box_(box), alive_(std::make_shared<QtCanvasDisplay*>(this))
{
    std::weak_ptr<QtCanvasDisplay*> alive = alive_;
    // Rounds Qt's fractional position to the nearest whole pixel, so 10.6 becomes 11. Both helpers
    // are captured by copy because the handlers outlast this constructor.
    auto position = [](QMouseEvent* e) { return e->position().toPoint(); };
    auto code = [](QMouseEvent* e) {
        // Left is 0 and right is 1; the middle button and any extra ones all become 2.
        return e->button() == Qt::LeftButton ? 0 : e->button() == Qt::RightButton ? 1 : 2;
    };
    // The handler receives the graphics object by reference, so the pointer from the box must not
    // be null.
    box->eventPaint = [alive](orvix::Graphics* g) {
        if (const auto self = alive.lock()) {
            fireEvent((*self)->onPaint, static_cast<IViewBase*>(*self), *g);
        }
    };
    box->eventMouseMove = [alive, position](QMouseEvent* e) {
        if (const auto self = alive.lock()) {
            fireEvent((*self)->onMove, static_cast<IViewBase*>(*self), position(e).x(), position(e).y());
        }
    };
    box->eventMousePress = [alive, position, code](QMouseEvent* e) {
        if (const auto self = alive.lock()) {
            fireEvent((*self)->onPress, static_cast<IViewBase*>(*self), position(e).x(), position(e).y(), code(e));
        }
    };
    box->eventMouseRelease = [alive, position, code](QMouseEvent* e) {
        if (const auto self = alive.lock()) {
            fireEvent((*self)->onRelease, static_cast<IViewBase*>(*self), position(e).x(), position(e).y(), code(e));
        }
    };
}

// Destroying alive_ makes the handlers left in the box do nothing. The frame and the box are only
// watched, not deleted.
QtCanvasDisplay::~QtCanvasDisplay() = default;

void QtCanvasDisplay::setEnabled(bool enabled)
{
    if (box_ != nullptr) {
        box_->setEnabled(enabled);
    }
}

// The tool tip goes to the frame, whereas enabling and repainting go to the box.
void QtCanvasDisplay::setToolTip(std::wstring text)
{
    if (frame_ != nullptr) {
        frame_->setToolTip(QString::fromStdWString(text));
    }
}

// Zero once the box is destroyed, so code that divides by the size has to allow for it.
int QtCanvasDisplay::width()
{
    return box_ != nullptr ? box_->width() : 0;
}

int QtCanvasDisplay::height()
{
    return box_ != nullptr ? box_->height() : 0;
}

void QtCanvasDisplay::update()
{
    if (box_ != nullptr) {
        box_->update();
    }
}

} // namespace app::QtView
