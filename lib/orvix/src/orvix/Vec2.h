#pragma once

namespace orvix {

template <typename T> struct Vec2 {
    T x{};
    T y{};

    friend bool operator==(const Vec2&, const Vec2&) = default;
    Vec2 operator+(const Vec2& o) const { return {x + o.x, y + o.y}; }
    Vec2 operator-(const Vec2& o) const { return {x - o.x, y - o.y}; }
};

} // namespace orvix
