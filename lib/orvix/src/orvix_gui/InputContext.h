#pragma once

#include "orvix_gui/MouseState.h"

namespace orvix {

// The host's input source, sampled once per frame by the GUI's input pass.
class InputContext {
public:
    virtual ~InputContext() = default;
    virtual bool is_key_down(int key) = 0;
    // Key strokes of that key since the host last cleared the counts.
    virtual int key_hits(int key) = 0;
    virtual MouseState mouse_state() = 0;
};

} // namespace orvix
