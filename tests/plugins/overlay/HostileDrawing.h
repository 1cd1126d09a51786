#pragma once
// Scripts that try to hold a frame through drawing, shared by the tests and the benchmark of one such frame: each
// is the whole of onRender. Those marked off-target draw only outside any target of the size of the view.
#include "liveview/ImageFrame.h"
#include "orvix/Graphics.h"
#include "plugins/overlay/ScriptAppInterface.h"

#include <memory>

namespace overlaytest {

struct HostileDrawing {
    const char* name;
    const char* onRender;
    bool offTarget = false;
};

inline const HostileDrawing kHostileDrawings[] = {
    {"drawImage_1e5", "for i = 1, 1e5 do drawImage(960, 540, 1, 1, 0) end"},
    {"drawImage_1000_scale_1e4", "for i = 1, 1000 do drawImage(960, 540, 1e4, 1e4, 0) end"},
    {"drawImage_1000_scale_1e4_turned", "for i = 1, 1000 do drawImage(960, 540, 1e4, 1e4, 30) end"},
    {"drawImage_1e5_tiny", "for i = 1, 1e5 do drawImage(960, 540, 0.001, 0.001, 0) end"},
    {"drawImage_1e5_outside", "for i = 1, 1e5 do drawImage(-1e5, -1e5, 1, 1, 0) end", true},
    {"large_rects_199000", "for i = 1, 199000 do drawFilledRect(-1e6, -1e6, 2e6, 2e6) end"},
    {"large_translucent_rects_199000", "setAlpha(0.5) for i = 1, 199000 do drawFilledRect(-1e6, -1e6, 2e6, 2e6) end"},
    {"wide_outlines_1e5", "setLineWidth(2e6) for i = 1, 1e5 do drawRect(-1e6, -1e6, 2e6, 2e6) end"},
    {"rects_outside_199000", "for i = 1, 199000 do drawFilledRect(-1e6, -1e6, 1e5, 1e5) end", true},
    {"long_wide_lines_1e5", "setLineWidth(50) for i = 1, 1e5 do drawLine(-1e7, -1e7, 1e7, 1e7) end"},
    {"huge_circles_1e4", "for i = 1, 1e4 do drawCircle(-1e6, -1e6, 2e6, 2e6) end", true},
    {"long_strings_1e4",
     "setFont('arial', 128) local s = string.rep('W', 1000) for i = 1, 1e4 do drawString(s, 0, 500) end"},
};

// The application side of a live view target: drawImage draws the live picture as the live view keeps it.
class LivePictureApplication : public ScriptImpl::ScriptAppInterface {
public:
    std::shared_ptr<app::IImageFrame> picture;
    void drawLiveImage(orvix::Graphics* g, float x, float y, float sx, float sy, float angle) override
    {
        if (g != nullptr && picture)
            picture->draw(*g, x, y, 0, 0, angle, sx, sy);
    }
};

} // namespace overlaytest
