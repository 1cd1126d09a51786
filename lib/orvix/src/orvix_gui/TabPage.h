#pragma once

#include "orvix_gui/Control.h"

namespace orvix {

// One page of a tab control; shown only while selected.
class TabPage : public Control {
public:
    using Control::Control;
    // Asks the parent tab control to show this page.
    void select();
};

} // namespace orvix
