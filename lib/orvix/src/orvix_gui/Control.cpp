/*
 * Implements the control tree: hit testing, message routing, focus, anchored resizing and clipped
 * painting. Changes of focus or layout are posted as messages, and handle_message later turns them
 * into events through dispatch_event. Parent and child hold each other by shared pointers, so
 * dispose is needed to break that cycle. Much of the code relies on self_, which create_control or
 * adopt sets after construction; until then nothing can be posted to the control.
 */
#include "orvix_gui/Control.h"

#include <atomic>

namespace orvix {

namespace {
std::atomic<int> control_counter{0};
}

const event_args& empty_event_args()
{
    static const event_args args;
    return args;
}

// Only stores the parent. Joining its children list needs self_, so create_control does that
// later, and the layout call here posts no message.
Control::Control(IGui* gui, int x, int y, int w, int h, const std::wstring& text, std::shared_ptr<Control> parent)
    : gui_(gui), position_{x, y}, position_f_{static_cast<float>(x), static_cast<float>(y)}, size_{w, h},
      name_(L"Control" + std::to_wstring(control_counter++)), text_(text), style_(std::make_shared<Style>()),
      parent_(std::move(parent))
{
    layout();
}

Control::~Control() = default;

std::shared_ptr<IControl> Control::control_at(int px, int py, int ox, int oy)
{
    if (!visible_ || !enabled_)
        return {};
    int left = ox + position_.x;
    int top = oy + position_.y;
    // The hit box is the painted box: left/top edges inside, right/bottom edges outside.
    if (px < left || px >= left + size_.x || py < top || py >= top + size_.y)
        return {};
    int cx = left + client_rect_.x1;
    int cy = top + client_rect_.y1;
    // Walks backwards because paint_children paints the last child on top, and the topmost one
    // must win.
    for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
        auto child = *it; // keep it alive while it is asked
        if (auto hit = child->control_at(px, py, cx, cy))
            return hit;
    }
    return self_.lock();
}

void Control::handle_message(Message& msg)
{
    // Ancestors see the message before the target and may mark it handled, which stops the
    // dispatch below. The local copy keeps the parent alive if a handler detaches this control.
    if (auto p = parent_)
        p->handle_message(msg);
    if (is_target(msg) && !msg.handled)
        dispatch_event(msg);
    if (gui_)
        gui_->request_redraw(msg);
}

void Control::post_message(const Message& msg)
{
    if (gui_)
        gui_->post_message(msg);
}

void Control::post_to_self(int32_t type)
{
    // Null during construction, which makes the call do nothing. The qualified call below bypasses
    // overrides of post_message.
    if (auto me = self_.lock())
        Control::post_message(Message(type, me, MouseState{}));
}

std::vector<std::shared_ptr<Control>> Control::snapshot_children() const
{
    return {children_.begin(), children_.end()};
}

bool Control::adopt(const std::shared_ptr<Control>& control)
{
    if (!control || !control->self_.expired())
        return false;
    control->self_ = control;
    control->initialize_component();
    return true;
}

void Control::update()
{
    // Fires once per start_timer: with a start at 1000 and a delay of 500, the first update at
    // 1500 or later posts the message. Precision depends on how often update runs.
    if (timer_armed_ && get_tick_ms() - timer_start_ >= timer_delay_) {
        timer_armed_ = false;
        post_to_self(18);
    }
    const auto list = snapshot_children();
    for (auto& child : list)
        child->update();
}

void Control::dispose()
{
    // set_parent may drop the last other strong reference, so this one keeps the object alive to
    // the end of the method.
    auto keep = self_.lock();
    set_parent({});
    // Each child removes itself from children_ while being disposed, so the loop needs a copy.
    const auto list = snapshot_children();
    for (auto& child : list)
        child->dispose();
    if (gui_)
        gui_->forget_control(keep);
}

void Control::set_focused(bool focused)
{
    if (focused == focused_)
        return;
    focused_ = focused;
    // The parent's list may hold the only strong reference while we re-attach below.
    auto keep = self_.lock();
    if (focused) {
        auto current = gui_ ? std::dynamic_pointer_cast<Control>(gui_->focused_control()) : nullptr;
        if (current.get() == this)
            return;
        if (current)
            current->set_focused(false);
        if (auto p = parent_) {
            // Detaching and attaching again moves the control to the end of its parent's list, so
            // it is painted on top and hit first.
            set_parent({});
            set_parent(p);
        }
        // Must follow the re-attachment, because set_parent with no parent clears the GUI's focus
        // if it is this control.
        if (gui_)
            gui_->set_focused_control(keep);
        post_to_self(8);
    } else {
        post_to_self(9);
    }
    redraw_ = true;
}

void Control::paint(Graphics& g, int x, int y)
{
    if (!visible_)
        return;
    Rect saved = g.clipBounds();
    // x and y are absolute, unlike position_. A control from 80 to 130 inside a clip ending at 100
    // paints only 80 to 100.
    Rect clip = intersect(saved, Rect{x, y, x + size_.x, y + size_.y});
    if (clip.x2 - clip.x1 <= 0 || clip.y2 - clip.y1 <= 0)
        return;
    g.setClip(clip.x1, clip.y1, clip.x2 - clip.x1, clip.y2 - clip.y1);
    draw(g);
    Rect inner{x + client_rect_.x1, y + client_rect_.y1, x + client_rect_.x2, y + client_rect_.y2};
    // Narrows the clip to the client area, so children cannot paint over the border. From here on,
    // every exit has to restore the saved clip.
    Rect clip2 = intersect(g.clipBounds(), inner);
    if (clip2.x2 - clip2.x1 <= 0 || clip2.y2 - clip2.y1 <= 0) {
        g.setClip(saved.x1, saved.y1, saved.x2 - saved.x1, saved.y2 - saved.y1);
        return;
    }
    g.setClip(clip2.x1, clip2.y1, clip2.x2 - clip2.x1, clip2.y2 - clip2.y1);
    g.pushTransform();
    // Children draw at their own position_, so the origin moves to this client area; the absolute
    // x and y serve only the clip.
    g.translate(position_.x + client_rect_.x1, position_.y + client_rect_.y1);
    paint_children(g, x, y);
    g.popTransform();
    g.setClip(saved.x1, saved.y1, saved.x2 - saved.x1, saved.y2 - saved.y1);
}

void Control::paint_children(Graphics& g, int x, int y)
{
    const auto list = snapshot_children();
    for (auto& child : list)
        child->paint(g, x + client_rect_.x1 + child->position_.x, y + client_rect_.y1 + child->position_.y);
}

void Control::draw(Graphics& g)
{
    auto me = self_.lock();
    paint_event_args args{&g};
    raise_event(on_paint, std::shared_ptr<IControl>(me), args);
    raise_event(on_post_paint, std::shared_ptr<IControl>(me), args);
}

void Control::dispatch_event(const Message& msg)
{
    auto me = self_.lock();
    if (!me)
        return;
    // A strong reference for the whole dispatch, so a handler may dispose of the control.
    std::shared_ptr<IControl> sender = me;
    mouse_event_args mouse{msg.mouse};
    switch (msg.type) {
    case 1:
        raise_event(on_mouse_enter, sender, mouse);
        break;
    case 2:
        raise_event(on_mouse_leave, sender, mouse);
        break;
    case 3:
        raise_event(on_mouse_down, sender, mouse);
        break;
    case 4:
        raise_event(on_mouse_up, sender, mouse);
        break;
    case 5:
        raise_event(on_click, sender, mouse);
        break;
    case 6:
        raise_event(on_double_click, sender, mouse);
        break;
    case 7:
        raise_event(on_mouse_move, sender, mouse);
        break;
    case 11:
    case 12:
        raise_event(on_mouse_wheel, sender, mouse);
        break;
    case 8:
        raise_event(on_focus_in, sender, empty_event_args());
        break;
    case 9:
        raise_event(on_focus_out, sender, empty_event_args());
        break;
    case 10:
        raise_event(on_resized, sender, empty_event_args());
        break;
    case 13:
    case 17:
    // 18 is what update posts when the timer runs out.
    case 18:
        raise_event(on_timer, sender, empty_event_args());
        break;
    case 14:
        raise_event(on_key_down, sender, key_event_args{msg.key});
        break;
    case 15:
        raise_event(on_key_up, sender, key_event_args{msg.key});
        break;
    case 16:
        raise_event(on_key_hit, sender, key_event_args{msg.key});
        break;
    // Carries the work queued by invoke.
    case 20:
        if (msg.callback)
            msg.callback();
        break;
    default:
        break;
    }
}

// Hiding stops painting and hit testing, but update still runs, so timers go on.
void Control::set_visible(bool visible)
{
    visible_ = visible;
    redraw_ = true;
}

void Control::set_text(const std::wstring& text)
{
    text_ = text;
    text_dirty_ = true;
    redraw_ = true;
}

void Control::set_size(Vec2<int> v)
{
    // Anchors are worked out from the old size, so it is saved before being overwritten.
    Vec2<int> old = size_;
    Vec2<int> now{v.x > 0 ? v.x : 0, v.y > 0 ? v.y : 0};
    size_ = now;
    layout();
    const auto list = snapshot_children();
    for (auto& child : list) {
        uint32_t a = child->anchor();
        Vec2<int> cs = child->size();
        Vec2<int> cp = child->position();
        if (a & anchor_bits::bottom) {
            if (a & anchor_bits::top)
                cs.y = now.y - cp.y - (old.y - cs.y - cp.y);
            else
                cp.y = now.y - (old.y - cp.y);
        }
        // Take a parent growing from 100 to 150 and a child at x 60, 30 wide. Anchored right only,
        // it moves to 150 - (100 - 60) = 110; anchored left and right, it widens to 80. Both keep
        // the gap of 10.
        if (a & anchor_bits::right) {
            if (a & anchor_bits::left)
                cs.x = now.x - cp.x - (old.x - cs.x - cp.x);
            else
                cp.x = now.x - (old.x - cp.x);
        }
        child->set_position(cp.x, cp.y);
        child->set_size(cs);
    }
}

void Control::set_parent(std::shared_ptr<Control> new_parent)
{
    // The old parent's list may hold the last strong reference to this control.
    auto keep = self_.lock();
    if (parent_) {
        parent_->children_.remove_if([this](const std::shared_ptr<Control>& c) { return c.get() == this; });
    }
    parent_ = std::move(new_parent);
    if (parent_) {
        // Added at the end, hence on top of its siblings.
        if (keep)
            parent_->children_.push_back(keep);
    } else if (gui_) {
        auto focus = gui_->focused_control();
        if (focus && focus.get() == static_cast<IControl*>(this))
            gui_->set_focused_control({});
    }
    redraw_ = true;
}

void Control::set_position(int x, int y)
{
    if (position_.x == x && position_.y == y)
        return;
    position_ = {x, y};
    position_f_ = {static_cast<float>(x), static_cast<float>(y)};
    redraw_ = true;
    layout();
}

void Control::set_position(Vec2<float> p)
{
    if (position_f_.x == p.x && position_f_.y == p.y)
        return;
    position_f_ = p;
    // Drops the fraction, which position_f_ keeps, so slow movement adds up: 10.4 and 10.8 both
    // show at 10, then 11.2 at 11.
    position_ = {static_cast<int>(p.x), static_cast<int>(p.y)};
    redraw_ = true;
    layout();
}

Vec2<int> Control::screen_position() const
{
    // Gives the corner of the client area, not the outer corner.
    Vec2<int> p{position_.x + client_rect_.x1, position_.y + client_rect_.y1};
    for (auto a = parent_; a; a = a->parent_) {
        p.x += a->position_.x + a->client_rect_.x1;
        p.y += a->position_.y + a->client_rect_.y1;
    }
    return p;
}

void Control::layout()
{
    bounds_ = {position_.x, position_.y, position_.x + size_.x, position_.y + size_.y};
    Insets in = style_ ? style_->insets() : Insets{};
    // Left and top insets count as negative: insets {-2, -2, 3, 3} on a 100x40 control give the
    // client area {2, 2, 97, 37}.
    client_rect_ = {-in.x1, -in.y1, size_.x - in.x2, size_.y - in.y2};
    redraw_ = true;
    // Also reached by moves and style changes, so on_resized does not prove that the size changed.
    post_to_self(10);
}

void Control::set_style(std::shared_ptr<Style> style)
{
    style_ = std::move(style);
    layout();
}

void Control::set_style(const std::string& name)
{
    if (gui_)
        style_ = gui_->get_style(name);
    layout();
}

void Control::set_enabled(bool enabled)
{
    enabled_ = enabled;
    redraw_ = true;
}

bool Control::is_enabled() const
{
    if (!enabled_)
        return false;
    for (auto a = parent_; a; a = a->parent_)
        if (!a->enabled_)
            return false;
    return true;
}

void Control::invoke(std::function<void()> work)
{
    auto me = self_.lock();
    // The message holds a strong reference, so the control lives until the work has been
    // dispatched.
    Message msg(20, me, MouseState{});
    msg.callback = std::move(work);
    Control::post_message(msg);
}

// Starting again replaces a pending timer; there is one per control.
void Control::start_timer(int ms)
{
    timer_armed_ = true;
    timer_delay_ = ms;
    timer_start_ = get_tick_ms();
}

// The result is not owned and may be null, so callers test it before drawing text.
ImageFont* Control::font_of(const Style& style) const
{
    if (style.font)
        return style.font;
    return gui_ ? gui_->default_font() : nullptr;
}

} // namespace orvix
