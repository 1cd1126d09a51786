/*
 * Builds one collapsible page: a header strip with a label and an optional arrow, above a content
 * panel that is shown or hidden. Clicks on the header or arrow toggle this page alone, while a
 * click on the label follows the Accordion's multi_expand setting. Both then have the Accordion,
 * found through the parent chain, place its pages again. The page's own size keeps the open height
 * while it is closed, and expand relies on that.
 */
#include "orvix_gui/AccordionPage.h"

#include "orvix_gui/Accordion.h"

#include <algorithm>
#include <atomic>

namespace orvix {

namespace {
std::atomic<int> page_counter{0};
constexpr uint32_t anchor_top_left_right = 13;
} // namespace

AccordionPage::AccordionPage(IGui* gui, int x, int y, int w, int h, int32_t header_height, bool show_button,
                             const std::wstring& text, std::shared_ptr<Control> parent)
    : Panel(gui, x, y, w, h, text, std::move(parent)), show_button_(show_button), header_height_(header_height)
{
    set_style("accordionPage");
    name_ = L"AccordionPage" + std::to_wstring(page_counter++);
    layout();
}

AccordionPage::~AccordionPage() = default;

void AccordionPage::initialize_component()
{
    const int cw = client_rect_.x2 - client_rect_.x1;
    const int ch = client_rect_.y2 - client_rect_.y1;
    const int hh = header_height_;
    // The handlers below hold a raw pointer; a shared_ptr would form a cycle, since the page owns
    // the controls that store them.
    AccordionPage* me = this;

    header_ = create_control<Panel>(gui_, 0, 0, cw, hh, std::wstring(), self());
    header_->set_anchor(anchor_top_left_right);
    header_->set_style("accordionHeader");
    header_->on_click.push_back([me](std::shared_ptr<IControl>, const mouse_event_args&) { me->toggle(); });

    content_ = create_control<Panel>(gui_, 0, hh, cw, ch - hh, std::wstring(), self());
    content_->set_anchor(anchor_top_left_right);
    content_->set_style("accordionContent");
    content_->layout();
    content_->set_visible(false);

    // The label starts one header height in, which leaves a square for the arrow whether or not
    // there is one. With cw = 300 and hh = 30 it spans x = 30 to 298.
    label_ = create_control<Label>(gui_, hh, 0, cw - hh - 2, hh - 2, std::wstring(), header_);
    label_->set_anchor(anchor_top_left_right);
    label_->set_text(text_);
    label_->set_autosize(false);
    label_->set_text_alignment(4);
    auto label_style = label_->style()->clone();
    // Read after the header got its style above, so that the label takes the colour of that style.
    label_style->skinColor = header_->style()->skinColor;
    label_->set_style(label_style);
    label_->on_click.push_back([me](std::shared_ptr<IControl>, const mouse_event_args&) { me->on_label_click(); });

    if (show_button_) {
        button_ = create_control<Control>(gui_, 0, 0, hh, hh, std::wstring(), header_);
        auto button_style = label_->style()->clone();
        button_style->skinColor = header_->style()->skinColor;
        button_->set_style(button_style);
        button_->on_click.push_back([me](std::shared_ptr<IControl>, const mouse_event_args&) { me->toggle(); });
        button_->on_paint.push_back([me](std::shared_ptr<IControl>, const paint_event_args& args) {
            if (args.graphics)
                me->draw_arrow(*args.graphics);
        });
    }
}

void AccordionPage::dispose()
{
    content_.reset();
    header_.reset();
    label_.reset();
    button_.reset();
    Panel::dispose();
}

void AccordionPage::draw(Graphics& g)
{
    Panel::draw(g);
}

void AccordionPage::update_layout()
{
    if (!content_ || !header_)
        return;
    const Style& cs = *content_->style();
    const int extent = (cs.padding.y2 - cs.padding.y1) + (cs.border.y2 - cs.border.y1) + (cs.margin.y2 - cs.margin.y1);
    int bottom = 0;
    // Takes the lowest edge, not a sum of heights: children at y = 10 and 40 with heights 20 and
    // 30 give 70. Without children it stays 0.
    for (const auto& child : content_->children())
        bottom = std::max(bottom, child->position().y + child->size().y);
    content_->set_size({content_->size().x, extent + bottom});
    // Done for closed pages as well. A header of 30 over content of 170 makes 200, from which
    // expand later gets 200 - 30 = 170 back.
    Control::set_size({size_.x, header_->size().y + content_->size().y});
}

void AccordionPage::expand()
{
    if (!content_)
        return;
    content_->set_size({client_rect_.x2 - client_rect_.x1, size_.y - header_height_});
    content_->set_visible(true);
    expanded_ = true;
}

void AccordionPage::collapse()
{
    if (!content_)
        return;
    // The height of 0 lasts until the next update_layout, which measures the children again; being
    // invisible is what keeps the content closed. size_ is not touched.
    content_->set_size({client_rect_.x2 - client_rect_.x1, 0});
    content_->set_visible(false);
    expanded_ = false;
}

namespace {
Accordion* accordion_of(const Control& page)
{
    // A page's parent is the Accordion's content panel, so the Accordion is two levels up. Gives
    // null when the chain is shorter or ends in another type.
    auto panel = page.parent();
    auto owner = panel ? panel->parent() : nullptr;
    return dynamic_cast<Accordion*>(owner.get());
}
} // namespace

void AccordionPage::toggle()
{
    if (expanded_)
        collapse();
    else
        expand();
    if (Accordion* acc = accordion_of(*this))
        acc->update_layout();
}

void AccordionPage::on_label_click()
{
    Accordion* acc = accordion_of(*this);
    if (!acc)
        return;
    if (acc->multi_expand()) {
        toggle();
        return;
    }
    // This page is closed along with the rest and opened again below, so a click on the label of
    // an open page leaves it open.
    for (auto& page : acc->pages())
        page->collapse();
    expand();
    acc->update_layout();
}

void AccordionPage::draw_arrow(Graphics& g) const
{
    if (!button_)
        return;
    g.setColorRGB(128, 128, 128);
    const int cx = button_->size().x / 2;
    const int cy = button_->size().y / 2;
    // Bars of 9, 7, 5, 3 and 1 pixels form a triangle, pointing down when open and right when
    // closed. In a 30 pixel button the open one starts at x = 9, y = 13 and has its tip at (13,
    // 17).
    if (expanded_) {
        g.fillRect(cx - 6, cy - 2, 9, 1);
        g.fillRect(cx - 5, cy - 1, 7, 1);
        g.fillRect(cx - 4, cy, 5, 1);
        g.fillRect(cx - 3, cy + 1, 3, 1);
        g.fillRect(cx - 2, cy + 2, 1, 1);
    } else {
        g.fillRect(cx - 3, cy - 5, 1, 9);
        g.fillRect(cx - 2, cy - 4, 1, 7);
        g.fillRect(cx - 1, cy - 3, 1, 5);
        g.fillRect(cx, cy - 2, 1, 3);
        g.fillRect(cx + 1, cy - 1, 1, 1);
    }
}

} // namespace orvix
