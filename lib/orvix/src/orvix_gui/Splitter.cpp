/*
 * Turns mouse messages into a drag of the bar: a press records where the bar was grabbed, and each
 * move asks the parent SplitContainer for the new position along the split. The container then
 * lays out its panels around the moved bar.
 */
#include "orvix_gui/Splitter.h"

#include "orvix_gui/SplitContainer.h"

namespace orvix {

Splitter::Splitter(IGui* gui, int x, int y, int w, int h, std::shared_ptr<Control> parent)
    : Button(gui, x, y, w, h, L"", std::move(parent))
{
    set_style("splitter");
}

Splitter::~Splitter() = default;

void Splitter::handle_message(Message& msg)
{
    Button::handle_message(msg);
    if (!is_target(msg) || msg.handled)
        return;
    if (!dragging && msg.type == message_type::mouse_down) {
        dragging = true;
        Vec2<int> s = screen_position();
        grab_offset = {msg.mouse.x - s.x, msg.mouse.y - s.y};
    } else if (msg.type == message_type::mouse_up) {
        dragging = false;
    } else if (dragging && msg.type == message_type::mouse_move) {
        if (auto c = std::dynamic_pointer_cast<SplitContainer>(parent())) {
            if (c->orientation() == 1)
                set_position(c->split_position_for(grab_offset), position_.y);
            else
                set_position(position_.x, c->split_position_for(grab_offset));
            c->update_layout();
        }
    } else if (msg.type == message_type::mouse_leave && msg.mouse.left == 1) {
        // left is 1 while the button is up, so leaving the bar with the button held keeps the drag
        // going.
        dragging = false;
    }
}

} // namespace orvix
