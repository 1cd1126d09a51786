/*
 * Draws a style box first and then lets the base class draw on top of it.
 */
#include "orvix_gui/Panel.h"

#include <atomic>

namespace orvix {

namespace {
std::atomic<int> panel_counter{0};
}

Panel::Panel(IGui* gui, int x, int y, int w, int h, const std::wstring& text, std::shared_ptr<Control> parent)
    : Control(gui, x, y, w, h, text, std::move(parent))
{
    set_style("panel");
    name_ = L"Panel" + std::to_wstring(panel_counter++);
    // Runs after set_style() so that the client area uses the insets of the panel style.
    layout();
}

Panel::~Panel() = default;

void Panel::draw(Graphics& g)
{
    draw_rect_ = {position_.x, position_.y, position_.x + size_.x, position_.y + size_.y};
    style_->draw(g, position_, {position_.x + size_.x, position_.y + size_.y}, 1.0f);
    Control::draw(g);
}

} // namespace orvix
