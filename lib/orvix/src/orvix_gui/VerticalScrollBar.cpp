/*
 * Maps an integer range onto a track and back. Mouse messages choose a part by the pointer's
 * height: 1 is the up arrow, 2 the down arrow and 4 the track with its fader. The part decides
 * which state names change and whether the value steps or jumps, and draw later reads those names
 * and the value. Every mouse change goes through set_value, which clamps and raises the event.
 */
#include "orvix_gui/VerticalScrollBar.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace orvix {

namespace {
// Shared by all bars and atomic, so bars made on different threads still get different names.
std::atomic<int> scrollbar_counter{0};
}

VerticalScrollBar::VerticalScrollBar(IGui* gui, int x, int y, int w, int h, const std::wstring& text,
                                     std::shared_ptr<Control> parent)
    : Control(gui, x, y, w, h, text, std::move(parent))
{
    if (gui)
        style_ = gui->get_style("verticalScrollBar");
    fader_style_ = style_->get_state("fader");
    button_style_ = style_->get_state("button");
    arrow_style_ = style_->get_state("arrow");
    layout();
    name_ = L"VerticalScrollBar" + std::to_wstring(scrollbar_counter++);
}

VerticalScrollBar::~VerticalScrollBar() = default;

void VerticalScrollBar::set_value(int32_t v)
{
    // With a range of 0 to 10 and the value at 10, set_value(11) passes this test, is clamped to
    // 10 and still raises the event.
    if (v == value_)
        return;
    value_ = std::max(minimum_, std::min(v, maximum_));
    raise_event(on_value_changed, std::shared_ptr<IControl>(self()), empty_event_args());
}

void VerticalScrollBar::set_maximum(int32_t m)
{
    // A maximum below the minimum would leave an empty range; the bar then collapses onto the minimum.
    maximum_ = std::max(m, minimum_);
    // Clamping before the call lets set_value return early when the value still fits, so the event
    // is raised only if the value has to move.
    set_value(std::min(std::max(minimum_, value_), maximum_));
}

int32_t VerticalScrollBar::value_at_pointer(Vec2<int> screen) const
{
    const int H = client_rect_.y2 - client_rect_.y1;
    const int track = H - 38; // the span between the two arrow buttons
    if (track <= 0)
        return minimum_;
    MouseState p = gui_ ? gui_->mouse_state() : MouseState{};
    // With a range of 0 to 10 and H 138, the track is 100; a pointer 67 below the top gives
    // floor(50 / 100 * 11) = 5. A pointer beyond the track gives a result outside the range, which
    // set_value clamps.
    float v = std::floor(static_cast<float>(p.y - screen.y - 17) / static_cast<float>(track) *
                         static_cast<float>(maximum_ - minimum_ + 1));
    return static_cast<int32_t>(v);
}

void VerticalScrollBar::set_part_states(int32_t part, const std::string& all, const std::string& one)
{
    // Part 0 matches none of the cases below, so all three parts then get the same state.
    up_state_ = down_state_ = fader_state_ = all;
    if (part == 1)
        up_state_ = one;
    else if (part == 2)
        down_state_ = one;
    else if (part == 4)
        fader_state_ = one;
}

void VerticalScrollBar::draw_up_chevron(Graphics& g, int px, int py)
{
    // The first loop climbs one pixel per column from px - 4 to the apex, and the second descends
    // from px + 1 to px + 4.
    for (int i = 0; i <= 4; ++i)
        g.fillRect(px + i - 4, py - i - 2, 1, 3);
    for (int i = 0; i <= 3; ++i)
        g.fillRect(px + i + 1, py + i - 5, 1, 3);
}

void VerticalScrollBar::draw_down_chevron(Graphics& g, int px, int py)
{
    for (int i = 0; i <= 4; ++i)
        g.fillRect(px + i - 4, py + i - 3, 1, 3);
    for (int i = 0; i <= 3; ++i)
        g.fillRect(px + i + 1, py - i, 1, 3);
}

void VerticalScrollBar::draw(Graphics& g)
{
    const Rect& cr = client_rect_;
    const int left = position_.x + cr.x1;
    const int top = position_.y + cr.y1;
    const int right = position_.x + cr.x2;
    const int H = cr.y2 - cr.y1;
    const int bottom = top + H;
    const int A = arrow_size_;
    const int F = fader_length_;
    style_->draw(g, {bounds_.x1, bounds_.y1}, {bounds_.x2, bounds_.y2}, 1.0f);

    // With H 138, A 18 and F 30 the fader can travel 72 pixels, so value 5 of 0 to 10 puts it at
    // 18 + 36 = 54. An empty range would divide by zero, so the fader then stays just below the up
    // arrow.
    int offset = A;
    if (maximum_ != minimum_)
        offset = A + static_cast<int>(static_cast<float>(H - 2 * A - F) * (static_cast<float>(value_ - minimum_) /
                                                                           static_cast<float>(maximum_ - minimum_)));
    fader_style_->get_state(fader_state_)->draw(g, {left, top + offset}, {right, top + offset + F}, 1.0f);

    const int cx = left + (cr.x2 - cr.x1) / 2;
    button_style_->get_state(up_state_)->draw(g, {left, top}, {right, top + A}, 1.0f);
    // Must follow the button's draw, which leaves its own colour set in g.
    g.setColor(arrow_style_->get_state(up_state_)->skinColor);
    draw_up_chevron(g, cx, top + A / 2 + 1);

    button_style_->get_state(down_state_)->draw(g, {left, bottom - A}, {right, bottom}, 1.0f);
    g.setColor(arrow_style_->get_state(down_state_)->skinColor);
    draw_down_chevron(g, cx, bottom - A + A / 2 + 1);
}

void VerticalScrollBar::handle_message(Message& msg)
{
    if (is_target(msg) && !msg.handled) {
        Vec2<int> s = screen_position();
        const int H = client_rect_.y2 - client_rect_.y1;
        const MouseState& m = msg.mouse;
        int part = 4;
        // With s.y 0 and H 138, rows up to 16 belong to the up arrow, rows from 121 to the down
        // arrow, and the rest to part 4.
        if (m.y < s.y + 17)
            part = 1;
        else if (m.y > s.y + H - 18)
            part = 2;
        switch (msg.type) {
        case message_type::mouse_enter:
            set_part_states(part, "active", "hover");
            break;
        case message_type::mouse_leave:
            if (m.left == 1)
                set_part_states(0, "active", "active");
            break;
        case message_type::mouse_down:
            if (!arrow_pressed_) {
                set_part_states(part, "active", "down");
                if (part == 1) {
                    set_value(value_ - 1);
                    // Until the release this flag blocks further presses and moves, so a press on
                    // an arrow makes one step even if the pointer slides onto the track.
                    arrow_pressed_ = true;
                } else if (part == 2) {
                    set_value(value_ + 1);
                    arrow_pressed_ = true;
                } else {
                    set_value(value_at_pointer(s));
                }
            }
            break;
        case message_type::mouse_up:
            set_part_states(part, "active", "hover");
            arrow_pressed_ = false;
            fader_dragging_ = false;
            break;
        case message_type::mouse_move:
            if (!arrow_pressed_) {
                // left is 0 while the button is held. Only the first move of a drag sets the look,
                // so the fader does not lose it when the pointer passes over an arrow.
                if (m.left == 0) {
                    if (!fader_dragging_)
                        set_part_states(part, "active", "down");
                    set_value(value_at_pointer(s));
                    fader_dragging_ = true;
                } else {
                    set_part_states(part, "active", "hover");
                }
            }
            break;
        default:
            break;
        }
    }
    // Runs for messages to other targets too, and after the bar has updated its own value and
    // states.
    Control::handle_message(msg);
}

} // namespace orvix
