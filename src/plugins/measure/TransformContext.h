#pragma once
#include "orvix/Vec2.h"

#include <memory>
#include <string>
#include <vector>

namespace helper {
class ParameterContainer;
}

namespace Measure {

class IMeasureObject;

// The measurands a label shows, as bits (1 << value), in the order of the label's lines.
enum ShownMeasurand : unsigned {
    ShowsArea,
    ShowsWidthAndHeight,
    ShowsPerimeter,
    ShowsDiameter,
    ShowsRadius,
    ShowsLength,
    ShowsAngle,
};

// A rectangle of whole pixels; right and bottom are outside it.
struct IntRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

// What a measurement object asks of its workspace: the mapping between image pixels (of the displayed picture,
// after the view's rotation) and view pixels, the picture's rectangles, the calibration and the selection.
// GUI thread: objects live there.
class ITransformContext {
public:
    virtual ~ITransformContext() = default;

    virtual orvix::Vec2<float> imageToView(orvix::Vec2<float> point) = 0;
    virtual orvix::Vec2<float> viewToImage(orvix::Vec2<float> point) = 0;
    // Image pixels per unit of length: the selected magnification's, 1 without calibration or in Pixel units.
    virtual float dotsPerUnit() { return 1.0f; }
    virtual float pixelRatio() = 0;
    virtual std::shared_ptr<IMeasureObject> hoveredObject() = 0;
    virtual std::vector<std::shared_ptr<IMeasureObject>> selectedObjects() = 0;
    // The displayed picture in view pixels.
    virtual IntRect imageRectInView() = 0;
    // (0, 0, displayed width, displayed height).
    virtual IntRect imageRect() = 0;
    // Empty without a selected magnification.
    virtual std::wstring unitSymbol() = 0;
    virtual float adjustMeasurand(float value) { return value; }
    // "Not Calibrated." without a selected magnification, else fixed notation with its decimal places.
    virtual std::string formatValue(float value) = 0;
    // The measurands labels show: the appearance settings' (Measure::Settings) by default.
    virtual unsigned shownMeasurands();
    static unsigned measurandsOf(const helper::ParameterContainer& settings);
};

} // namespace Measure
