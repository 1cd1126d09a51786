/*
 * Places tool items from left to right and sizes the bar to them. Adding an item makes it a child,
 * fits its height to the client area, numbers it and runs the layout again.
 */
#include "orvix_gui/Toolbar.h"

#include <algorithm>

namespace orvix {

Toolbar::Toolbar(IGui* gui, int x, int y, int w, int h, std::shared_ptr<Control> parent)
    : Control(gui, x, y, w, h, L"", std::move(parent))
{
    set_style("toolBar");
    layout();
}

Toolbar::~Toolbar() = default;

void Toolbar::add_item(const std::shared_ptr<ToolItem>& item)
{
    auto c = std::dynamic_pointer_cast<Control>(item);
    if (!c)
        return;
    // Items are constructed without a parent; one made with make_shared gets its self reference here.
    adopt(c);
    c->set_parent(self());
    c->set_size({c->size().x, client_rect_.y2 - client_rect_.y1});
    item->set_index(item_counter_++);
    update_layout();
}

void Toolbar::update_layout()
{
    // Left insets are negative, so negating gives the padding in pixels: -4 starts the first child
    // at 4.
    int x = -style_->padding.x1;
    int hmax = 0;
    for (auto& child : children()) {
        child->set_visible(true);
        child->set_position(x, child->position().y);
        x += child->size().x;
        hmax = std::max(hmax, child->size().y);
    }
    // The width follows the children both ways, while the height can only grow.
    set_size({x + style_->padding.x2, std::max(hmax, size_.y)});
}

void Toolbar::draw(Graphics& g)
{
    draw_rect_ = {position_.x, position_.y, position_.x + size_.x, position_.y + size_.y};
    style_->draw(g, position_, {position_.x + size_.x, position_.y + size_.y}, 1.0f);
}

} // namespace orvix
