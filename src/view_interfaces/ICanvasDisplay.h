#pragma once
#include "view_interfaces/IPropertyViewParameter.h"

namespace orvix {
class Graphics;
}

namespace app {

// A drawing area on a page of the property panel; its owner paints it through the handlers.
class ICanvasDisplay : public IPropertyViewParameter {
public:
    // Kept for the interface's layout; nothing calls it.
    virtual void spare() = 0;
    virtual int width() = 0;
    virtual int height() = 0;
    // Asks for a repaint.
    virtual void update() = 0;

    std::vector<std::function<void(IViewBase*, orvix::Graphics&)>> onPaint;
    // Position in the drawing area and button: 0 left, 1 right, 2 any other.
    std::vector<std::function<void(IViewBase*, int, int, int)>> onPress;
    std::vector<std::function<void(IViewBase*, int, int, int)>> onRelease;
    std::vector<std::function<void(IViewBase*, int, int)>> onMove;
};

} // namespace app
