// Loading a measure objects file of 100000 objects through the workspace, as Measure > Load Objects does: a file
// written by hand (lines with their points only) and one the program wrote itself (with relative points and each
// object's appearance, about 150 MB). Then closing the workspace that holds them, as closing the camera or the
// program does.
//   build/bench/measure_objects_bench
#include "plugins/measure/Workspace.h"

#include "helper/TextUtil.h"

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

constexpr std::size_t kObjects = 100000;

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

} // namespace

BENCHMARK_MAIN();
