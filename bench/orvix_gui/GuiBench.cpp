// Per-frame cost of the GUI: the input pass, painting the whole tree and dispatching the queue, over a driver
// that draws nothing (so only the GUI's own work is measured).
#include "orvix_gui/Button.h"
#include "orvix_gui/Label.h"
#include "orvix_gui/Panel.h"
#include "orvix_gui/gui.h"

#include <benchmark/benchmark.h>

#include <filesystem>

namespace {

class NullImage : public orvix::Image {
public:
    NullImage(int w, int h) : w_(w), h_(h) {}
    unsigned textureId(unsigned) const override { return 0; }
    orvix::PixelFormat pixelFormat() const override { return orvix::RGB32; }
    int type() const override { return 3; }
    orvix::Vec2<int> size() const override { return {w_, h_}; }
    void setOffset(float, float) override {}
    void upload(const orvix::IImageBuffer&, int, int) override {}
    void upload(const orvix::IImageBuffer&, unsigned) override {}
    void upload(const void*, int, int, int, orvix::PixelFormat, unsigned) override {}
    orvix::Vec2<float> offset() const override { return {0, 0}; }

private:
    int w_, h_;
};

class NullDriver : public orvix::GraphicsDriver {
public:
    orvix::Image* newImage(int w, int h, orvix::PixelFormat, int) override { return new NullImage(w, h); }
    std::shared_ptr<orvix::Image> createImage(int w, int h, orvix::PixelFormat, int) override
    {
        return std::make_shared<NullImage>(w, h);
    }
    bool isValid() override { return true; }
    void flush() override {}
    void finish() override {}
    void clear(float, float, float) override {}
    void setRenderTarget(orvix::Image*) override {}
    void setViewport(int, int, int, int) override {}
    void setClip(int, int, int, int) override {}
    void setTransform(const orvix::Transform&) override {}
    void setFilterMode(int) override {}
    void setBlendMode(int) override {}
    void setAlpha(float) override {}
    void setColor(float, float, float) override {}
    void drawImageRegion(orvix::Image*, float, float, float, float, float, float) override {}
    void drawImage(orvix::Image*, float, float) override {}
    void drawLine(float, float, float, float, float) override {}
    void fillRect(float, float, float, float) override {}
    std::string name() override { return "null"; }
    int maxTextureSize() override { return 16384; }
    orvix::DriverInfo info() override { return {}; }
};

class Surface : public orvix::graphics_context {
public:
    int width() override { return 1920; }
    int height() override { return 1080; }
};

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
    orvix::Graphics graphics(std::make_shared<NullDriver>(), std::make_shared<Surface>());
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
