#pragma once

#include "orvix_gui/input_manager.h"

namespace orvix {

// Feeds nothing; for GUIs that are only laid out and painted (no input pass is run over it: its all-zero
// mouse state reads as three pressed buttons).
class null_input_manager : public input_manager {
public:
    bool is_key_down(int) override { return false; }
    int key_hits(int) override { return 0; }
    MouseState mouse_state() override { return MouseState{}; }
    void idle() override {}
};

} // namespace orvix
