// Opening a camera whose description has 100 000 features in one category, and showing and filling its GenICam
// tree: the library's open (the description fetched from the camera, checked and turned into features), the
// check alone (and on a description of layered limits), the tree shown, the huge category expanded, the simple
// panel's model built.
#include "aravis/DescriptionCheck.h"

// Before Qt, whose keyword macros glib's headers do not survive.
#include <arv.h>

#include "support/FakeGigECamera.h"
#include "support/GenICamDescriptions.h"
#include "support/TempHome.h"

#include "VYNUtil/InitProperties.h"
#include "vyn/DeviceEnum.h"
#include "vyn/DeviceInterface.h"
#include "vyn/Grabber.h"
#include "vyn/Library.h"
#include "vyn_ui/GenICamPropertyDialog.h"

#include <QApplication>
#include <QMainWindow>
#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>
#include <vyncore.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

namespace {

constexpr int kFeatures = 100000;

struct Camera {
    std::string description = testsupport::hugeCategoryDescription(kFeatures);
    testsupport::TempDir dir;
    std::unique_ptr<testsupport::FakeGigECamera> fake;
    vyn::DeviceInfo info;
    std::shared_ptr<vyn::Grabber> grabber;
};
Camera* camera = nullptr;

void process()
{
    QApplication::processEvents();
    QApplication::sendPostedEvents();
    QApplication::processEvents();
}

// The camera as the tree benchmarks share it, opened once after the opening benchmark is done with it.
vyn::Grabber* grabber()
{
    if (!camera->grabber) {
        camera->grabber = std::make_shared<vyn::Grabber>();
        camera->grabber->deviceOpen(camera->info);
    }
    return camera->grabber.get();
}

void openCamera(benchmark::State& state)
{
    for (auto _ : state) {
        auto g = std::make_shared<vyn::Grabber>();
        if (!g->deviceOpen(camera->info))
            state.SkipWithError("the camera did not open");
        g->deviceClose();
    }
    state.counters["features"] = kFeatures;
}
BENCHMARK(openCamera)->Unit(benchmark::kMillisecond)->Iterations(3);

// The check alone, with whether it refused the description.
void timeCheck(benchmark::State& state, const std::string& description)
{
    ArvGc* gc = arv_gc_new(nullptr, description.data(), description.size());
    std::string problem;
    for (auto _ : state)
        benchmark::DoNotOptimize(problem = vyncore::descriptionProblem(gc));
    state.counters["refused"] = !problem.empty();
    g_clear_object(&gc);
}

void checkDescription(benchmark::State& state)
{
    timeCheck(state, camera->description);
}
BENCHMARK(checkDescription)->Unit(benchmark::kMillisecond);

// Maxima that are formulas over 7 layers of 8 features: a read of one evaluates 9 nodes.
void checkLayeredDescription(benchmark::State& state)
{
    timeCheck(state, testsupport::layeredLimitDescription(7, 8));
}
BENCHMARK(checkLayeredDescription)->Unit(benchmark::kMicrosecond);

std::unique_ptr<app::QtView::GenICamPropertyDialog> showDock(QMainWindow& window)
{
    app::QtView::GenICamPropertyDialog::Settings settings;
    auto dock = std::make_unique<app::QtView::GenICamPropertyDialog>(
        grabber()->devicePropertyMap().findCategory("Root"), grabber(), settings, nullptr);
    window.addDockWidget(Qt::LeftDockWidgetArea, dock.get());
    window.show();
    process();
    return dock;
}

void showTree(benchmark::State& state)
{
    QMainWindow window;
    window.resize(900, 1000);
    for (auto _ : state) {
        auto dock = showDock(window);
        state.PauseTiming();
        window.removeDockWidget(dock.get());
        dock.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(showTree)->Unit(benchmark::kMillisecond)->Iterations(5);

void expandHugeCategory(benchmark::State& state)
{
    QMainWindow window;
    window.resize(900, 1000);
    for (auto _ : state) {
        state.PauseTiming();
        auto dock = showDock(window);
        QModelIndex huge;
        const QModelIndex root = dock->treeView->rootIndex();
        for (int r = 0; r < dock->proxy.rowCount(root); ++r)
            if (dock->proxy.nodeOf(dock->proxy.index(r, 0, root))->name == "Huge")
                huge = dock->proxy.index(r, 0, root);
        state.ResumeTiming();
        dock->treeView->expand(huge);
        process();
        state.PauseTiming();
        if (dock->proxy.rowCount(huge) != kFeatures)
            state.SkipWithError("the category is not filled");
        window.removeDockWidget(dock.get());
        dock.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(expandHugeCategory)->Unit(benchmark::kMillisecond)->Iterations(5);

void simplePanelModel(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(VYNUtil::init_properties(*grabber()));
}
BENCHMARK(simplePanelModel)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    spdlog::set_level(spdlog::level::warn); // the simple panel tells what it cannot place
    benchmark::Initialize(&argc, argv);
    if (!vyn::initLibrary(vyn::InitLibraryConfig{}) ||
        !vyn_test_configure_virtual_devices(R"({"aravis":true,"devices":[]})")) {
        std::fprintf(stderr, "The camera library did not start\n");
        return 1;
    }
    if (const std::string why = testsupport::fakeCameraUnavailable(); !why.empty()) {
        std::fprintf(stderr, "No fake camera: %s\n", why.c_str());
        return 1;
    }
    Camera c;
    camera = &c;
    c.fake = std::make_unique<testsupport::FakeGigECamera>(
        testsupport::writeDescription(c.dir.path(), "huge.xml", c.description).string());
    for (int tries = 0; tries < 100 && c.info.isEmpty(); ++tries) {
        for (const auto& d : vyn::DeviceEnum::enumerateDevices(vyn::Error::ignoreError()))
            if (d.serial() == "GV01")
                c.info = d;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (c.info.isEmpty()) {
        std::fprintf(stderr, "The fake camera was not found\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    c.grabber.reset();
    camera = nullptr;
    return 0;
}
