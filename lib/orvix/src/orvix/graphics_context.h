#pragma once
#include <functional>

namespace orvix {

// The surface a Graphics draws on. The host fires onResize with the new size in device pixels.
class graphics_context {
public:
    std::function<void(int width, int height)> onResize;
    std::function<void(int, int)> onNotify;

    virtual ~graphics_context() = default;
    virtual int width() = 0;
    virtual int height() = 0;
    virtual float scaleX() { return 1.0f; }
    virtual float scaleY() { return 1.0f; }

    // Tells the Graphics over this surface its new size in device pixels (nothing when none listens).
    void resize(int width, int height)
    {
        if (onResize)
            onResize(width, height);
    }
};

} // namespace orvix
