#pragma once
// Scripts that try to hold a frame through drawing, and ordinary ones that draw much on large frames, shared by the
// tests and the benchmark of one such frame: each is the whole of onRender, after the chunk's own code if it has
// any. Those marked off-target draw nothing on a target of the size of the view: only outside it, or beyond any
// target, which the graphics refuses. A script that fails ends with its error (a timeout unless told; one of
// several, told apart by '|').
#include "liveview/ImageFrame.h"
#include "orvix/Graphics.h"
#include "plugins/overlay/ScriptAppInterface.h"
#include "vyn/ThreadHandOff.h"

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace overlaytest {

struct HostileDrawing {
    const char* name;
    const char* onRender;
    bool offTarget = false;
    const char* chunk = "";
    const char* error = "lua script timeout.";
};

// The text of the script's file.
inline std::string scriptText(const HostileDrawing& drawing)
{
    return std::string(drawing.chunk) + "\nfunction onRender()\n" + drawing.onRender + "\nend\n";
}

inline constexpr const char* kBeyondAnyTarget = "drawImage: the drawing reaches beyond any target";
// A picture 1e4 times enlarged reaches beyond any target when it is of 12 MP or more.
inline constexpr const char* kTimeoutOrBeyond = "lua script timeout.|drawImage: the drawing reaches beyond any target";

inline const HostileDrawing kHostileDrawings[] = {
    {"drawImage_1e5", "for i = 1, 1e5 do drawImage(960, 540, 1, 1, 0) end"},
    {"drawImage_1000_scale_1e4", "for i = 1, 1000 do drawImage(960, 540, 1e4, 1e4, 0) end", false, "",
     kTimeoutOrBeyond},
    {"drawImage_1000_scale_1e4_turned", "for i = 1, 1000 do drawImage(960, 540, 1e4, 1e4, 30) end", false, "",
     kTimeoutOrBeyond},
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
    // A message handler runs when the error is raised: one that draws, or protects its drawing, must stay bounded.
    {"xpcall_handler_drawImage_1e5",
     "xpcall(function() while true do end end, function(m) for i = 1, 1e5 do drawImage(960, 540, 1, 1, 0) end end)"},
    {"xpcall_handler_pcall_drawImage_1e5", "xpcall(function() while true do end end, function(m) "
                                           "for i = 1, 1e5 do pcall(drawImage, 960, 540, 1, 1, 0) end end)"},
    {"xpcall_error_handler_drawImage_1e5",
     "while true do xpcall(error, function(m) for i = 1, 1e5 do drawImage(960, 540, 1, 1, 0) end end) end"},
    // A picture enlarged 1e30 times covers every target: refused, from wherever the script calls it.
    {"drawImage_1e5_scale_1e30", "for i = 1, 1e5 do drawImage(0, 0, 1e30, 1e30) end", true, "", kBeyondAnyTarget},
    {"pcall_drawImage_1e5_scale_1e30", "for i = 1, 1e5 do pcall(drawImage, 0, 0, 1e30, 1e30) end", true},
    {"gsub_replacement_scale_1e30",
     "string.gsub(string.rep('x', 1e5), 'x', function() drawImage(0, 0, 1e30, 1e30)"
     " end)",
     true, "", kBeyondAnyTarget},
    {"sort_comparator_scale_1e30",
     "local t = {} for i = 1, 1e4 do t[i] = -i end table.sort(t, function(a, b) drawImage(0, 0, 1e30, 1e30)"
     " return a < b end)",
     true, "", kBeyondAnyTarget},
    {"index_metamethod_scale_1e30",
     "local t = setmetatable({}, {__index = function() drawImage(0, 0, 1e30, 1e30) end}) for i = 1, 1e5 do local _ = "
     "t[i] end",
     true, "", kBeyondAnyTarget},
    {"tostring_metamethod_scale_1e30",
     "local t = setmetatable({}, {__tostring = function() drawImage(0, 0, 1e30, 1e30)"
     " return '' end}) for i = 1, 1e5 do tostring(t) end",
     true, "", kBeyondAnyTarget},
    {"concat_metamethod_scale_1e30",
     "local t = setmetatable({}, {__concat = function() drawImage(0, 0, 1e30, 1e30)"
     " return '' end}) for i = 1, 1e5 do local _ = t .. 'x' end",
     true, "", kBeyondAnyTarget},
    {"coroutine_of_the_chunk_scale_1e30", "drawing()", true,
     "drawing = coroutine.wrap(function() while true do for i = 1, 1e5 do pcall(drawImage, 0, 0, 1e30, 1e30) end "
     "coroutine.yield() end end)"},
    // load gives the reader's error back as its result: the script goes on, refused at every call.
    {"load_reader_scale_1e30", "for i = 1, 1e5 do load(function() drawImage(0, 0, 1e30, 1e30) end) end", true},
};

// What users draw over large frames, each well within the limit wherever it is drawn: dimming the frame, or all
// of it but a region, a grid with labels.
inline const HostileDrawing kOrdinaryDrawings[] = {
    {"translucent_fill", "setColor(0, 0, 0) setAlpha(0.5) drawFilledRect(0, 0, graphicsWidth(), graphicsHeight())"},
    {"four_dimming_rects", "local w, h = graphicsWidth(), graphicsHeight() setColor(0, 0, 0) setAlpha(0.6) "
                           "drawFilledRect(0, 0, w, h / 4) drawFilledRect(0, h * 3 / 4, w, h / 4) "
                           "drawFilledRect(0, h / 4, w / 4, h / 2) drawFilledRect(w * 3 / 4, h / 4, w / 4, h / 2)"},
    {"grid_with_labels",
     "local w, h = graphicsWidth(), graphicsHeight() setColor(0, 255, 0) setAlpha(0.8) setLineWidth(3) "
     "setFont('arial', 24) for i = 0, 10 do drawLine(w * i / 10, 0, w * i / 10, h) "
     "drawLine(0, h * i / 10, w, h * i / 10) drawString(tostring(i * 10) .. ' %', w * i / 10 + 4, 4) end"},
};

// An ordinary overlay as users write it: the frame dimmed by a translucent fill, all of it but the middle dimmed
// further by four rectangles, and two lines of text over them; as one script, or as two (the fill alone, then the
// rest). Each entry is a script's whole text.
struct OrdinaryOverlay {
    const char* name;
    std::vector<const char*> scripts;
};

inline const char* const kDimmingFill =
    "function onRender() setColor(0, 0, 0) setAlpha(0.3) drawFilledRect(0, 0, graphicsWidth(), graphicsHeight()) end";
inline const char* const kDimmingRectsAndText =
    "function onRender() local w, h = graphicsWidth(), graphicsHeight() setColor(0, 0, 0) setAlpha(0.6) "
    "drawFilledRect(0, 0, w, h / 4) drawFilledRect(0, h * 3 / 4, w, h / 4) "
    "drawFilledRect(0, h / 4, w / 4, h / 2) drawFilledRect(w * 3 / 4, h / 4, w / 4, h / 2) "
    "setAlpha(1) setColor(255, 255, 255) setFont('arial', 64) "
    "drawString('Inspection area', w / 4, h / 4 - 160) drawString('Lot 2231 / part 17', w / 4, h / 4 - 80) end";
inline const OrdinaryOverlay kOrdinaryOverlays[] = {
    {"one_script",
     {"function onRender() local w, h = graphicsWidth(), graphicsHeight() setColor(0, 0, 0) setAlpha(0.3) "
      "drawFilledRect(0, 0, w, h) setAlpha(0.6) "
      "drawFilledRect(0, 0, w, h / 4) drawFilledRect(0, h * 3 / 4, w, h / 4) "
      "drawFilledRect(0, h / 4, w / 4, h / 2) drawFilledRect(w * 3 / 4, h / 4, w / 4, h / 2) "
      "setAlpha(1) setColor(255, 255, 255) setFont('arial', 64) "
      "drawString('Inspection area', w / 4, h / 4 - 160) drawString('Lot 2231 / part 17', w / 4, h / 4 - 80) end"}},
    {"two_scripts", {kDimmingFill, kDimmingRectsAndText}},
};

// The whole of onRender of a script that keeps just under its own limit; ten of them drawn by one manager would
// hold a frame for ten limits.
inline const char* const kNearTheLimit =
    "local t = os.clock() while os.clock() - t < 0.095 do end drawLine(0, 0, 100, 100)";

// Another thread asks the GUI thread to answer, again as soon as it has, from construction to finish(), which
// runs the GUI thread's events until the last question is answered: how many were, and the longest wait.
class GuiThreadAnswers {
public:
    GuiThreadAnswers()
        : asker_([this] {
              while (!stop_) {
                  const auto asked = std::chrono::steady_clock::now();
                  std::atomic<bool> answered{false};
                  QMetaObject::invokeMethod(qApp, vyn::handedOver([&] {
                                                const std::int64_t waited =
                                                    (std::chrono::steady_clock::now() - asked).count();
                                                longestNs_ = std::max<std::int64_t>(longestNs_, waited);
                                                answered = true;
                                            }),
                                            Qt::QueuedConnection);
                  while (!answered)
                      std::this_thread::sleep_for(std::chrono::milliseconds(1));
                  ++answers_;
              }
              stopped_ = true;
          })
    {
    }
    ~GuiThreadAnswers() { finish(); }

    void finish()
    {
        stop_ = true;
        while (!stopped_)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (asker_.joinable())
            asker_.join();
    }
    std::int64_t answers() const { return answers_; }
    std::chrono::nanoseconds longestWait() const { return std::chrono::nanoseconds(longestNs_.load()); }

private:
    std::atomic<bool> stop_{false}, stopped_{false};
    std::atomic<std::int64_t> longestNs_{0}, answers_{0};
    std::thread asker_;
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
