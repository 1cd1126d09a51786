/*
 * Lets measure objects be exercised without a real workspace. A test writes the public fields
 * directly, and the overrides work out their answers from them at each call, so a new zoom, shift
 * or calibration shows in the next call with no refresh step.
 */
#pragma once
#include "plugins/measure/MeasureObjects.h"
#include "plugins/measure/TransformContext.h"

#include "helper/NumberUtil.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// A workspace stand-in with a plain zoom-and-shift view over a picture of a chosen size and a chosen calibration.
class FakeContext : public Measure::ITransformContext {
public:
    float zoom = 1.0f;
    Measure::Point shift{0, 0};
    Measure::Point picture{640, 480};
    float dots = 1.0f;
    int decimals = 2;
    bool calibrated = true;
    std::wstring unit = L"px";
    std::shared_ptr<Measure::IMeasureObject> hovered;
    std::vector<std::shared_ptr<Measure::IMeasureObject>> selection;

    Measure::Point imageToView(Measure::Point p) override { return {p.x * zoom + shift.x, p.y * zoom + shift.y}; }
    // The inverse of imageToView, so zoom must not be 0. With zoom 2 and shift 10, image x 5 maps
    // to 20 and back to 5.
    Measure::Point viewToImage(Measure::Point p) override { return {(p.x - shift.x) / zoom, (p.y - shift.y) / zoom}; }
    float dotsPerUnit() override { return dots; }
    float pixelRatio() override { return 1.0f; }
    std::shared_ptr<Measure::IMeasureObject> hoveredObject() override { return hovered; }
    std::vector<std::shared_ptr<Measure::IMeasureObject>> selectedObjects() override { return selection; }
    Measure::IntRect imageRectInView() override
    {
        // The picture's two opposite corners in view coordinates: zoom 2 and shift (10, 0) turn
        // 640 x 480 into {10, 0, 1290, 960}.
        const auto a = imageToView({0, 0});
        const auto b = imageToView(picture);
        return {helper::clampToInt(a.x), helper::clampToInt(a.y), helper::clampToInt(b.x), helper::clampToInt(b.y)};
    }
    Measure::IntRect imageRect() override { return {0, 0, int(picture.x), int(picture.y)}; }
    std::wstring unitSymbol() override { return calibrated ? unit : L""; }
    std::string formatValue(float v) override
    {
        if (!calibrated) {
            return "Not Calibrated.";
        }
        // With two decimals even the largest float, 39 digits before the point, fits.
        char text[64];
        std::snprintf(text, sizeof(text), "%.*f", decimals, static_cast<double>(v));
        return text;
    }
};
