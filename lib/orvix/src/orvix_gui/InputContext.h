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

class input_manager : public InputContext {
public:
    virtual void idle() {}
};

// Feeds nothing; for GUIs that are only laid out and painted (no input pass is run over it).
class null_input_manager : public input_manager {
public:
    bool is_key_down(int) override { return false; }
    int key_hits(int) override { return 0; }
    MouseState mouse_state() override { return MouseState{}; }
    void idle() override {}
};

} // namespace orvix
