#pragma once
#include "vyn_ui/PropControlBase.h"

namespace vyn::ui {

// The control of the property's kind with the given parent, or null for kinds that have none. Categories get no
// grabber. Failures of the reads it makes raise vyn::VYNException.
QWidget* createPropControl(const vyn::Property& property, QWidget* parent, vyn::Grabber* grabber);
// The same, then hands the stream restart handler and the focus handler to the control. A control given values
// of its kind read earlier (readControlValues) shows them instead of reading the feature.
QWidget* createPropControl(const vyn::Property& property, QWidget* parent, vyn::Grabber* grabber,
                           const StreamRestartHandler& streamRestartHandler, const FocusHandler& focusHandler,
                           const ControlValues* first = nullptr);
// What the property's control would read to show it; any thread. Nothing for kinds that read nothing.
ControlValues readControlValues(const vyn::Property& property);

} // namespace vyn::ui
