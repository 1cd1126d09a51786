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
    // The state the input pass samples: a host that keeps button changes which came between two passes returns
    // the oldest of them here, and moves on to the next in next_sample().
    virtual MouseState mouse_state() = 0;
    // Moves on to the next state to sample in the same pass; false when the pass has seen them all.
    virtual bool next_sample() { return false; }
};

} // namespace orvix
