#pragma once

#include "orvix_gui/Control.h"
#include "orvix_gui/VerticalScrollBar.h"

#include <vector>

namespace orvix {

// Vertical list of text rows (each optionally with an image), selected by click or Up/Down, scrolled by a
// vertical scroll bar and the wheel.
class ListBox : public Control {
public:
    struct Item {
        std::wstring text_;
        std::shared_ptr<Image> image_;
        std::wstring text() const { return text_; }
        std::shared_ptr<Image> image() const { return image_; }
    };

    ListBox(IGui* gui, int x, int y, int w, int h, std::shared_ptr<Control> parent = {});
    ~ListBox() override;

    void handle_message(Message& msg) override;
    void dispose() override;
    void set_size(Vec2<int> size) override;
    void draw(Graphics& g) override;
    void initialize_component() override;

    void add_item(const std::wstring& text);
    void add_item(const Item& item);
    void remove_at(int32_t i);
    void clear();
    int32_t count() const { return static_cast<int32_t>(items_.size()); }
    std::wstring item_text(int32_t i) const { return items_.at(static_cast<size_t>(i)).text_; }
    int32_t index_of(const std::wstring& text) const;
    int32_t selected_index() const { return selected_; }
    void set_selected_index(int32_t i);
    std::wstring selected_text() const;
    int32_t hover_index() const { return hover_; }
    int32_t item_height() const { return item_height_; }
    // Rows are at least one pixel high: hit testing and the scroll range divide by the row height.
    void set_item_height(int32_t height) { item_height_ = std::max(height, 1); }
    std::shared_ptr<VerticalScrollBar> scrollbar() const { return scrollbar_; }
    void update_scroll_bar();
    void scroll_near_end();

    EventList<event_args> on_selection_changed;

private:
    int32_t first_visible() const;
    int32_t row_at(int mouse_y) const;

    std::vector<Item> items_;
    std::shared_ptr<VerticalScrollBar> scrollbar_;
    std::shared_ptr<Style> item_style_;
    std::shared_ptr<Style> selected_style_;
    std::shared_ptr<Style> hover_style_;
    std::shared_ptr<Style> normal_style_;
    Vec2<float> line_size_{0.0f, 0.0f};
    int32_t item_height_ = 1;
    int32_t selected_ = -1;
    int32_t hover_ = -1;
};

} // namespace orvix
