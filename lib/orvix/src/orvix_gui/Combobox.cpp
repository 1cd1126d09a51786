/*
 * Joins a button to a separate ListBox that holds the entries and the selection. The list starts
 * as a hidden child and moves to the root control on the first opening. Its events flow back
 * through handlers that copy the chosen text, hide the list and raise on_selection_changed. Focus
 * loss also closes the list, and suppress_toggle_ keeps the click that caused it from opening the
 * list again.
 */
#include "orvix_gui/Combobox.h"

#include <algorithm>
#include <atomic>

namespace orvix {

namespace {
std::atomic<int> combobox_counter{0};
}

Combobox::Combobox(IGui* gui, int x, int y, int w, int h, std::shared_ptr<Control> parent)
    : Button(gui, x, y, w, h, L"", std::move(parent))
{
    knob_style_ = gui ? gui->get_style("comboKnob") : std::make_shared<Style>();
    // Width stays free while height is capped: a combobox asked to be 40 high ends up 32 high.
    set_max_size(-1, 32);
    set_autosize(false);
    layout();
    name_ = L"Combobox" + std::to_wstring(combobox_counter++);
}

Combobox::~Combobox() = default;

// The list needs self() as its parent, and self() is still null in the constructor, so it is built
// here.
void Combobox::initialize_component()
{
    auto lb = create_control<ListBox>(gui_, position_.x, position_.y, size_.x, 200, self());
    lb->set_visible(false);
    // The list box moves to the root control when it opens and may outlive this combobox: its handlers hold
    // the combobox weakly.
    std::weak_ptr<Control> weak = self_;
    auto owner = [weak] { return std::static_pointer_cast<Combobox>(weak.lock()); };
    lb->on_focus_out.push_back([owner](std::shared_ptr<IControl> sender, const event_args&) {
        auto list = std::dynamic_pointer_cast<ListBox>(sender);
        if (!list || !list->is_visible())
            return;
        auto sb = list->scrollbar();
        // Focus that went to the list's own scroll bar must not close the list, or it could not be
        // scrolled by hand.
        if (sb && sb->has_focus())
            return;
        list->set_visible(false);
        auto me = owner();
        // Focus on the combobox means the user clicked it while the list was open. The click
        // message still to come would find the list hidden and open it again, so it is marked to
        // be ignored.
        if (me && me->has_focus())
            me->suppress_toggle_ = true;
    });
    lb->on_selection_changed.push_back([owner](std::shared_ptr<IControl> sender, const event_args&) {
        auto list = std::dynamic_pointer_cast<ListBox>(sender);
        if (!list)
            return;
        auto me = owner();
        // The text is set before the event below, so handlers already see the new choice.
        if (me)
            me->set_text(list->selected_text());
        list->set_visible(false);
        if (me)
            raise_event(me->on_selection_changed, std::shared_ptr<IControl>(me), empty_event_args());
    });
    if (auto sb = lb->scrollbar()) {
        sb->on_focus_out.push_back([owner](std::shared_ptr<IControl>, const event_args&) {
            auto me = owner();
            auto list = me ? me->listbox() : nullptr;
            if (!list || list->has_focus())
                return;
            list->set_visible(false);
            if (me->has_focus())
                me->suppress_toggle_ = true;
        });
    }
    // Only a weak reference: the list is owned by the children list of its current parent. Methods
    // must therefore lock it and cope with null.
    listbox_ = lb;
}

void Combobox::dispose()
{
    // Once opened, the list hangs from the root, where the walk over children in Control::dispose
    // would not find it.
    if (auto lb = listbox_.lock())
        lb->dispose();
    Control::dispose();
}

void Combobox::add_item(const std::wstring& text)
{
    auto lb = listbox_.lock();
    if (!lb)
        return;
    ImageFont* font = font_of(*lb->style());
    Graphics* g = gui_ ? gui_->graphics() : nullptr;
    int tw = (font && g ? static_cast<int>(font->measure(g->driver(), text).x) : 0) + 28;
    // Keeps the widest entry seen: text 100 pixels wide asks for 128, and a narrower entry added
    // later changes nothing.
    drop_width_ = std::max(drop_width_, tw);
    lb->add_item(text);
    int c = lb->count() * (lb->item_height() + 2);
    // The list grows with its entries up to a limit. At an item height of 18, nine entries ask for
    // 180; the tenth gives 200, fails the test and leaves the height alone.
    if (c < 200) {
        lb->set_size({lb->size().x, c});
        lb->layout();
        lb->update_scroll_bar();
    }
    if (lb->count() == 1 && lb->selected_index() == 0)
        set_text(lb->selected_text());
}

void Combobox::clear()
{
    if (auto lb = listbox_.lock())
        lb->clear();
}

std::vector<std::wstring> Combobox::items() const
{
    std::vector<std::wstring> result;
    if (auto lb = listbox_.lock())
        for (int32_t i = 0; i < lb->count(); ++i)
            result.push_back(lb->item_text(i));
    return result;
}

// Returns 0 when the list is gone, the same value as for the first entry.
int32_t Combobox::selected_index() const
{
    auto lb = listbox_.lock();
    return lb ? lb->selected_index() : 0;
}

std::wstring Combobox::selected_text() const
{
    auto lb = listbox_.lock();
    return lb ? lb->selected_text() : std::wstring();
}

void Combobox::set_selected_index(int32_t i)
{
    if (auto lb = listbox_.lock())
        lb->set_selected_index(i);
}

void Combobox::handle_message(Message& msg)
{
    auto lb = listbox_.lock();
    if (lb && is_target(msg) && msg.type == message_type::click) {
        if (!suppress_toggle_) {
            if (lb->is_visible()) {
                lb->set_visible(false);
            } else {
                // Raised before the list is placed and sized, so a handler can still add entries.
                raise_event(on_drop_down, std::shared_ptr<IControl>(lb), empty_event_args());
                // Under the root the list is no longer clipped to the client area of the
                // combobox's parent.
                lb->set_parent(gui_ ? gui_->root() : nullptr);
                Vec2<int> s = screen_position();
                // With zero insets, a combobox at screen position (110, 70) and 32 high puts its
                // list at (110, 102), right below it.
                lb->set_position(s.x - client_rect_.x1, s.y + client_rect_.y2);
                lb->set_size({std::max(size_.x, drop_width_), lb->size().y});
                lb->set_visible(true);
                // Without focus the list would never get the focus loss that closes it.
                lb->set_focused(true);
            }
        }
        // Cleared by every click that gets here, so at most one click is ignored.
        suppress_toggle_ = false;
    }
    Button::handle_message(msg);
}

void Combobox::draw(Graphics& g)
{
    const int x = position_.x, y = position_.y, w = size_.x, h = size_.y;
    auto s = style_->get_state(state_);
    draw_rect_ = {x, y, x + w, y + h};
    s->draw(g, {x, y}, {x + w, y + h}, 1.0f);
    auto k = knob_style_->get_state(state_);
    g.setColor(k->textcolor);
    g.setAlpha(1.0f);
    if (ImageFont* font = font_of(*style_)) {
        g.setFont(font);
        Vec2<float> ts = font->measure(g.driver(), text_);
        g.drawText(text_, static_cast<int>(x + 5.0f), static_cast<int>(h * 0.5f + y - ts.y * 0.5f));
    }
    g.setColor(k->skinColor);
    // The arrow sits 12 pixels inside the right edge and is drawn only while the list exists.
    if (listbox_.lock())
        VerticalScrollBar::draw_down_chevron(g, x + w - 12, y + h / 2);
}

} // namespace orvix
