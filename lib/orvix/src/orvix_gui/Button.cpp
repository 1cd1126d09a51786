/*
 * Turns mouse and Enter key messages into a named look and the on_pressed event, then paints that
 * look with an optional icon and text. handle_message only changes state_ and checked_; draw reads
 * them later through state_style. Each message also goes on to Control::handle_message, which
 * raises the general events. Text is measured lazily in draw, because that is where a graphics
 * driver is at hand.
 */
#include "orvix_gui/Button.h"

#include <atomic>

namespace orvix {

namespace {
// Derived classes use up numbers too: a Combobox runs this constructor before it takes a name of
// its own.
std::atomic<int> button_counter{0};
}

Button::Button(IGui* gui, int x, int y, int w, int h, const std::wstring& text, std::shared_ptr<Control> parent)
    : Control(gui, x, y, w, h, text, std::move(parent))
{
    set_text_alignment(3);
    set_autosize(false);
    show_text_ = true;
    name_ = L"Button" + std::to_wstring(button_counter++);
    set_style("button");
}

Button::~Button() = default;

// Sends the current size through set_size again, so a tighter limit takes effect at once. A looser
// limit does not bring back a size that was cut earlier.
void Button::set_max_size(int w, int h)
{
    max_size_ = {w, h};
    set_size(size_);
    layout();
}

void Button::set_size(Vec2<int> size)
{
    // With a limit of {-1, 32}, a request for 200x40 becomes 200x32, since the missing width limit
    // is replaced by 999999.
    int mx = max_size_.x > 0 ? max_size_.x : 999999;
    int my = max_size_.y > 0 ? max_size_.y : 999999;
    Control::set_size({std::min(size.x, mx), std::min(size.y, my)});
}

void Button::handle_message(Message& msg)
{
    if (is_target(msg) && !msg.handled) {
        // enter_down_ pairs one press with one release. A repeated key_down while Enter is held
        // fails this test, stays unhandled and reaches on_key_down through the base class.
        if (msg.type == message_type::key_down && msg.key == KEY_ENTER && !enter_down_) {
            state_ = "down";
            enter_down_ = true;
            msg.handled = true;
        } else if (msg.type == message_type::key_hit && msg.key == KEY_ENTER && enter_down_) {
            state_ = "active";
            enter_down_ = false;
            raise_event(on_pressed, std::shared_ptr<IControl>(self()), empty_event_args());
            msg.handled = true;
        } else {
            switch (msg.type) {
            case message_type::mouse_down:
                state_ = "down";
                break;
            case message_type::mouse_up:
                state_ = "hover";
                if (toggle_)
                    checked_ = !checked_;
                // Raised after checked_ has flipped, so handlers read the new value. The message
                // stays unhandled, so the base class raises on_mouse_up afterwards.
                raise_event(on_pressed, std::shared_ptr<IControl>(self()), empty_event_args());
                break;
            case message_type::mouse_enter:
                if (gui_ && gui_->mouse_state().left == 1)
                    state_ = "hover";
                break;
            case message_type::mouse_leave:
                state_ = (state_ == "active" || msg.mouse.left == 1) ? "active" : "hover";
                break;
            default:
                break;
            }
        }
    }
    Control::handle_message(msg);
}

std::shared_ptr<Style> Button::state_style() const
{
    return style_->get_state(checked_ ? std::string("down") : state_);
}

void Button::draw(Graphics& g)
{
    const bool en = enabled_;
    auto s = state_style();
    ImageFont* font = font_of(*s);
    auto driver = g.driver();
    // set_text marks the text dirty; the measured size is reused until then.
    if (text_dirty_) {
        text_size_ = font ? font->measure(driver, text_) : Vec2<float>{0.0f, 0.0f};
        text_dirty_ = false;
    }
    // Needs the size measured just above: text of 40.6x15.2 gives a button of 42x17, subject to
    // the maximum size.
    if (autosize_)
        set_size({static_cast<int>(text_size_.x) + 2, static_cast<int>(text_size_.y) + 2});
    draw_rect_ = {position_.x, position_.y, position_.x + size_.x, position_.y + size_.y};
    s->draw(g, position_, {position_.x + size_.x, position_.y + size_.y}, 1.0f);

    const Rect& cr = client_rect_;
    const float w = text_size_.x;
    const float h = text_size_.y;
    if (icon_) {
        int t = static_cast<int>((cr.y1 + (cr.y2 - cr.y1) / 2) - h);
        g.setBlendMode(orvix::BLEND_ALPHA);
        g.setColorRGB(255, 255, 255);
        g.setAlpha(en ? 1.0f : 0.5f);
        Vec2<int> is = icon_->size();
        float left = position_.x + size_.x * 0.5f - is.x * 0.5f;
        // Text pushes the icon up by the text height. With a client area from 0 to 40 and text 12
        // high, t is 8, so a 16 pixel icon starts at the button's top edge.
        float top = show_text_ ? position_.y + cr.y1 + t - is.y * 0.5f : position_.y + size_.y * 0.5f - is.y * 0.5f;
        g.drawImage(icon_.get(), left, top);
    }
    if (show_text_ && font) {
        const int cx = cr.x2 - cr.x1;
        const int cy = cr.y2 - cr.y1;
        const int px = position_.x, py = position_.y;
        float x = px, y = py;
        switch (text_alignment_) {
        case 0:
            x = px + cr.x1 + cx / 2 - w * 0.5f;
            y = py + cr.y2 - h;
            break;
        case 1:
            x = px + 2.0f;
            y = py + cy - h * 0.5f;
            break;
        case 2:
            x = px + cx - w;
            y = py + size_.y - h * 0.5f;
            break;
        // Centred both ways: at x 10 with a client width of 100 and text 40 wide, the text starts
        // at 10 + 50 - 20 = 40.
        case 3:
            x = px + cx / 2 - w * 0.5f;
            y = py + size_.y / 2 - h * 0.5f;
            break;
        case 4:
            x = px + 2.0f;
            y = py + size_.y / 2 - h * 0.5f;
            break;
        case 5:
            x = px + cx - w;
            y = py + size_.y / 2 - h * 0.5f;
            break;
        case 6:
            x = px + cx / 2 - w * 0.5f;
            y = static_cast<float>(py);
            break;
        case 7:
            x = px + 2.0f;
            y = static_cast<float>(py);
            break;
        case 8:
            x = px + cx - w;
            y = static_cast<float>(py);
            break;
        default:
            break;
        }
        int ix = static_cast<int>(x);
        if (w > cx)
            ix -= static_cast<int>(w - cx);
        g.setBlendMode(orvix::BLEND_ALPHA);
        g.setColor(s->textcolor);
        g.setAlpha(en ? 1.0f : 0.5f);
        g.setFont(font);
        g.drawText(text_, ix, static_cast<int>(y));
        // Undoes the half alpha of a disabled button before Control::draw runs the paint handlers.
        g.setAlpha(1.0f);
    }
    Control::draw(g);
}

} // namespace orvix
