// Per-frame cost of the GUI: the input pass, painting the whole tree and dispatching the queue, over a driver
// that draws nothing (so only the GUI's own work is measured).
#include "orvix_gui/Button.h"
#include "orvix_gui/Label.h"
#include "orvix_gui/Panel.h"
#include "orvix_gui/gui.h"

#include "support/NullDriver.h"

#include <benchmark/benchmark.h>

#include <filesystem>

namespace {

using benchsupport::NullDriver;

class Pointer : public orvix::input_manager {
public:
    orvix::MouseState mouse{0, 0, 0.0f, 1, 1, 1, -1};
    bool is_key_down(int) override { return false; }
    int key_hits(int) override { return 0; }
    orvix::MouseState mouse_state() override { return mouse; }
};

void BM_GuiFrame(benchmark::State& state)
{
    orvix::set_base_directory(std::filesystem::path(VANTREL_DATA_DIR).wstring());
    orvix::Graphics graphics(std::make_shared<NullDriver>(), std::make_shared<benchsupport::FixedSurface>(1920, 1080));
    Pointer input;
    orvix::gui gui(&graphics, &input);
    const int panels = static_cast<int>(state.range(0));
    for (int p = 0; p < panels; ++p) {
        auto panel = orvix::create_control<orvix::Panel>(&gui, (p % 8) * 230, (p / 8) * 260, 220, 250, std::wstring());
        for (int i = 0; i < 5; ++i) {
            orvix::create_control<orvix::Button>(&gui, 10, 10 + i * 45, 90, 30, std::wstring(L"Button"), panel);
            orvix::create_control<orvix::Label>(&gui, 110, 10 + i * 45, 100, 30, std::wstring(L"Label text"), panel);
        }
    }
    gui.process_messages();
    int frame = 0;
    for (auto _ : state) {
        input.mouse.x = (frame * 7) % 1920; // the pointer wanders, so hover and move messages flow
        input.mouse.y = (frame * 3) % 1080;
        ++frame;
        gui.process_input();
        gui.render(graphics);
        gui.process_messages();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GuiFrame)->Arg(1)->Arg(16)->Arg(32)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
