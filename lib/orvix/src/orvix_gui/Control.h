#pragma once

#include "orvix_gui/EventArgs.h"
#include "orvix_gui/IControl.h"
#include "orvix_gui/IGui.h"
#include "orvix_gui/Style.h"

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace orvix {

// Anchor bits: which parent edges a child keeps its distance to when the parent is resized.
namespace anchor_bits {
inline constexpr uint32_t top = 1;
inline constexpr uint32_t bottom = 2;
inline constexpr uint32_t left = 4;
inline constexpr uint32_t right = 8;
} // namespace anchor_bits

// Base of every control of the retained-mode GUI. Positions are relative to the parent's client area.
// Not thread-safe: used on the thread that drives the GUI; other threads reach a control only through
// post_message and invoke.
class Control : public IControl {
public:
    Control(IGui* gui, int x, int y, int w, int h, const std::wstring& text, std::shared_ptr<Control> parent = {});
    ~Control() override;

    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    // IControl
    std::shared_ptr<IControl> control_at(int px, int py, int ox, int oy) override;
    void handle_message(Message& msg) override;
    void post_message(const Message& msg) override;
    void update() override;
    void dispose() override;
    void set_focused(bool focused) override;
    bool is_visible() const override { return visible_; }
    void paint(Graphics& g, int x, int y) override;
    void set_hovered(bool hovered) override { hovered_ = hovered; }

    // Added by Control
    virtual void set_visible(bool visible);
    virtual void set_text(const std::wstring& text);
    virtual std::wstring text() const { return text_; }
    virtual void set_size(Vec2<int> size);
    virtual void dispatch_event(const Message& msg);
    virtual void draw(Graphics& g);
    virtual void initialize_component() {}
    virtual void paint_children(Graphics& g, int x, int y);

    // Tree
    void set_parent(std::shared_ptr<Control> new_parent);
    std::shared_ptr<Control> parent() const { return parent_; }
    std::list<std::shared_ptr<Control>> children() const { return children_; }
    std::shared_ptr<Control> self() const { return self_.lock(); }
    IGui* gui() const { return gui_; }
    std::wstring name() const { return name_; }
    void set_name(const std::wstring& name) { name_ = name; }

    // Geometry
    Vec2<int> position() const { return position_; }
    Vec2<float> position_f() const { return position_f_; }
    Vec2<int> size() const { return size_; }
    Rect client_rect() const { return client_rect_; }
    Rect bounds() const { return bounds_; }
    Rect draw_rect() const { return draw_rect_; }
    void set_position(int x, int y);
    void set_position(Vec2<int> p) { set_position(p.x, p.y); }
    void set_position(Vec2<float> p);
    Vec2<int> screen_position() const;
    void set_anchor(uint32_t flags) { anchor_ = flags & 0xF; }
    uint32_t anchor() const { return anchor_; }
    void layout();

    // Style and text
    std::shared_ptr<Style> style() const { return style_; }
    void set_style(std::shared_ptr<Style> style);
    void set_style(const std::string& name);
    void set_text_alignment(int32_t alignment) { text_alignment_ = alignment; }
    int32_t text_alignment() const { return text_alignment_; }
    void set_autosize(bool autosize) { autosize_ = autosize; }
    bool autosize() const { return autosize_; }

    // State
    void set_enabled(bool enabled);
    // True only when this control and every ancestor are enabled.
    bool is_enabled() const;
    bool is_hovered() const { return hovered_; }
    bool has_focus() const { return focused_; }
    bool needs_redraw() const { return redraw_; }

    // Queues work that runs on the GUI thread when the queue is next dispatched; callable from any thread.
    void invoke(std::function<void()> work);
    void start_timer(int ms);

    EventList<mouse_event_args> on_mouse_up;
    EventList<mouse_event_args> on_mouse_down;
    EventList<mouse_event_args> on_mouse_move;
    EventList<mouse_event_args> on_click;
    EventList<mouse_event_args> on_double_click;
    EventList<mouse_event_args> on_mouse_enter;
    EventList<mouse_event_args> on_mouse_leave;
    EventList<mouse_event_args> on_mouse_wheel;
    EventList<key_event_args> on_key_down;
    EventList<key_event_args> on_key_up;
    EventList<key_event_args> on_key_hit;
    EventList<event_args> on_focus_in;
    EventList<event_args> on_resized;
    EventList<event_args> on_focus_out;
    EventList<event_args> on_timer;
    EventList<paint_event_args> on_paint;
    EventList<paint_event_args> on_post_paint;

protected:
    bool is_target(const Message& msg) const { return msg.target.get() == static_cast<const IControl*>(this); }
    // The style's font, or the GUI's default font when the style names none.
    ImageFont* font_of(const Style& style) const;
    // Posts a message of the given type to this control through the base post_message.
    void post_to_self(int32_t type);
    // Completes the creation sequence for a control that was made without create_control (shared owner and
    // self reference, then initialize_component); returns false when it already had its self reference.
    static bool adopt(const std::shared_ptr<Control>& control);
    // A copy to walk while handlers may re-order or detach children (one allocation, not one per node).
    std::vector<std::shared_ptr<Control>> snapshot_children() const;

    IGui* gui_;
    Vec2<int> position_;
    Vec2<float> position_f_;
    Vec2<int> size_;
    Rect client_rect_{0, 0, 0, 0};
    Rect bounds_{0, 0, 0, 0};
    Rect draw_rect_{0, 0, 0, 0};
    std::wstring name_;
    std::wstring text_;
    bool text_dirty_ = true;
    int32_t text_alignment_ = 3;
    uint32_t anchor_ = 0;
    Vec2<float> text_size_{0.0f, 0.0f};
    std::shared_ptr<Style> style_;
    bool focused_ = false;
    bool redraw_ = true;
    bool enabled_ = true;
    bool visible_ = true;
    bool autosize_ = true;
    std::weak_ptr<Control> self_;
    std::shared_ptr<Control> parent_;
    std::list<std::shared_ptr<Control>> children_;
    int64_t timer_start_ = 0;
    int64_t timer_delay_ = 0;
    bool timer_armed_ = false;
    bool hovered_ = false;

private:
    template <class T, class... Args> friend std::shared_ptr<T> create_control(Args&&... args);
};

// How every control is made: shared ownership, self reference, attached to its parent (or the root), then
// initialize_component. The first argument is the IGui pointer; a parent argument, when given, is taken
// back out of the constructed control.
template <class T, class... Args> std::shared_ptr<T> create_control(Args&&... args)
{
    auto control = std::make_shared<T>(std::forward<Args>(args)...);
    Control& base = *control;
    base.self_ = control;
    std::shared_ptr<Control> parent = std::move(base.parent_);
    base.parent_.reset();
    if (!parent && base.gui_)
        parent = base.gui_->root();
    base.set_parent(parent);
    base.initialize_component();
    return control;
}

} // namespace orvix
