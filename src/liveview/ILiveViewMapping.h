#pragma once
#include "liveview/ViewMapping.h"

#include "orvix/Vec2.h"

#include <memory>
#include <string>

namespace orvix {
class Graphics;
}

namespace app {

class ILiveView;

// What plug-ins use of a device's live view: the mapping between view and image points with the zoom, turn and
// flips behind it, the frame it shows, a redraw, a toast over the view and the view itself (for its keys). LiveViewController
// implements it, with its threads: addToastMessage runs on any thread, the rest on the GUI thread.
class ILiveViewMapping {
public:
    virtual ~ILiveViewMapping() = default;

    virtual orvix::Vec2<float> viewToImage(orvix::Vec2<float> p) const = 0;
    virtual orvix::Vec2<float> imageToView(orvix::Vec2<float> q) const = 0;
    // The mapping of this moment, for use after the call (on any thread).
    virtual ViewMapping mapping() const = 0;
    // The size of the image as shown: turned by the view's rotation.
    virtual orvix::Vec2<float> rotatedImageSize() const = 0;
    virtual float zoom() const = 0;
    virtual float rotation() const = 0;
    virtual bool isFlipHorizontal() const = 0;
    virtual bool isFlipVertical() const = 0;

    // Draws the frame the view shows, as the view draws it, into the graphics.
    virtual void drawCurrentFrame(orvix::Graphics& g, float x, float y, float sx, float sy, float rotation) = 0;
    virtual void requestRepaint() = 0;
    virtual void addToastMessage(const std::wstring& text) = 0;
    virtual std::shared_ptr<ILiveView> liveView() = 0;
};

} // namespace app
