/*
 * Packs groups edge to edge in list order: widths 80 and 120 start at 0 and 80.
 */
#include "orvix_gui/RibbonTab.h"

namespace orvix {

void RibbonTab::update_layout()
{
    int x = 0;
    for (auto& group : groups) {
        group->set_position(x, 0);
        x += group->size().x;
    }
}

} // namespace orvix
