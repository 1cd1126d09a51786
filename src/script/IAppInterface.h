#pragma once
#include "orvix/Vec2.h"

#include <string>
#include <vector>

namespace orvix {
class Graphics;
}

namespace LuaContext {

// What the script functions reach of the application: the device, its live view, the pointer and key state and
// the histogram. One implementation per device, owned by the overlay workspace; called on the thread of the
// script callback under way, while the script manager holds its lock.
class IAppInterface {
public:
    virtual ~IAppInterface() = default;

    virtual std::vector<float> histogramRed() = 0;
    virtual std::vector<float> histogramGreen() = 0;
    virtual std::vector<float> histogramBlue() = 0;
    virtual std::vector<float> histogramGray() = 0;
    virtual float liveViewZoomFactor() = 0;
    // 0, 90, 180 or 270.
    virtual int liveViewAngle() = 0;
    virtual bool liveViewVFlip() = 0;
    virtual bool liveViewHFlip() = 0;
    virtual orvix::Vec2<float> windowPointFromDataPoint(orvix::Vec2<float> point) = 0;
    virtual orvix::Vec2<float> dataPointFromWindowPoint(orvix::Vec2<float> point) = 0;
    // Window pixels times the device pixel ratio.
    virtual orvix::Vec2<int> mousePosition() = 0;
    // 1 left, 2 middle, 3 right; false for any other number.
    virtual bool mouseButtonState(int button) = 0;
    virtual bool keyDown(unsigned key) = 0;
    virtual std::wstring deviceName() = 0;
    virtual std::wstring deviceSerial() = 0;
    virtual std::wstring deviceVideoformat() = 0;
    virtual orvix::Vec2<int> deviceVideoformatSize() = 0;
    // The video format's size as the live view shows it: width and height change places at 90 and 270 degrees.
    orvix::Vec2<int> turnedVideoformatSize()
    {
        const orvix::Vec2<int> size = deviceVideoformatSize();
        const int angle = liveViewAngle();
        return (angle == 0 || angle == 180) ? size : orvix::Vec2<int>{size.y, size.x};
    }
    // Draws the device's current frame centred at (x, y), scaled and turned by angle degrees; nothing without one.
    virtual void drawLiveImage(orvix::Graphics* graphics, float x, float y, float sx, float sy, float angle) = 0;
};

} // namespace LuaContext
