// A fuzz run over the loaders of the program's stored files, in the form of a benchmark: every iteration mutates
// a valid file of one kind (bytes flipped, cut, repeated, numbers made huge, nesting made deep) and hands it to
// the loader that reads such files at start. A crash, a sanitizer report or a hang is the finding; the time per
// file is the figure. Not part of the test run; run it by hand, for example ten minutes over all kinds (the times
// are wall-clock, since the loaders wait on the disk):
//   build/bench/loader_fuzz --benchmark_min_time=120
// The seed of each kind's generator is fixed (VANTREL_FUZZ_SEED changes it), so a finding can be repeated.
#include <benchmark/benchmark.h>

#include "../../tests/app/FakeDevice.h"
#include "../../tests/support/FakeMainView.h"

#include "app/MainModel.h"
#include "app/MainViewController.h"
#include "application/ApplicationInfo.h"
#include "filter/BrightnessContastFilter.h"
#include "helper/FileUtil.h"
#include "helper/KnownFolders.h"
#include "helper/Localization.h"
#include "view_controllers/LutCurve.h"
#include "view_controllers/LutViewController.h"
#include "vyn/Library.h"

#include <spdlog/spdlog.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A user folder and a resource folder of the run's own, and the virtual cameras the configurations name.
const fs::path& runFolder()
{
    static const fs::path folder = [] {
        spdlog::set_level(spdlog::level::off); // every rejected file is logged; the run would drown in it
        const fs::path base = fs::temp_directory_path() / ("vantrel-fuzz-" + std::to_string(::getpid()));
        fs::create_directories(base / "config");
        fs::create_directories(base / "data");
        setenv("XDG_CONFIG_HOME", (base / "config").c_str(), 1);
        setenv("VYNCORE_TEST_VIRTUAL_DEVICES", R"({"devices":[{"model":"VC-1","serial":"1","unique_name":"VC-1 1"}]})",
               1);
        vyn::initLibrary(vyn::InitLibraryConfig{});
        helper::setResourceDirectory((base / "data").wstring());
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(fs::temp_directory_path() / ("vantrel-fuzz-" + std::to_string(::getpid())), ec);
        });
        return base;
    }();
    return folder;
}

fs::path userFile(const std::string& name)
{
    runFolder();
    return fs::path(application::get_user_data_directory()) / name;
}

class Mutator {
public:
    explicit Mutator(unsigned kind)
        : random_(kind * 7919u +
                  (std::getenv("VANTREL_FUZZ_SEED") ? unsigned(std::atoi(std::getenv("VANTREL_FUZZ_SEED"))) : 1u))
    {
    }

    std::string operator()(const std::string& seed)
    {
        std::string text = seed;
        const int steps = 1 + int(pick(4));
        for (int i = 0; i < steps; ++i) {
            mutateOnce(text);
        }
        return text;
    }

private:
    std::size_t pick(std::size_t n)
    {
        return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(random_);
    }

    void mutateOnce(std::string& text)
    {
        static const char* const tokens[] = {
            "1e308", "-1e308", "18446744073709551616", "-0",          "null",     "true",       "\"\\ud800\"",
            "[]",    "{}",     "\"\xff\xfe\"",         "0.5",         "32767",    "2147483648", "\"x\"",
            ",",     ":",      "\"points\"",           "\"devices\"", "\"state\""};
        const std::size_t at = pick(text.size() + 1);
        switch (pick(8)) {
        case 0: // a byte flipped
            if (!text.empty()) {
                text[std::min(at, text.size() - 1)] ^= char(1u << pick(8));
            }
            break;
        case 1: // cut short, as a killed write would leave it
            text.resize(at);
            break;
        case 2: // a token where a value or a key was
            text.insert(at, tokens[pick(std::size(tokens))]);
            break;
        case 3: { // a part repeated
            const std::size_t length = pick(std::min<std::size_t>(text.size() - std::min(at, text.size()), 64) + 1);
            const std::string part = text.substr(std::min(at, text.size()), length);
            for (std::size_t n = pick(50); n > 0; --n) {
                text.insert(at, part);
            }
            break;
        }
        case 4: { // deep nesting, below and beyond the limit
            const std::size_t depth = pick(2) ? pick(120) : 100000;
            text.insert(at, std::string(depth, pick(2) ? '[' : '{') + std::string(pick(2) ? depth : 0, ']'));
            break;
        }
        case 5: // a number replaced by a huge or negative one
            for (std::size_t i = at; i < text.size(); ++i) {
                if (text[i] >= '0' && text[i] <= '9') {
                    text.replace(i, 1, pick(2) ? "99999999999999999999" : "-1e30");
                    break;
                }
            }
            break;
        case 6: // a range removed
            text.erase(std::min(at, text.size()), pick(32));
            break;
        default: // a random byte
            text.insert(text.begin() + std::ptrdiff_t(at), char(pick(256)));
            break;
        }
    }

    std::mt19937 random_;
};

void write(const fs::path& file, const std::string& text)
{
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

// The kept copies of rejected files would fill the disk over a long run.
void removeKeptCopies()
{
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(userFile(""), ec)) {
        if (entry.path().extension() == ".broken") {
            fs::remove(entry.path(), ec);
        }
    }
    helper::takeKeptDamagedFiles();
    helper::takeWriteFailures();
}

void BM_FuzzConfiguration(benchmark::State& state)
{
    const std::string seed = R"({"settings": {"image_type": ".png", "image_directory": "/tmp"},
        "devices": [{"name": "VC-1 1", "scrollZoom": {"changed": true, "zoom": 2.5, "rotation": 90.0,
        "horizontal_flip": true, "vertical_flip": false, "scroll_x": 1.0, "scroll_y": 2.0},
        "state": {"format": "vyncore-device-state", "version": 1, "features": {"Gain": 2.0}},
        "filter": [{"name": "Invert", "state": {"parameters": {}}}],
        "plugins": [{"name": "rec", "state": {"a": [1, 2, {"b": null}]}}]}, {"name": "Gone"}]})";
    auto factory = std::make_shared<FakeFactory>();
    app::MainModel model(factory);
    Mutator mutate(1);
    const fs::path file = userFile("configuration.json");
    const fs::path saved = userFile("saved.json");
    for (auto _ : state) {
        write(file, mutate(seed));
        model.loadDefaultConfiguration();
        model.save_configuration(saved.wstring(), true);
        removeKeptCopies();
    }
    model.closeAllDevices();
    app::MainModel::dispatchOnUnload();
}
BENCHMARK(BM_FuzzConfiguration)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_FuzzWindowSettings(benchmark::State& state)
{
    const std::string seed = R"({"language": "en-US", "position-size": {"position": {"x": 63, "y": 41},
        "size": {"x": 1100, "y": 800}, "maximized": false}})";
    Mutator mutate(2);
    const fs::path file = userFile("window_settings.json");
    for (auto _ : state) {
        write(file, mutate(seed));
        benchmark::DoNotOptimize(app::MainViewController::readWindowSettings());
        removeKeptCopies();
    }
}
BENCHMARK(BM_FuzzWindowSettings)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_FuzzLutCurves(benchmark::State& state)
{
    const std::string seed = R"({"objects": [{"mode": "Cubic", "selector": "Luminance", "points": [{"x": 0, "y": 0},
        {"x": 900.5, "y": 1200}, {"x": 4095, "y": 4095}]}, {"mode": "Linear", "selector": "Red",
        "points": [{"x": 0, "y": 10}, {"x": 255, "y": 200}]}]})";
    app::ILutView view;
    app::LutViewController lut(&view, nullptr);
    Mutator mutate(3);
    const fs::path file = app::LutViewController::lutDataFilePath(L"fuzz");
    std::map<std::string, app::LutSelectorData> loaded;
    for (auto _ : state) {
        write(file, mutate(seed));
        loaded.clear();
        benchmark::DoNotOptimize(lut.loadLutViewData(L"fuzz", loaded));
        for (const auto& [selector, record] : loaded) {
            benchmark::DoNotOptimize(app::sampleLutTable(record.points, record.mode, 4095, 4095));
        }
        removeKeptCopies();
    }
}
BENCHMARK(BM_FuzzLutCurves)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_FuzzFilterSettings(benchmark::State& state)
{
    filter::BrightnessContastFilter filter;
    const std::string seed = filter.toJson();
    Mutator mutate(4);
    for (auto _ : state) {
        const std::string text = mutate(seed);
        if (!helper::jsonNestingExceeds(text)) {
            benchmark::DoNotOptimize(filter.fromJson(text));
        }
    }
}
BENCHMARK(BM_FuzzFilterSettings)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_FuzzLanguageFile(benchmark::State& state)
{
    runFolder();
    const std::string seed = R"({"Messages": {"Error": "Error", "FailedToSaveImage": "Failed to save the image."},
        "Menu": {"Group": {"DeviceSettings": "Device"}}})";
    Mutator mutate(5);
    const fs::path file = runFolder() / "data" / "xx-XX.json";
    for (auto _ : state) {
        write(file, mutate(seed));
        if (Localization::loadLanguage(L"xx-XX")) {
            benchmark::DoNotOptimize(Localization::getString("Messages/FailedToSaveImage"));
            benchmark::DoNotOptimize(Localization::getString("Menu/Group"));
        }
    }
}
BENCHMARK(BM_FuzzLanguageFile)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
