/*
 * Lets a caller's callback paint the control, then raises the paint events through Control::draw,
 * so their handlers draw over the callback's output.
 */
#include "orvix_gui/Canvas.h"

#include <atomic>

namespace orvix {

namespace {
std::atomic<int> canvas_counter{0};
}

Canvas::Canvas(IGui* gui, int x, int y, int w, int h, const std::wstring& text, std::shared_ptr<Control> parent)
    : Control(gui, x, y, w, h, text, std::move(parent))
{
    name_ = L"Canvas" + std::to_wstring(canvas_counter++);
    set_text_alignment(3);
    set_autosize(false);
}

Canvas::~Canvas() = default;

void Canvas::handle_message(Message& msg)
{
    Control::handle_message(msg);
}

void Canvas::draw(Graphics& g)
{
    // An empty std::function would throw when called, so a canvas without a callback only raises
    // events.
    if (on_draw) {
        g.setColorRGB(255, 255, 255);
        g.setAlpha(1.0f);
        g.setBlendMode(orvix::BLEND_ALPHA);
        on_draw(&g);
    }
    Control::draw(g);
}

} // namespace orvix
