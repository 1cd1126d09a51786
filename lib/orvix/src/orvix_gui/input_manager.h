#pragma once

#include "orvix_gui/InputContext.h"

namespace orvix {

// What a GUI is built over: an input context with an idle hook (which the GUI never calls).
class input_manager : public InputContext {
public:
    virtual void idle() {}
};

} // namespace orvix
