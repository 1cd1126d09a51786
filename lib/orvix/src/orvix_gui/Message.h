/*
 * Gives GUI events a type number and a value to travel in. The constructors fill in either the
 * mouse or the key, and the other part keeps its default.
 */
#pragma once

#include "orvix_gui/MouseState.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace orvix {

class IControl;

namespace message_type {
inline constexpr int32_t mouse_enter = 1;
inline constexpr int32_t mouse_leave = 2;
inline constexpr int32_t mouse_down = 3;
inline constexpr int32_t mouse_up = 4;
inline constexpr int32_t click = 5;
inline constexpr int32_t double_click = 6;
inline constexpr int32_t mouse_move = 7;
inline constexpr int32_t focus_in = 8;
inline constexpr int32_t focus_out = 9;
inline constexpr int32_t resized = 10;
inline constexpr int32_t wheel_forward = 11;
inline constexpr int32_t wheel_back = 12;
inline constexpr int32_t key_down = 14;
inline constexpr int32_t key_up = 15;
inline constexpr int32_t key_hit = 16;
inline constexpr int32_t timer = 18;
inline constexpr int32_t invoke = 20;
} // namespace message_type

// One entry of the GUI's queue: what happened, to which control, with the input state of that moment.
struct Message {
    int32_t type = 0;
    // Shared ownership keeps the control alive for as long as a message to it exists.
    std::shared_ptr<IControl> target;
    Keys key = KEY_NONE;
    MouseState mouse{};
    // No constructor sets this, so it stays -1 unless the sender fills it in.
    int32_t button = -1;
    bool handled = false;
    std::function<void()> callback;

    Message() = default;
    Message(int32_t type, std::shared_ptr<IControl> target, const MouseState& mouse)
        : type(type), target(std::move(target)), mouse(mouse)
    {
    }
    // The mouse state stays all zero here, which reads as three pressed buttons, so it must not be
    // used for key messages.
    Message(int32_t type, std::shared_ptr<IControl> target, Keys key) : type(type), target(std::move(target)), key(key)
    {
    }
};

} // namespace orvix
