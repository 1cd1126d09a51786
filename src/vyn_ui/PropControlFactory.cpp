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

QWidget* createPropControl(const vyn::Property& property, QWidget* parent, vyn::Grabber* grabber)
{
    auto& strict = vyn::Error::followLibraryBehavior();
    switch (property.type(strict)) {
    case vyn::PropType::Integer:
        return new PropIntControl(property.castToInteger(strict), parent, grabber);
    case vyn::PropType::Float:
        return new PropFloatControl(property.castToFloat(strict), parent, grabber);
    case vyn::PropType::Enumeration:
        return new PropEnumerationControl(property.castToEnumeration(strict), parent, grabber);
    case vyn::PropType::Boolean:
        return new PropBooleanControl(property.castToBoolean(strict), parent, grabber);
    case vyn::PropType::String:
        return new PropStringControl(property.castToString(strict), parent, grabber);
    case vyn::PropType::Command:
        return new PropCommandControl(property.castToCommand(strict), parent, grabber);
    case vyn::PropType::Category:
        return new PropCategoryControl(property.castToCategory(strict), parent);
    default:
        return nullptr;
    }
}

QWidget* createPropControl(const vyn::Property& property, QWidget* parent, vyn::Grabber* grabber,
                           const StreamRestartHandler& streamRestartHandler, const FocusHandler& focusHandler)
{
    QWidget* widget = createPropControl(property, parent, grabber);
    if (auto* control = dynamic_cast<IPropControl*>(widget)) {
        control->setStreamRestartHandler(streamRestartHandler);
        control->setFocusHandler(focusHandler);
    }
    return widget;
}

} // namespace vyn::ui
