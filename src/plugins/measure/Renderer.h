#pragma once
#include "plugins/measure/MeasureObjects.h"
#include "plugins/measure/Workspace.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace orvix {
class Graphics;
class ImageFont;
} // namespace orvix

namespace Measure {

// Maps an image point to the drawing target: through the live view, or unchanged when drawing into the image.
using PointMap = std::function<Point(Point)>;

// Lines in 0xAARRGGBB, in one call of the graphics.
void drawPolyline(const PointMap& map, orvix::Graphics& g, std::uint32_t color, const std::vector<Point>& points,
                  bool closed);
// 12 to 1024 segments by the radius on the target (more for a circle larger than the target would need to stay
// within a quarter pixel of it), of which only those of the arcs where the graphics can draw are made.
void drawEllipse(const PointMap& map, orvix::Graphics& g, std::uint32_t color, Point centre, float radius);
// Black squares 2e wide with a red core.
void drawToolHandles(const PointMap& map, orvix::Graphics& g, const std::vector<Point>& points, int edgeSize);

// The scale bar's length: a bar of 1, 2 or 5 times a power of ten units that fits between the lower and upper
// pixel limits. valid is false when one unit has no usable pixel length (zero, negative, not finite or beyond
// 1e30 pixels), so that the search always ends.
struct ScaleBarLength {
    bool valid = false;
    int pixels = 0;
    float units = 0.0f;
};
ScaleBarLength scaleBarLength(float pixelsPerUnit, float sizeFactor, int maxScalingWidth);

// Draws a workspace's scene: objects with handles and labels, the calibration hint and the scale bar. The same
// code serves the live view (GUI thread) and frames drawn elsewhere, which see only the scene's copies. What lies
// wholly outside the target is not drawn, nor what later labels and handles paint over (of a label partly under
// them, only the rows and glyphs that show), so that a frame of many objects costs what the target can show.
class OverlayRenderer {
public:
    struct Target {
        PointMap map;            // affine: the view's zoom and shift, or none
        Point size;              // of the view or the image
        float zoom = 1.0f;       // view pixels per image pixel
        float pixelRatio = 1.0f; // scales fonts
        // What the objects may give the driver (frameCost: what the GUI thread's part of a live-view frame may
        // take); objects beyond, under those drawn after them, are left out. Drawing away from the GUI thread
        // (an object layer, a saved frame) gives no bound.
        double mostCost = frameCost;
        // Set by another thread: the drawing stops as soon as it sees it, leaving out what it has not reached.
        const std::atomic<bool>* cancel = nullptr;
    };
    static constexpr double frameCost = 60000;
    static constexpr double noBound = std::numeric_limits<double>::infinity();

    // What the objects of the last drawing on this thread came to.
    struct Counts {
        std::size_t objects = 0;  // in the scene
        std::size_t inView = 0;   // a part of them meets the target
        std::size_t drawn = 0;    // something of them was drawn: those in view that nothing later paints over
        std::size_t leftOut = 0;  // not reached: the bound or a cancel stopped the drawing before them
        bool cancelled = false;
    };

    // The count of objects left out, the first of the scene's: those under the objects whose drawing reached the
    // target's bound.
    std::size_t draw(orvix::Graphics& g, const Scene& scene, const Target& target);
    static Counts lastCounts();
    // Of each object of the last drawing on this thread: reachesTarget when a part of it meets the target, and
    // reachShows when something of it was drawn (0 for those not reached), so that drawings of parts of one picture
    // count each object once.
    static constexpr std::uint8_t reachesTarget = 1, reachShows = 2;
    static const std::vector<std::uint8_t>& lastReach();
    // Plans the objects of a frame as draw does (a draw of the same scene and target that follows draws this plan)
    // without drawing: false when the plan reached an unfilled object (ObjectDrawing::filled) before what a frame
    // may give the driver, that is when the frame would leave out objects it could draw.
    static bool plan(orvix::Graphics& g, const Scene& scene, const Target& target);
    // The label box of a text at a font size, in target pixels.
    static Point labelSize(orvix::Graphics& g, const std::wstring& text, int fontPixels);
    static void drawLabel(orvix::Graphics& g, const std::wstring& text, Point at, int fontPixels,
                          std::uint32_t textColor, std::uint32_t backColor, std::uint32_t borderColor);
    // The same with the label's size known (labelSize of the same text and font size).
    static void drawLabel(orvix::Graphics& g, const std::wstring& text, Point at, Point size, int fontPixels,
                          std::uint32_t textColor, std::uint32_t backColor, std::uint32_t borderColor);
    static void drawScaleBar(orvix::Graphics& g, const Scene& scene, const Target& target);
    // The objects alone, whatever the settings say of showing them; then what is drawn over them: the calibration
    // hint while a calibration runs here, and the scale bar. draw is the one, then the other, as settings say.
    // Objects are planned from the last to the first, leaving out what later labels and handles paint over, and
    // drawn from the first to the last; the count left out as draw's.
    static std::size_t drawObjects(orvix::Graphics& g, const Scene& scene, const Target& target);
    static void drawDecorations(orvix::Graphics& g, const Scene& scene, const Target& target);

    static const std::wstring calibrationHint;
};

} // namespace Measure
