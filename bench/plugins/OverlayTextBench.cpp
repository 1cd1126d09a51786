// Text in a saved or recorded frame: the measurement plug-in's scale bar and one label drawn into a 1080p RGB24 frame
// the way the program draws such a frame (a new QPainter graphics object over the frame's pixels per frame). For
// comparison in the same run, the same with the process's font cache emptied before every frame, so that every
// frame reads the font file and renders its glyph pages again. On a busy machine compare the CPU column.
//   QT_QPA_PLATFORM=offscreen build/bench/overlay_text_bench
#include "liveview_qt/QtGraphicsContext.h"
#include "liveview_qt/QtGraphicsDriver.h"
#include "orvix/FontCache.h"
#include "orvix/Graphics.h"
#include "orvix/Services.h"
#include "plugins/measure/Renderer.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <vector>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

Measure::Scene calibratedScene()
{
    Measure::Scene scene;
    scene.calibrated = true;
    scene.dotsPerUnit = 2.5f;
    scene.unitSymbol = L"\u00B5m";
    return scene;
}

void drawFrame(std::vector<std::uint8_t>& frame, const Measure::Scene& scene)
{
    auto context = app::QtView::QtGraphicsContext::createForPixmap(nullptr, frame.data(), kWidth, kHeight, kWidth * 3,
                                                                   orvix::RGB24, true);
    auto driver =
        std::make_shared<app::QtView::QtGraphicsDriver>(context->painter(), QRect(0, 0, kWidth, kHeight), true);
    driver->holdPainterOwner(context);
    orvix::Graphics g(driver, context);
    const Measure::OverlayRenderer::Target target{[](Measure::Point p) { return p; }, {float(kWidth), float(kHeight)}};
    Measure::OverlayRenderer::drawScaleBar(g, scene, target);
    Measure::OverlayRenderer::drawLabel(g, L"Length: 123.45 \u00B5m", {400, 300}, 13, 0xFFFFFFFF, 0xFF2D2D30,
                                        0xFF007ACC);
}

void scaleBarAndLabel(benchmark::State& state)
{
    const bool fontsPerFrame = state.range(0) != 0;
    orvix::set_base_directory(std::filesystem::path(VANTREL_DATA_DIR).wstring());
    std::vector<std::uint8_t> frame(std::size_t(kWidth) * kHeight * 3, 0x80);
    const Measure::Scene scene = calibratedScene();
    drawFrame(frame, scene); // the first frame of the process loads what later ones share
    for (auto _ : state) {
        if (fontsPerFrame)
            orvix::FontCache::clear();
        drawFrame(frame, scene);
    }
}

} // namespace

BENCHMARK(scaleBarAndLabel)
    ->Name("ScaleBarAndLabel_1080p")
    ->ArgName("fontsLoadedPerFrame")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond);

