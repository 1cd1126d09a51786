// Cameras of a real camera's size and larger in the GenICam dock, served by Aravis's fake camera: sound
// descriptions of 1000, 3000 and 5000 register-backed features (availability and lock references, selectors through
// pIndex, converters, enumerations with per-entry availability) and one of 100 000 plain features in one category.
// For each: the library's open and close with the device state as the program loads and saves it, the description
// check (also alone on a description of layered limits), the dock shown, the time until the rows in view have their
// controls (after the dock shows and after a search), its tree expanded, scrolled, searched key by key and closed,
// and the simple panel's model.
// "gui_block_ms" is the longest the GUI thread left a question of a watchdog thread unanswered meanwhile.
#include "aravis/DescriptionCheck.h"

// Before Qt, whose keyword macros glib's headers do not survive.
#include <arv.h>

#include "support/CameraSizeDescription.h"
#include "support/FakeGigECamera.h"
#include "support/GenICamDescriptions.h"
#include "support/GuiWatch.h"
#include "support/TempHome.h"

#include "VYNUtil/InitProperties.h"
#include "vyn/DeviceEnum.h"
#include "vyn/DeviceInterface.h"
#include "vyn/Grabber.h"
#include "vyn/Library.h"
#include "vyn_ui/GenICamPropertyDialog.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QScrollBar>
#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>
#include <vyncore.h>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>

namespace {

struct Camera {
    Camera(std::string n, std::string text, int count, QString searched)
        : name(std::move(n)), description(std::move(text)), features(count), search(std::move(searched))
    {
    }
    std::string name;
    std::string description;
    int features;
    // Typed into the search field key by key; a feature of a category the tree has not read.
    QString search;
    testsupport::TempDir dir;
    std::unique_ptr<testsupport::FakeGigECamera> fake;
    vyn::DeviceInfo info;
    std::shared_ptr<vyn::Grabber> grabber;
    std::vector<uint8_t> state; // the device state as the program saved it at the last close
};
Camera* camera = nullptr;
testsupport::GuiWatch* watch = nullptr;

void process()
{
    QApplication::processEvents();
    QApplication::sendPostedEvents();
    QApplication::processEvents();
}

// Runs the event loop until what the dock reads or builds from it is done.
void settle(app::QtView::GenICamPropertyDialog& dock)
{
    QElapsedTimer t;
    t.start();
    do
        process();
    while (!dock.settled() && t.elapsed() < 120000);
}

double ms(std::chrono::microseconds t)
{
    return double(t.count()) / 1000.0;
}

// The processor time of the calling thread: the GUI thread's own work, which other programs on a loaded machine
// stretch less than its wall time.
double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// The camera as the tree benchmarks share it, opened once after the opening benchmarks are done with it.
vyn::Grabber* grabber()
{
    if (!camera->grabber) {
        camera->grabber = std::make_shared<vyn::Grabber>();
        camera->grabber->deviceOpen(camera->info);
    }
    return camera->grabber.get();
}

// The open as the program does it: the camera, then its state from the last close.
void openCamera(benchmark::State& state)
{
    camera->grabber.reset();
    for (auto _ : state) {
        auto g = std::make_shared<vyn::Grabber>();
        if (!g->deviceOpen(camera->info)) {
            state.SkipWithError("the camera did not open");
            break;
        }
        if (!camera->state.empty() && !g->devicePropertyMap().deserializeFromMemory(camera->state)) {
            state.SkipWithError("the state was refused");
            break;
        }
        state.PauseTiming();
        g->deviceClose();
        state.ResumeTiming();
    }
    state.counters["features"] = camera->features;
}

// The close as the program does it: the state saved, then the camera closed.
void closeCamera(benchmark::State& state)
{
    camera->grabber.reset();
    for (auto _ : state) {
        state.PauseTiming();
        auto g = std::make_shared<vyn::Grabber>();
        const bool opened = g->deviceOpen(camera->info);
        state.ResumeTiming();
        if (!opened) {
            state.SkipWithError("the camera did not open");
            break;
        }
        std::vector<uint8_t> saved;
        if (!g->devicePropertyMap().serializeToMemory(saved)) {
            state.SkipWithError("the state was not saved");
            break;
        }
        g->deviceClose();
        camera->state = std::move(saved);
    }
    state.counters["state_bytes"] = double(camera->state.size());
}

// The check alone, with whether it refused the description.
void timeCheck(benchmark::State& state, const std::string& description)
{
    ArvGc* gc = arv_gc_new(nullptr, description.data(), description.size());
    std::string problem;
    for (auto _ : state)
        benchmark::DoNotOptimize(problem = vyncore::descriptionProblem(gc, description));
    state.counters["refused"] = !problem.empty();
    g_clear_object(&gc);
}

void checkDescription(benchmark::State& state)
{
    timeCheck(state, camera->description);
}

// Maxima that are formulas over 7 layers of 8 features: a read of one evaluates 9 nodes.
void checkLayeredDescription(benchmark::State& state)
{
    timeCheck(state, testsupport::layeredLimitDescription(7, 8));
}
BENCHMARK(checkLayeredDescription)->Unit(benchmark::kMicrosecond);

std::unique_ptr<app::QtView::GenICamPropertyDialog> makeDock(QMainWindow& window)
{
    app::QtView::GenICamPropertyDialog::Settings settings;
    auto dock = std::make_unique<app::QtView::GenICamPropertyDialog>(
        grabber()->devicePropertyMap().findCategory("Root"), grabber(), settings, nullptr);
    window.addDockWidget(Qt::LeftDockWidgetArea, dock.get());
    window.show();
    process();
    return dock;
}

// The dock and the window around it, for one timed step.
struct Shown {
    QMainWindow window;
    std::unique_ptr<app::QtView::GenICamPropertyDialog> dock;
    Shown()
    {
        window.resize(900, 1000);
        dock = makeDock(window);
        settle(*dock);
    }
    ~Shown()
    {
        window.removeDockWidget(dock.get());
        dock.reset();
        process();
    }
    QModelIndex root() const { return dock->treeView->rootIndex(); }
};

// Every category below parent, outermost first.
void categories(app::QtView::GenICamPropertyDialog& dock, const QModelIndex& parent,
                std::vector<QPersistentModelIndex>& out)
{
    for (int r = 0; r < dock.proxy.rowCount(parent); ++r) {
        const QModelIndex row = dock.proxy.index(r, 0, parent);
        if (auto* node = dock.proxy.nodeOf(row); node && node->isCategory()) {
            out.push_back(row);
            if (dock.treeView->isExpanded(row))
                categories(dock, row, out);
        }
    }
}

void expandAll(Shown& s)
{
    // One level at a time, as a user opens them.
    for (bool more = true; more;) {
        more = false;
        std::vector<QPersistentModelIndex> all;
        categories(*s.dock, s.root(), all);
        for (const QPersistentModelIndex& c : all)
            if (!s.dock->treeView->isExpanded(c)) {
                s.dock->treeView->expand(c);
                process();
                more = true;
            }
        settle(*s.dock);
    }
}

// Runs a step timed with the watch: "gui_block_ms" is the longest the GUI thread kept it waiting.
template <typename Prepare, typename Step> void watched(benchmark::State& state, Prepare&& prepare, Step&& step)
{
    double block = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto s = std::make_unique<Shown>();
        prepare(*s);
        watch->reset();
        state.ResumeTiming();
        step(*s, state);
        if (state.error_occurred())
            break;
        state.PauseTiming();
        block = std::max(block, ms(watch->longest()));
        s.reset();
        state.ResumeTiming();
    }
    state.counters["gui_block_ms"] = block;
}

void showDock(benchmark::State& state)
{
    grabber();
    QMainWindow window;
    window.resize(900, 1000);
    double block = 0;
    for (auto _ : state) {
        watch->reset();
        auto dock = makeDock(window);
        if (dock->proxy.rowCount(dock->treeView->rootIndex()) == 0) {
            state.SkipWithError("the tree shows nothing");
            break;
        }
        state.PauseTiming();
        // What the dock reads and builds from the event loop after it shows counts for the blocks too.
        settle(*dock);
        block = std::max(block, ms(watch->longest()));
        window.removeDockWidget(dock.get());
        dock.reset();
        process();
        state.ResumeTiming();
    }
    state.counters["gui_block_ms"] = block;
}

void expandTree(benchmark::State& state)
{
    watched(
        state, [](Shown&) {}, [](Shown& s, benchmark::State&) { expandAll(s); });
}

void scrollTree(benchmark::State& state)
{
    watched(
        state, [](Shown& s) { expandAll(s); },
        [](Shown& s, benchmark::State& st) {
            QScrollBar* bar = s.dock->treeView->verticalScrollBar();
            // Forty steps from top to bottom, each as far as the wheel or the bar's drag takes it.
            const int steps = 40;
            for (int i = 1; i <= steps; ++i) {
                bar->setValue(bar->maximum() * i / steps);
                process();
            }
            if (bar->value() != bar->maximum())
                st.SkipWithError("the tree did not scroll to its end");
        });
}

// Typed key by key with the tree as it opens (expanded) or with every category expanded, then erased again.
void search(benchmark::State& state, bool expanded)
{
    double longestKey = 0, longestKeyCpu = 0, settled = 0;
    int keys = 0;
    watched(
        state,
        [expanded](Shown& s) {
            if (expanded)
                expandAll(s);
        },
        [&](Shown& s, benchmark::State& st) {
            auto type = [&](const QString& text) {
                QElapsedTimer key;
                key.start();
                const double cpu = threadCpuMs();
                s.dock->filterEdit->setText(text);
                process();
                longestKey = std::max(longestKey, double(key.nsecsElapsed()) / 1e6);
                longestKeyCpu = std::max(longestKeyCpu, threadCpuMs() - cpu);
                ++keys;
            };
            for (int k = 1; k <= camera->search.size(); ++k)
                type(camera->search.left(k));
            // The match is a feature of a category that was never read.
            QElapsedTimer found;
            found.start();
            auto shown = [&] {
                std::vector<QPersistentModelIndex> all{s.root()};
                categories(*s.dock, s.root(), all);
                for (const QPersistentModelIndex& c : all) {
                    if (c != s.root() && !s.dock->treeView->isExpanded(c))
                        continue; // not shown, and not to be read by looking
                    for (int r = 0; r < s.dock->proxy.rowCount(c); ++r)
                        if (s.dock->proxy.nodeOf(s.dock->proxy.index(r, 0, c))->name == camera->search)
                            return true;
                }
                return false;
            };
            while (!shown() && found.elapsed() < 60000)
                process();
            settled = std::max(settled, double(found.nsecsElapsed()) / 1e6);
            if (!shown())
                st.SkipWithError("the search did not find the feature");
            // Erased key by key: the matches grow back to every feature.
            for (int k = int(camera->search.size()) - 1; k >= 0; --k)
                type(camera->search.left(k));
        });
    state.counters["keys"] = keys / double(state.iterations());
    state.counters["longest_key_ms"] = longestKey;
    state.counters["longest_key_cpu_ms"] = longestKeyCpu;
    state.counters["found_after_last_key_ms"] = settled;
}

void searchTree(benchmark::State& state)
{
    search(state, false);
}

void searchExpandedTree(benchmark::State& state)
{
    search(state, true);
}

// Whether every feature row in view has its control.
bool controlsInView(app::QtView::GenICamPropertyDialog& dock)
{
    const int bottom = dock.treeView->viewport()->height();
    int rows = 0;
    for (QModelIndex row = dock.treeView->indexAt(QPoint(1, 1));
         row.isValid() && dock.treeView->visualRect(row).top() < bottom; row = dock.treeView->indexBelow(row)) {
        if (dock.proxy.nodeOf(row)->isCategory())
            continue;
        ++rows;
        if (!dock.treeView->indexWidget(row.siblingAtColumn(1)))
            return false;
    }
    return rows > 0;
}

// The milliseconds until every feature row in view has its control, the event loop running.
double untilControlsInView(app::QtView::GenICamPropertyDialog& dock)
{
    QElapsedTimer t;
    t.start();
    do
        process();
    while (!controlsInView(dock) && t.elapsed() < 120000);
    return double(t.nsecsElapsed()) / 1e6;
}

// How long the rows in view of the dock show "reading…" before their controls come: after the dock shows, and after
// the last key of a search for a feature of a category the tree has not read.
void controlsInView(benchmark::State& state)
{
    double open = 0, search = 0;
    for (auto _ : state) {
        QMainWindow window;
        window.resize(900, 1000);
        auto dock = makeDock(window);
        open = std::max(open, untilControlsInView(*dock));
        state.PauseTiming();
        settle(*dock);
        state.ResumeTiming();
        for (int k = 1; k <= camera->search.size(); ++k) {
            dock->filterEdit->setText(camera->search.left(k));
            process();
        }
        search = std::max(search, untilControlsInView(*dock));
        state.PauseTiming();
        settle(*dock);
        window.removeDockWidget(dock.get());
        dock.reset();
        process();
        state.ResumeTiming();
    }
    state.counters["open_controls_ms"] = open;
    state.counters["search_controls_ms"] = search;
}

void closeDock(benchmark::State& state)
{
    watched(
        state, [](Shown& s) { expandAll(s); },
        [](Shown& s, benchmark::State&) {
            s.dock->close();
            s.window.removeDockWidget(s.dock.get());
            s.dock.reset();
            process();
        });
}

void simplePanelModel(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(VYNUtil::init_properties(*grabber()));
}

// Serves the camera instead of the one served until now; false when it is not found.
bool serve(Camera& c)
{
    if (camera == &c)
        return true;
    if (camera) {
        camera->grabber.reset();
        camera->fake.reset();
        // The next camera answers under the same serial: the library forgets this one first.
        for (int tries = 0; tries < 100; ++tries) {
            bool listed = false;
            for (const auto& d : vyn::DeviceEnum::enumerateDevices(vyn::Error::ignoreError()))
                listed |= d.serial() == "GV01";
            if (!listed)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    camera = &c;
    c.fake = std::make_unique<testsupport::FakeGigECamera>(
        testsupport::writeDescription(c.dir.path(), c.name + ".xml", c.description).string());
    for (int tries = 0; tries < 100 && c.info.isEmpty(); ++tries) {
        for (const auto& d : vyn::DeviceEnum::enumerateDevices(vyn::Error::ignoreError()))
            if (d.serial() == "GV01")
                c.info = d;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return !c.info.isEmpty();
}

void registerFor(Camera& c)
{
    const std::string p = c.name + "/";
    auto add = [&](const char* name, void (*f)(benchmark::State&)) {
        return benchmark::RegisterBenchmark((p + name).c_str(),
                                            [&c, f](benchmark::State& state) {
                                                if (!serve(c))
                                                    state.SkipWithError("the fake camera was not found");
                                                else
                                                    f(state);
                                            })
            ->Unit(benchmark::kMillisecond);
    };
    add("closeCamera", closeCamera)->Iterations(3); // first: the open reads the state it saved
    add("openCamera", openCamera)->Iterations(3);
    add("checkDescription", checkDescription);
    add("showDock", showDock)->Iterations(5);
    add("controlsInView", controlsInView)->Iterations(3);
    add("expandTree", expandTree)->Iterations(3);
    add("scrollTree", scrollTree)->Iterations(3);
    add("searchTree", searchTree)->Iterations(3);
    add("searchExpandedTree", searchExpandedTree)->Iterations(3);
    add("closeDock", closeDock)->Iterations(3);
    add("simplePanelModel", simplePanelModel)->Iterations(3);
}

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
    testsupport::GuiWatch guiWatch(std::chrono::hours(1));
    watch = &guiWatch;
    // Each camera's last group's last integer with a limit, and the last plain feature: all in categories not yet
    // read.
    Camera cameras[] = {
        {"registers1000", testsupport::cameraSizeDescription(1000), 1000,
         QString::fromStdString(testsupport::cameraSizeFeature(1000 / 50 - 2, 49))},
        {"registers3000", testsupport::cameraSizeDescription(3000), 3000,
         QString::fromStdString(testsupport::cameraSizeFeature(3000 / 50 - 2, 49))},
        {"registers5000", testsupport::cameraSizeDescription(5000), 5000,
         QString::fromStdString(testsupport::cameraSizeFeature(5000 / 50 - 2, 49))},
        {"plain100000", testsupport::hugeCategoryDescription(100000), 100000, QStringLiteral("Feature99999")},
        {"enum100000", testsupport::hugeEnumerationDescription(100000), 1, QStringLiteral("Huge")},
    };
    for (Camera& c : cameras)
        registerFor(c);
    benchmark::RunSpecifiedBenchmarks();
    if (camera) {
        camera->grabber.reset();
        camera->fake.reset();
    }
    benchmark::Shutdown();
    camera = nullptr;
    watch = nullptr;
    return 0;
}
