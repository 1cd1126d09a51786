/*
 * Forwards a page's wish to be shown to its parent TabControl, and does nothing without one.
 */
#include "orvix_gui/TabPage.h"

#include "orvix_gui/TabControl.h"

namespace orvix {

void TabPage::select()
{
    auto tab = std::dynamic_pointer_cast<TabControl>(parent());
    auto me = std::dynamic_pointer_cast<TabPage>(self());
    if (tab && me)
        tab->set_selected_page(me);
}

} // namespace orvix
