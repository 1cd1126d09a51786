/*
 * Switches between pages by hiding the selected one and showing the next. Pages are held weakly,
 * so a destroyed page leaves an empty entry and the indices of the others stay put.
 */
#include "orvix_gui/TabControl.h"

namespace orvix {

std::shared_ptr<TabPage> TabControl::add_page(const std::wstring& text)
{
    const Rect& r = client_rect_;
    auto page = create_control<TabPage>(gui_, 0, 0, r.x2 - r.x1, r.y2 - r.y1, text, self());
    page->set_anchor(15);
    page->set_visible(false);
    pages_.push_back(page);
    if (pages_.size() == 1)
        set_selected_index(0);
    return page;
}

void TabControl::set_selected_index(int32_t i)
{
    const int32_t n = static_cast<int32_t>(pages_.size());
    // A negative i passes this check: the current page is hidden and none is shown.
    if (i >= n)
        return;
    // Hiding comes before showing, so selecting the current page again leaves it visible.
    const int32_t c = selected_index_;
    if (c >= 0 && c < n)
        if (auto current = pages_[static_cast<size_t>(c)].lock())
            current->set_visible(false);
    selected_index_ = i;
    if (i >= 0)
        if (auto page = pages_[static_cast<size_t>(i)].lock())
            page->set_visible(true);
}

void TabControl::set_selected_page(const std::shared_ptr<TabPage>& page)
{
    if (!page)
        return;
    const std::wstring wanted = page->name();
    for (size_t i = 0; i < pages_.size(); ++i) {
        auto p = pages_[i].lock();
        if (p && p->name() == wanted) {
            set_selected_index(static_cast<int32_t>(i));
            return;
        }
    }
}

std::vector<std::shared_ptr<TabPage>> TabControl::pages() const
{
    std::vector<std::shared_ptr<TabPage>> result;
    // A destroyed page yields a null entry, which keeps positions equal to tab indices.
    for (const auto& p : pages_)
        result.push_back(p.lock());
    return result;
}

} // namespace orvix
