/*
 * Stacks pages in an inner panel and scrolls that panel when it grows taller than the control.
 * Pages are children of the panel, so moving it moves them together. Adding a page, resizing the
 * control and toggling a page all lead to update_layout, which places the pages and decides
 * whether the scroll bar shows. The bar's value, which the wheel changes too, sets the panel's
 * offset.
 */
#include "orvix_gui/Accordion.h"

#include <algorithm>
#include <atomic>

namespace orvix {

namespace {
std::atomic<int> accordion_counter{0};
constexpr int scrollbar_width = 20;
} // namespace

Accordion::Accordion(IGui* gui, int x, int y, int w, int h, const std::wstring& text, std::shared_ptr<Control> parent)
    : Control(gui, x, y, w, h, text, std::move(parent))
{
    set_style("accordion");
    name_ = L"Accordion" + std::to_wstring(accordion_counter++);
    layout();
}

Accordion::~Accordion() = default;

std::shared_ptr<Panel> Accordion::content()
{
    if (!content_) {
        const Rect& r = client_rect_;
        content_ = create_control<Panel>(gui_, 0, 0, r.x2 - r.x1 - 2, r.y2 - r.y1, std::wstring(), self());
        content_->set_anchor(13);
        // The border is cleared on a clone, so the style object the panel came with is left alone.
        auto style = content_->style()->clone();
        style->border = Insets{};
        content_->set_style(style);
    }
    return content_;
}

std::shared_ptr<VerticalScrollBar> Accordion::scrollbar()
{
    if (!scrollbar_) {
        const Rect& r = client_rect_;
        scrollbar_ = create_control<VerticalScrollBar>(gui_, r.x2 - r.x1 - scrollbar_width, 0, scrollbar_width, size_.y,
                                                       std::wstring(), self());
        scrollbar_->set_anchor(11);
        scrollbar_->set_visible(false);
        scrollbar_->set_size({scrollbar_width, r.y2 - r.y1});
        // A raw pointer, because a shared_ptr in the handler would let the Accordion keep itself
        // alive through its own scroll bar.
        Accordion* me = this;
        scrollbar_->on_value_changed.push_back([me](std::shared_ptr<IControl>, const event_args&) {
            // A value of 3 puts the panel at y = -72, which shows what lies 72 pixels further
            // down.
            me->content()->set_position(0, -scroll_step * me->scrollbar_->value());
        });
        scrollbar_->set_value(0);
    }
    return scrollbar_;
}

std::shared_ptr<AccordionPage> Accordion::add_page(const std::wstring& text, int32_t header_height, bool show_button)
{
    auto sb = scrollbar();
    const int sbw = sb->is_visible() ? sb->size().x : 0;
    auto c = content();
    Rect r = c->client_rect();
    auto page = create_control<AccordionPage>(gui_, 0, 0, (r.x2 - r.x1) - sbw, r.y2 - r.y1, header_height, show_button,
                                              text, std::static_pointer_cast<Control>(c));
    page->set_anchor(13);
    // remove_page searches by this name; of two pages with the same text it takes the one added
    // first.
    page->set_name(text);
    pages_.push_back(page);
    update_layout();
    return page;
}

void Accordion::clear()
{
    for (auto& page : pages_) {
        page->dispose();
        page->set_parent({});
    }
    pages_.clear();
}

void Accordion::remove_page(const std::wstring& name)
{
    auto it = std::find_if(pages_.begin(), pages_.end(), [&](const auto& p) { return p->name() == name; });
    if (it == pages_.end())
        return;
    // The copy keeps the page alive through dispose and gives std::erase a value that is not an
    // element of the vector it is changing.
    auto page = *it;
    page->dispose();
    std::erase(pages_, page);
}

void Accordion::update_layout()
{
    int y = 0;
    for (auto& page : pages_) {
        page->update_layout();
        page->set_position(0, y);
        // A closed page counts by its header alone, since its size still includes the hidden
        // content. With headers of 30 and the middle of three pages open at 200, the pages sit at
        // 0, 30 and 230, and y ends at 260.
        y += page->is_expanded() ? page->size().y : page->header_height();
    }
    const int cw = client_rect_.x2 - client_rect_.x1;
    const int h = size_.y;
    auto sb = scrollbar();
    auto c = content();
    if (y > h) {
        c->set_size({cw - sb->size().x, y});
        sb->set_visible(true);
        sb->set_enabled(true);
        // Rounds so that the last step reaches the end: 260 pixels of content in a height of 200
        // give (60 + 24) / 24 = 3 steps, or 72 pixels for the 60 that are hidden.
        sb->set_maximum((c->size().y - h + scroll_step) / scroll_step);
    } else {
        c->set_size({cw, y});
        sb->set_visible(false);
        sb->set_enabled(false);
        sb->set_maximum(0);
    }
}

void Accordion::handle_message(Message& msg)
{
    if (!msg.handled) {
        auto sb = scrollbar();
        if (sb->is_visible()) {
            if (msg.type == message_type::wheel_back) {
                sb->set_value(sb->value() + 1);
                msg.handled = true;
            } else if (msg.type == message_type::wheel_forward) {
                sb->set_value(sb->value() - 1);
                msg.handled = true;
            }
        }
    }
    Control::handle_message(msg);
}

void Accordion::dispose()
{
    scrollbar_.reset();
    content_.reset();
    pages_.clear();
    Control::dispose();
}

void Accordion::paint(Graphics& g, int x, int y)
{
    Control::paint(g, x, y);
}

void Accordion::set_size(Vec2<int> size)
{
    Control::set_size(size);
    update_layout();
}

void Accordion::draw(Graphics& g)
{
    draw_rect_ = {position_.x, position_.y, position_.x + size_.x, position_.y + size_.y};
    style_->draw(g, position_, {position_.x + size_.x, position_.y + size_.y}, 1.0f);
    Control::draw(g);
}

} // namespace orvix
