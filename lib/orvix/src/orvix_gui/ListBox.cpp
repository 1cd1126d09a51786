/*
 * Shows a scrolling column of equally high rows and tracks which one is selected and which is
 * hovered. The scroll bar's value is the index of the first row shown, and drawing and hit testing
 * both start from it, so they must agree on row height and offset. Changes to the list or the size
 * readjust the bar, whose maximum is the number of rows that do not fit. The bar exists only
 * between initialize_component() and dispose(), so code that uses it tests for null.
 */
#include "orvix_gui/ListBox.h"

#include <algorithm>
#include <atomic>

namespace orvix {

namespace {
std::atomic<int> listbox_counter{0};
}

ListBox::ListBox(IGui* gui, int x, int y, int w, int h, std::shared_ptr<Control> parent)
    : Control(gui, x, y, w, h, L"", std::move(parent))
{
    name_ = L"ListBox" + std::to_wstring(listbox_counter++);
    if (gui) {
        style_ = gui->get_style("listBox");
        item_style_ = gui->get_style("listItem");
    } else {
        // Without a GUI a default style stands in, so that the state lookups below have an object
        // to work on.
        item_style_ = std::make_shared<Style>();
    }
    selected_style_ = item_style_->get_state("selected");
    hover_style_ = item_style_->get_state("hover");
    normal_style_ = item_style_->get_state("active");
    // Without a font or graphics line_size_ stays zero and the row height comes from the padding
    // and insets alone.
    ImageFont* font = font_of(*item_style_);
    Graphics* g = gui ? gui->graphics() : nullptr;
    if (font && g)
        line_size_ = font->measure(g->driver(), L"WjqI");
    Insets in = item_style_->insets();
    set_item_height(static_cast<int>(line_size_.y + 3.0f) + in.y2 - in.y1);
    set_autosize(false);
    layout();
}

ListBox::~ListBox() = default;

void ListBox::initialize_component()
{
    scrollbar_ = create_control<VerticalScrollBar>(gui_, 0, 0, 20, 50, std::wstring(), self());
    scrollbar_->set_visible(false);
    scrollbar_->set_size({20, client_rect_.y2 - client_rect_.y1});
    scrollbar_->set_position(client_rect_.x2 - client_rect_.x1 - 20, 0);
    scrollbar_->set_value(0);
    // Decides whether the bar, hidden until now, is needed for the rows already in the list.
    update_scroll_bar();
}

void ListBox::dispose()
{
    // Released before the base class cleans up; from here on the list behaves as if it had no bar.
    scrollbar_.reset();
    Control::dispose();
}

void ListBox::add_item(const std::wstring& text)
{
    add_item(Item{text, nullptr});
}

void ListBox::add_item(const Item& item)
{
    items_.push_back(item);
    update_scroll_bar();
    if (gui_)
        gui_->request_redraw(Message());
}

// An index outside the list is ignored and causes no redraw.
void ListBox::remove_at(int32_t i)
{
    if (i < 0 || i >= count())
        return;
    items_.erase(items_.begin() + i);
    update_scroll_bar();
    if (gui_)
        gui_->request_redraw(Message());
}

void ListBox::clear()
{
    items_.clear();
    if (gui_)
        gui_->request_redraw(Message());
}

// With duplicates the lowest index wins; -1 means no row has exactly this text.
int32_t ListBox::index_of(const std::wstring& text) const
{
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i].text_ == text)
            return static_cast<int32_t>(i);
    return -1;
}

void ListBox::set_selected_index(int32_t i)
{
    if (i == selected_)
        return;
    // Clamps to the rows there are: with five rows 9 becomes 4 and -3 becomes 0, so a selection
    // cannot be cleared this way. An empty list gives 0, which selected_text() answers with an
    // empty string.
    selected_ = std::max(std::min(i, count() - 1), 0);
    raise_event(on_selection_changed, std::shared_ptr<IControl>(self()), empty_event_args());
}

std::wstring ListBox::selected_text() const
{
    if (selected_ >= 0 && selected_ < count())
        return items_[static_cast<size_t>(selected_)].text_;
    return {};
}

void ListBox::set_size(Vec2<int> size)
{
    // The base class goes first because the bar is placed from client_rect_; a client width of 200
    // and a bar of 20 put it at x = 180.
    Control::set_size(size);
    if (scrollbar_) {
        scrollbar_->set_size({20, client_rect_.y2 - client_rect_.y1});
        scrollbar_->set_position(client_rect_.x2 - client_rect_.x1 - scrollbar_->size().x, 0);
    }
}

void ListBox::update_scroll_bar()
{
    if (!scrollbar_)
        return;
    const int n = count();
    const int H = client_rect_.y2 - client_rect_.y1;
    if (item_height_ * n < H) {
        scrollbar_->set_visible(false);
        scrollbar_->set_maximum(0);
    } else {
        // The maximum is the highest useful first row. With rows of 20 in a height of 100, eight
        // rows give 8 - 5 = 3, so the last page shows rows 3 to 7. Exactly five rows give 0 and
        // the bar stays hidden.
        scrollbar_->set_maximum(std::max(n - H / item_height_, 0));
        scrollbar_->set_visible(scrollbar_->maximum() > 0);
    }
    if (autosize_)
        Control::set_size({size_.x, size_.y + 3});
}

void ListBox::scroll_near_end()
{
    if (scrollbar_ && scrollbar_->maximum() > 0)
        scrollbar_->set_value(scrollbar_->maximum() - 1);
    if (gui_)
        gui_->request_redraw(Message());
}

int32_t ListBox::first_visible() const
{
    return scrollbar_ && scrollbar_->is_visible() ? scrollbar_->value() : 0;
}

// With rows of 20 and first row 3, a pointer 45 pixels below the top hits 3 + 2 = row 5. Points
// above the list count as its top edge, points below the last row give the last row, and an empty
// list gives 0, so callers cannot take the result as proof that a row exists.
int32_t ListBox::row_at(int mouse_y) const
{
    Vec2<int> s = screen_position();
    int row = first_visible() + std::max(mouse_y - s.y, 0) / item_height_;
    return std::max(std::min(row, count() - 1), 0);
}

void ListBox::draw(Graphics& g)
{
    const int x = position_.x, y = position_.y, w = size_.x, h = size_.y;
    g.setAlpha(1.0f);
    draw_rect_ = {x, y, x + w, y + h};
    style_->draw(g, {x, y}, {x + w, y + h}, 1.0f);

    Rect saved = g.clipBounds();
    // setClip() takes a width and height while Rect holds two corners, hence the differences when
    // the saved clip is put back at the end. Without that step, whatever is drawn next would be
    // cut to this list.
    g.setClip(static_cast<int>(x + g.transform.tx + 1.0f), static_cast<int>(y + g.transform.ty + 1.0f), w - 2, h - 3);

    const bool sb_visible = scrollbar_ && scrollbar_->is_visible();
    const int first = sb_visible ? scrollbar_->value() : 0;
    // One pixel more than the bar, so that rows end just short of it.
    const int sbw = sb_visible ? scrollbar_->size().x + 1 : 0;
    const Rect& cr = client_rect_;
    const int top = y + cr.y1, left = x + cr.x1, right = x + cr.x2 - sbw, H = cr.y2 - cr.y1;
    const Insets in = item_style_->insets();
    for (size_t i = 0; i < items_.size(); ++i) {
        const int row = static_cast<int>(i) - first;
        const int row_top = top + item_height_ * row;
        const int row_bottom = top + item_height_ * (row + 1);
        // Rows wholly outside the view are skipped; one that only touches its edge is still drawn
        // and left to the clip.
        if (row_bottom < top || row_top > top + H)
            continue;
        const Item& item = items_[i];
        float tx = static_cast<float>(left);
        if (item.image_)
            tx += static_cast<float>(item.image_->size().x + 8);
        float ty = row_top + ((item_height_ - in.y2) * 0.5f - line_size_.y * 0.5f - 1.0f);
        // Selection wins over hover when both fall on the same row.
        const Style& s = static_cast<int>(i) == selected_ ? *selected_style_
                         : static_cast<int>(i) == hover_  ? *hover_style_
                                                          : *normal_style_;
        s.draw(g, {left, row_top}, {right, row_bottom}, 1.0f);
        if (ImageFont* font = font_of(s)) {
            g.setColor(s.textcolor);
            g.setFont(font);
            g.drawText(item.text_, tx, ty);
        }
        if (item.image_) {
            // Back to white, or the text colour set above would still be in force for the image.
            g.setColorRGB(255, 255, 255);
            float iy = (row_bottom - row_top) * 0.5f + row_top - item.image_->size().y * 0.5f;
            g.drawImage(item.image_.get(), left + 4.0f, iy);
        }
    }
    g.setClip(saved.x1, saved.y1, saved.x2 - saved.x1, saved.y2 - saved.y1);
}

void ListBox::handle_message(Message& msg)
{
    if (is_target(msg)) {
        switch (msg.type) {
        case message_type::key_hit:
            // With nothing selected yet (-1), both Up and Down end on row 0 through the clamp in
            // set_selected_index().
            if (msg.key == KEY_UP)
                set_selected_index(selected_ - 1);
            else if (msg.key == KEY_DOWN)
                set_selected_index(selected_ + 1);
            break;
        case message_type::mouse_leave:
            hover_ = -1;
            break;
        case message_type::mouse_down:
            // 0 means pressed, so only the left button selects. A click on the row already
            // selected raises no event.
            if (msg.mouse.left == 0) {
                int row = row_at(msg.mouse.y);
                if (row != selected_) {
                    selected_ = row;
                    raise_event(on_selection_changed, std::shared_ptr<IControl>(self()), empty_event_args());
                }
            }
            break;
        case message_type::mouse_move:
            hover_ = row_at(msg.mouse.y);
            break;
        case message_type::wheel_forward:
            if (scrollbar_)
                scrollbar_->set_value(scrollbar_->value() - 1);
            // Marked as handled even when there is no bar to move.
            msg.handled = true;
            break;
        case message_type::wheel_back:
            if (scrollbar_)
                scrollbar_->set_value(scrollbar_->value() + 1);
            msg.handled = true;
            break;
        default:
            break;
        }
    }
    Control::handle_message(msg);
}

} // namespace orvix
