/*
 * Maps the type of a property to the control that edits it, and to the read that fetches what this
 * control shows. The two switches belong together: readControlValues() can run ahead on any
 * thread, and its result goes back in as first, so the control is built without reading those
 * values again. A kind added to one switch needs its counterpart in the other and an alternative
 * in ControlValues. Both createPropControl() overloads go through createControl(); the longer one
 * also installs the handlers.
 */
#include "vyn_ui/PropControlFactory.h"
#include "vyn_ui/PropControls.h"
#include "vyn_ui/PropFloatControl.h"
#include "vyn_ui/PropIntControl.h"

#include "vyn/PropBoolean.h"
#include "vyn/PropCategory.h"
#include "vyn/PropCommand.h"
#include "vyn/PropEnumeration.h"
#include "vyn/PropFloat.h"
#include "vyn/PropInteger.h"
#include "vyn/PropString.h"

namespace vyn::ui {

namespace {

// The values of the kind V, or none when first holds none of that kind.
template <typename V> const V* valuesOf(const ControlValues* first)
{
    // A variant that holds another kind, or std::monostate, gives null just as a null first does,
    // and the control then reads the feature itself.
    return first ? std::get_if<V>(first) : nullptr;
}

QWidget* createControl(const vyn::Property& property, QWidget* parent, vyn::Grabber* grabber,
                       const ControlValues* first)
{
    // With this error object a failing type query or cast raises, so no control is built from a
    // property of the wrong kind.
    auto& strict = vyn::Error::followLibraryBehavior();
    switch (property.type(strict)) {
    case vyn::PropType::Integer:
        return new PropIntControl(property.castToInteger(strict), parent, grabber, valuesOf<IntControlValues>(first));
    case vyn::PropType::Float:
        return new PropFloatControl(property.castToFloat(strict), parent, grabber, valuesOf<FloatControlValues>(first));
    case vyn::PropType::Enumeration:
        return new PropEnumerationControl(property.castToEnumeration(strict), parent, grabber,
                                          valuesOf<EnumerationControlValues>(first));
    case vyn::PropType::Boolean:
        return new PropBooleanControl(property.castToBoolean(strict), parent, grabber,
                                      valuesOf<BooleanControlValues>(first));
    case vyn::PropType::String:
        return new PropStringControl(property.castToString(strict), parent, grabber,
                                     valuesOf<StringControlValues>(first));
    case vyn::PropType::Command:
        return new PropCommandControl(property.castToCommand(strict), parent, grabber,
                                      valuesOf<CommandControlValues>(first));
    case vyn::PropType::Category:
        return new PropCategoryControl(property.castToCategory(strict), parent);
    default:
        // Callers have to expect null here for a kind without a control.
        return nullptr;
    }
}

} // namespace

QWidget* createPropControl(const vyn::Property& property, QWidget* parent, vyn::Grabber* grabber)
{
    return createControl(property, parent, grabber, nullptr);
}

ControlValues readControlValues(const vyn::Property& property)
{
    auto& strict = vyn::Error::followLibraryBehavior();
    ControlValues values;
    // values lives outside the lambda, so a read that raises before its assignment leaves
    // std::monostate in it, which valuesOf() later treats as nothing read.
    guarded("readControlValues()", [&] {
        switch (property.type(strict)) {
        case vyn::PropType::Integer:
            values = PropIntControl::read(property.castToInteger(strict));
            break;
        case vyn::PropType::Float:
            values = PropFloatControl::read(property.castToFloat(strict));
            break;
        case vyn::PropType::Enumeration:
            values = PropEnumerationControl::read(property.castToEnumeration(strict));
            break;
        case vyn::PropType::Boolean:
            values = PropBooleanControl::read(property.castToBoolean(strict));
            break;
        case vyn::PropType::String:
            values = PropStringControl::read(property.castToString(strict));
            break;
        case vyn::PropType::Command:
            values = PropCommandControl::read(property.castToCommand(strict));
            break;
        // Categories end up here too: they have a control but no values, so std::monostate is
        // their normal result.
        default:
            break;
        }
    });
    return values;
}

QWidget* createPropControl(const vyn::Property& property, QWidget* parent, vyn::Grabber* grabber,
                           const StreamRestartHandler& streamRestartHandler, const FocusHandler& focusHandler,
                           const ControlValues* first)
{
    QWidget* widget = createControl(property, parent, grabber, first);
    // The cast also covers a null widget, for which it yields null. The handlers arrive only after
    // construction, so nothing a control does in its constructor can rely on them.
    if (auto* control = dynamic_cast<IPropControl*>(widget)) {
        control->setStreamRestartHandler(streamRestartHandler);
        control->setFocusHandler(focusHandler);
    }
    return widget;
}

} // namespace vyn::ui
