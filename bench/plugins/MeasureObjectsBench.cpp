// Loading a measure objects file of 100000 objects through the workspace, as Measure > Load Objects does: a file
// written by hand (lines with their points only) and one the program wrote itself (with relative points and each
// object's appearance, about 150 MB). Then closing the workspace that holds them, as closing the camera or the
// program does. And one live-view frame of 100000 objects spread over a 1920 x 1080 picture, drawn through QPainter
// into a 1080p view as the plug-in draws it: the whole picture at zoom 1, and an eighth of it each way at zoom 8.
//   QT_QPA_PLATFORM=offscreen build/bench/measure_objects_bench
#include "plugins/measure/Renderer.h"
#include "plugins/measure/Settings.h"
#include "plugins/measure/Workspace.h"

#include "helper/TextUtil.h"
#include "liveview/ILiveViewMapping.h"
#include "liveview_qt/QtGraphicsContext.h"
#include "liveview_qt/QtGraphicsDriver.h"
#include "orvix/Graphics.h"
#include "orvix/Services.h"

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

constexpr std::size_t kObjects = 100000;
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

std::shared_ptr<Measure::Workspace> makeWorkspace()
{
    auto workspace = std::make_shared<Measure::Workspace>(nullptr, vyn::DeviceInfo());
    workspace->access.videoFormatSize = [](const vyn::DeviceInfo&) { return Measure::Point{1920, 1080}; };
    workspace->readMicroscopes("{}");
    return workspace;
}

// The two files, made once per process in the temporary folder.
const std::filesystem::path& objectsFile(bool writtenByTheProgram)
{
    static const auto folder = std::filesystem::temp_directory_path() / "measure_objects_bench";
    static const auto handMade = folder / "hand-made.tvko";
    static const auto written = folder / "written.tvko";
    static const bool made = [] {
        std::filesystem::create_directories(folder);
        std::ofstream out(handMade, std::ios::binary);
        out << "{\"objects\": [";
        for (std::size_t i = 0; i < kObjects; ++i) {
            out << (i ? "," : "") << "{\"type\": 1, \"points\": [{\"x\": " << i % 1900
                << ", \"y\": 10}, {\"x\": " << i % 1900 + 20 << ", \"y\": 40}]}";
        }
        out << "]}";
        out.close();
        auto workspace = makeWorkspace();
        if (!workspace->readObjectsFile(helper::toUtf8(handMade.wstring())).empty())
            throw std::runtime_error("the hand-made file does not load");
        workspace->writeObjectsFile(written.wstring());
        return true;
    }();
    (void)made;
    return writtenByTheProgram ? written : handMade;
}

void loadObjects(benchmark::State& state)
{
    spdlog::set_level(spdlog::level::off);
    const auto& file = objectsFile(state.range(0) != 0);
    state.SetLabel(std::to_string(std::filesystem::file_size(file) >> 20) + " MiB");
    const std::string path = helper::toUtf8(file.wstring());
    for (auto _ : state) {
        auto workspace = makeWorkspace();
        if (!workspace->readObjectsFile(path).empty() || workspace->objectList().size() != kObjects)
            state.SkipWithError("the file did not load");
        state.PauseTiming();
        workspace.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(loadObjects)->ArgName("written")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void closeWithObjects(benchmark::State& state)
{
    spdlog::set_level(spdlog::level::off);
    const std::string path = helper::toUtf8(objectsFile(false).wstring());
    for (auto _ : state) {
        state.PauseTiming();
        auto workspace = makeWorkspace();
        workspace->readObjectsFile(path);
        state.ResumeTiming();
        workspace.reset();
    }
}
BENCHMARK(closeWithObjects)->Unit(benchmark::kMillisecond)->UseRealTime();

// A live view of the whole 1920 x 1080 picture at a zoom, centred.
class ViewOfPicture : public app::ILiveViewMapping {
public:
    explicit ViewOfPicture(float zoom) : scale(zoom) {}
    Measure::Point viewToImage(Measure::Point p) const override
    {
        return {(p.x - offset().x) / scale, (p.y - offset().y) / scale};
    }
    Measure::Point imageToView(Measure::Point q) const override
    {
        return {q.x * scale + offset().x, q.y * scale + offset().y};
    }
    app::ViewMapping mapping() const override { return {picture, picture, {0, 0}, scale}; }
    Measure::Point rotatedImageSize() const override { return picture; }
    float zoom() const override { return scale; }
    float rotation() const override { return 0; }
    bool isFlipHorizontal() const override { return false; }
    bool isFlipVertical() const override { return false; }
    void drawCurrentFrame(orvix::Graphics&, float, float, float, float, float) override {}
    void requestRepaint() override {}
    void addToastMessage(const std::wstring&) override {}
    std::shared_ptr<app::ILiveView> liveView() override { return nullptr; }

private:
    Measure::Point offset() const { return {picture.x * (1 - scale) / 2, picture.y * (1 - scale) / 2}; }
    Measure::Point picture{kWidth, kHeight};
    float scale;
};

// 100000 lines of 20 pixels in a grid over the whole picture.
const std::filesystem::path& spreadObjectsFile()
{
    static const auto file = std::filesystem::temp_directory_path() / "measure_objects_bench" / "spread.tvko";
    static const bool made = [] {
        std::filesystem::create_directories(file.parent_path());
        std::ofstream out(file, std::ios::binary);
        out << "{\"objects\": [";
        for (std::size_t i = 0; i < kObjects; ++i) {
            const double x = static_cast<double>(i % 316) * 6, y = static_cast<double>(i / 316) * 3.4;
            out << (i ? "," : "") << "{\"type\": 1, \"points\": [{\"x\": " << x << ", \"y\": " << y
                << "}, {\"x\": " << x + 20 << ", \"y\": " << y + 5 << "}]}";
        }
        out << "]}";
        return true;
    }();
    (void)made;
    return file;
}

void renderFrame(benchmark::State& state)
{
    spdlog::set_level(spdlog::level::off);
    orvix::set_base_directory(std::filesystem::path(VANTREL_DATA_DIR).wstring());
    auto view = std::make_shared<ViewOfPicture>(static_cast<float>(state.range(0)));
    auto workspace = makeWorkspace();
    workspace->access.liveViewController = [view](const vyn::DeviceInfo&) { return view; };
    if (!workspace->readObjectsFile(helper::toUtf8(spreadObjectsFile().wstring())).empty())
        state.SkipWithError("the file did not load");
    std::vector<std::uint8_t> pixels(std::size_t(kWidth) * kHeight * 3, 0x80);
    auto context = app::QtView::QtGraphicsContext::createForPixmap(nullptr, pixels.data(), kWidth, kHeight, kWidth * 3,
                                                                   orvix::RGB24, true);
    auto driver =
        std::make_shared<app::QtView::QtGraphicsDriver>(context->painter(), QRect(0, 0, kWidth, kHeight), true);
    driver->holdPainterOwner(context);
    orvix::Graphics g(driver, context);
    Measure::OverlayRenderer renderer;
    const int fontPixels = static_cast<int>(Measure::Settings::instance().getInt(L"FontSize"));
    // The plug-in's live-view frame.
    auto frame = [&] {
        workspace->layoutLabels(
            [&](const std::wstring& text) { return Measure::OverlayRenderer::labelSize(g, text, fontPixels); },
            fontPixels);
        const Measure::Scene& scene = workspace->buildScene(false);
        Measure::OverlayRenderer::Target target;
        target.map = [&](Measure::Point p) { return view->imageToView(p); };
        target.size = {kWidth, kHeight};
        target.zoom = view->zoom();
        renderer.draw(g, scene, target);
        workspace->publishScene();
    };
    frame(); // the first frame lays the labels out and loads the font
    for (auto _ : state) {
        frame();
    }
}
BENCHMARK(renderFrame)->ArgName("zoom")->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

