#pragma once

#include "orvix_gui/Control.h"
#include "orvix_gui/TabPage.h"

#include <vector>

namespace orvix {

// Shows one of its pages at a time. Pages are children made with add_page and kept in tab order.
class TabControl : public Control {
public:
    using Control::Control;

    // Makes a page filling the client area; the first page becomes the selected one.
    std::shared_ptr<TabPage> add_page(const std::wstring& text);
    void set_selected_index(int32_t i);
    // Matches by control name, so of two pages with one name the first is selected.
    void set_selected_page(const std::shared_ptr<TabPage>& page);
    int32_t selected_index() const { return selected_index_; }
    std::vector<std::shared_ptr<TabPage>> pages() const;

private:
    int32_t selected_index_ = -1;
    std::vector<std::weak_ptr<TabPage>> pages_;
};

} // namespace orvix
