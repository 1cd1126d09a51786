#include "orvix_gui/RibbonGroup.h"

#include "orvix_gui/RibbonTab.h"

namespace orvix {

RibbonGroup::RibbonGroup(IGui* gui, int x, int y, int w, int h, std::shared_ptr<Control> parent)
    : Toolbar(gui, x, y, w, h, std::move(parent))
{
    // Replaced without a new layout: the client area keeps the tool bar's insets until the next layout.
    if (gui)
        style_ = gui->get_style("ribbonGroup");
}

RibbonGroup::~RibbonGroup() = default;

void RibbonGroup::update_layout()
{
    Toolbar::update_layout();
    if (auto tab = std::dynamic_pointer_cast<RibbonTab>(parent()))
        tab->update_layout();
}

} // namespace orvix
