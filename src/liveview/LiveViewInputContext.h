#pragma once
#include "orvix_gui/input_manager.h"

#include <array>
#include <cstdint>
#include <deque>

class QMouseEvent;
class QWheelEvent;

namespace app {

// The input state that the live view's gui samples once per frame: the panel writes the pointer and the wheel,
// the live views write the keys, and the panel clears the per-frame part after every painted frame.
// A press and its release can both come between two frames (a touchpad's tap, a busy GUI thread): sampled once,
// the frame would see neither and the click would be lost. So each button change is kept with the pointer where
// it happened, and the frame samples them one by one before the present state (`mouse_state`, `next_sample`).
// GUI thread only.
class LiveViewInputContext : public orvix::input_manager {
public:
    // Codes outside 0 to 511 read the nearest end of that range.
    bool is_key_down(int key) override;
    int key_hits(int key) override;
    // The oldest button change not yet sampled, else the present state.
    orvix::MouseState mouse_state() override { return changes_.empty() ? mouse_ : changes_.front(); }
    bool next_sample() override;
    // The buttons and pointer as they are now, whatever is still to be sampled.
    const orvix::MouseState& presentMouse() const { return mouse_; }

    // Codes outside 0 to 511 are ignored.
    void keyDown(int key);
    void keyUp(int key);
    void setMousePosition(int x, int y);
    // button: 0 left, 1 right, 2 middle; any other value changes nothing.
    void setButton(int button, bool down);
    void setWheel(float wheel) { mouse_.wheel = wheel; }
    // Clears the key-hit counts and the wheel.
    void endFrame();

    // Qt event writers (defined with the widgets): the position is scaled by the device pixel ratio.
    void mousePress(QMouseEvent* event, float ratio);
    void mouseButtonDown(QMouseEvent* event);
    void mouseRelease(QMouseEvent* event);
    void wheel(QWheelEvent* event);

private:
    std::array<std::uint8_t, orvix::key_count> down_{};
    std::array<std::int32_t, orvix::key_count> hits_{};
    orvix::MouseState mouse_{0, 0, 0.0f, 1, 1, 1, -1};
    std::deque<orvix::MouseState> changes_; // button changes not yet sampled, oldest first
};

} // namespace app

namespace app::QtView {

// The orvix key code of a Qt key code (Qt::Key), 240 for keys without one.
int qtKeyToOrvixKey(int qtKey);

} // namespace app::QtView
