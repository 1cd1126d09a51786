/*
 * Draws text inside a styled box and lets that box be dragged with the mouse. Drawing measures the
 * text first, because the result either sizes the control or decides how much text is cut; the box
 * follows, and the text goes on top at one of nine alignment positions. Dragging is a small state
 * machine over mouse messages, kept in the dragging flag and the last drag point. Whatever the
 * drag code does with a message, the message still goes on to the base class.
 */
#include "orvix_gui/Label.h"

#include <atomic>
#include <cmath>
#include <sstream>

namespace orvix {

namespace {
// Atomic, so that labels built on different threads still get different numbers; the first one is
// Label0.
std::atomic<int> label_counter{0};

// Line-reading split: a final newline adds no empty line, empty lines inside stay.
std::vector<std::wstring> split_at_newlines(const std::wstring& text)
{
    std::vector<std::wstring> lines;
    std::wistringstream in(text);
    std::wstring line;
    // Empty text gives no line at all, while "a\n\nb\n" gives three: "a", "" and "b".
    while (std::getline(in, line, L'\n'))
        lines.push_back(line);
    return lines;
}
} // namespace

Label::Label(IGui* gui, int x, int y, int w, int h, const std::wstring& text, std::shared_ptr<Control> parent)
    : Control(gui, x, y, w, h, text, std::move(parent))
{
    set_style("label");
    set_autosize(false);
    // Comes after set_style(), since the client area is worked out from the insets of the current
    // style.
    layout();
    name_ = L"Label" + std::to_wstring(label_counter++);
}

Label::~Label() = default;

// Insets are offsets with a sign: x1 and y1 must be negative to move the left and top edges
// inwards, x2 and y2 positive for the right and bottom. At x = 10 and width 100, x1 = -4 and x2 =
// 6 give a content range of 14 to 104. The autosize code in draw() reverses this by adding x2 -
// x1, here 10, to the text width.
Rect Label::content_rect() const
{
    Insets in = style_->insets();
    return Rect{position_.x - in.x1, position_.y - in.y1, position_.x + size_.x - in.x2, position_.y + size_.y - in.y2};
}

void Label::draw(Graphics& g)
{
    const bool en = is_enabled();
    // With no font nothing is drawn, not even the box, and draw_rect_ keeps its previous value.
    ImageFont* font = font_of(*style_);
    if (!font)
        return;
    auto driver = g.driver();
    const Style& st = *style_;
    Insets in = st.insets();
    Rect r = content_rect();
    Vec2<float> text_size = font->measure(driver, text_);
    text_dirty_ = false;

    // Captures by reference and reads size_ when called, so it must run after the autosize step or
    // the box would be drawn at the old size.
    auto draw_box = [&] {
        g.setBlendMode(orvix::BLEND_ALPHA);
        draw_rect_ = {position_.x, position_.y, position_.x + size_.x, position_.y + size_.y};
        st.draw(g, position_, {position_.x + size_.x, position_.y + size_.y}, st.opacity);
    };
    auto set_text_paint = [&] {
        g.setColor(st.textcolor);
        // Disabled labels get half the alpha: an opacity of 0.8 becomes 0.4.
        g.setAlpha(st.opacity * (en ? 1.0f : 0.5f));
        g.setFont(font);
    };

    if (multiline) {
        std::vector<std::wstring> lines;
        Vec2<float> block{0.0f, 0.0f};
        if (split_lines) {
            lines = split_at_newlines(text_);
            for (const auto& line : lines) {
                Vec2<float> s = font->measure(driver, line);
                block.x = std::max(block.x, s.x);
                block.y += lines.size() >= 2 ? s.y * 1.1f : s.y;
            }
        } else {
            block = font->layout_lines(driver, text_, r.x2 - r.x1, lines);
        }
        if (autosize_) {
            set_size({static_cast<int>(block.x) + in.x2 - in.x1, static_cast<int>(block.y) + in.y2 - in.y1});
            // The resize moved the right and bottom edges, and the alignment below works from
            // them.
            r = content_rect();
        }
        draw_box();
        set_text_paint();
        // The alignment number has two parts. Its group of three picks the height: 0 to 2 bottom,
        // 3 to 5 middle, 6 to 8 top. Its remainder by three picks the side: 0 centre, 1 left, 2
        // right. So 5 is middle right, and a block 44 high between y1 = 10 and y2 = 110 starts at
        // 10 + 50 - 22 = 38.
        const int a = text_alignment_;
        float y = 0.0f;
        if (a >= 0 && a <= 2)
            y = r.y2 - block.y;
        else if (a >= 3 && a <= 5)
            y = r.y1 + (r.y2 - r.y1) * 0.5f - block.y * 0.5f;
        else if (a >= 6 && a <= 8)
            y = static_cast<float>(r.y1);
        // Each line is measured again because it is aligned by its own width, not by that of the
        // block.
        for (const auto& line : lines) {
            Vec2<float> s = font->measure(driver, line);
            float x = 0.0f;
            if (a == 0 || a == 3 || a == 6)
                x = r.x1 + (r.x2 - r.x1) * 0.5f - s.x * 0.5f;
            else if (a == 1 || a == 4 || a == 7)
                x = static_cast<float>(r.x1);
            else if (a == 2 || a == 5 || a == 8)
                x = r.x2 - s.x;
            g.drawText(line, x, y);
            y += s.y * 1.1f;
        }
        return;
    }

    // Cut a copy, so that text_ stays whole and a wider label can show more of it at the next
    // draw.
    std::wstring shown = text_;
    float w = text_size.x;
    if (autosize_) {
        // The two extra pixels match the left margin used by alignments 1, 4 and 7; the height is
        // left alone.
        set_size({static_cast<int>(text_size.x) + 2, size_.y});
        r = content_rect();
    } else {
        // Drops characters from the end until the rest fits the control's full width, measuring
        // after each one. In a very narrow label this can end with an empty string.
        while (!shown.empty() && w > static_cast<float>(size_.x)) {
            shown.pop_back();
            w = font->measure(driver, shown).x;
        }
    }
    draw_box();
    const float h = text_size.y;
    const int c = r.x1 + (r.x2 - r.x1) / 2;
    const int m = r.y1 + (r.y2 - r.y1) / 2;
    float x = r.x1, y = r.y1;
    switch (text_alignment_) {
    case 0:
        x = c - w * 0.5f;
        y = r.y2 - h * 0.5f;
        break;
    case 1:
        x = r.x1 + 2.0f;
        y = r.y2 - h * 0.5f;
        break;
    case 2:
        x = r.x2 - w;
        y = r.y2 - h * 0.5f;
        break;
    case 3:
        x = c - w * 0.5f;
        y = m - h * 0.5f;
        break;
    case 4:
        x = r.x1 + 2.0f;
        y = m - h * 0.5f;
        break;
    case 5:
        x = r.x2 - w;
        y = m - h * 0.5f;
        break;
    case 6:
        x = c - w * 0.5f;
        y = static_cast<float>(r.y1);
        break;
    case 7:
        x = r.x1 + 2.0f;
        y = static_cast<float>(r.y1);
        break;
    case 8:
        x = r.x2 - w;
        y = static_cast<float>(r.y1);
        break;
    default:
        break;
    }
    set_text_paint();
    // Whole pixels only: 12.7 is drawn at 12.
    g.drawText(shown, static_cast<int>(x), static_cast<int>(y));
}

void Label::handle_message(Message& msg)
{
    if (draggable && is_target(msg)) {
        auto me = self();
        const MouseState& m = msg.mouse;
        bool done = false;
        if (dragging) {
            if (msg.type == message_type::mouse_move) {
                Vec2<int> p = screen_position();
                // One axis at a time: the label follows only while the last drag point lies on it.
                auto step = [&](int& drag, int origin, int extent, int pointer, int& pos, float& pos_f) {
                    // With the label at 100, 50 wide, and the last drag point at 120, a pointer at
                    // 130 moves it by 10. Had the last drag point been 160, outside 100 to 150,
                    // only the drag point would follow the pointer, so the label waits until the
                    // pointer is back over it.
                    if (drag < origin || drag > origin + extent) {
                        drag = pointer;
                        return;
                    }
                    pos += pointer - drag;
                    pos_f = static_cast<float>(pos);
                    drag = pointer;
                    // Raised per axis, so one mouse move can call the handlers twice, even for an
                    // axis whose value did not change.
                    raise_event(on_drag, std::shared_ptr<IControl>(me), empty_event_args());
                };
                step(drag_position.x, p.x, size_.x, m.x, position_.x, position_f_.x);
                step(drag_position.y, p.y, size_.y, m.y, position_.y, position_f_.y);
                done = true;
            } else if (msg.type == message_type::mouse_up) {
                // Cleared before the event, so handlers already see the label as no longer
                // dragging.
                dragging = false;
                raise_event(on_drag_end, std::shared_ptr<IControl>(me), empty_event_args());
                done = true;
            }
        } else if (msg.type == message_type::mouse_down) {
            drag_position = {m.x, m.y};
            dragging = true;
            raise_event(on_drag_start, std::shared_ptr<IControl>(me), empty_event_args());
            done = true;
        }
        // A button value of 1 means released. Leaving with the left button still down keeps the
        // drag alive, so a quick pointer does not drop the label.
        if (!done && msg.type == message_type::mouse_leave && (!dragging || m.left == 1)) {
            dragging = false;
            raise_event(on_drag_end, std::shared_ptr<IControl>(me), empty_event_args());
        }
    }
    Control::handle_message(msg);
}

} // namespace orvix
