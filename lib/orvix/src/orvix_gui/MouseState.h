#pragma once

#include <cstdint>

namespace orvix {

// Sampled pointer state. Buttons read 0 while pressed and 1 while released, so an all-zero state means
// "all three buttons pressed at (0, 0)".
struct MouseState {
    int32_t x = 0;
    int32_t y = 0;
    float wheel = 0.0f;
    int32_t left = 0;
    int32_t right = 0;
    int32_t middle = 0;
    int32_t button = 0;
};

// Key codes follow the Linux input event numbering; 240 stands for "no key".
enum Keys : int32_t {
    KEY_ESCAPE = 1,
    KEY_1 = 2,
    KEY_0 = 11,
    KEY_Q = 16,
    KEY_Y = 21,
    KEY_ENTER = 28,
    KEY_LEFTCTRL = 29,
    KEY_LEFTSHIFT = 42,
    KEY_Z = 44,
    KEY_F1 = 59,
    KEY_F10 = 68,
    KEY_UP = 103,
    KEY_LEFT = 105,
    KEY_RIGHT = 106,
    KEY_DOWN = 108,
    KEY_DELETE = 111,
    KEY_NONE = 240,
};

// The input context answers for codes 0 to 511.
inline constexpr int key_count = 512;

} // namespace orvix
