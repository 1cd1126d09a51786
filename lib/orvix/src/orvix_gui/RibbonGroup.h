#pragma once

#include "orvix_gui/Toolbar.h"

namespace orvix {

// A tool bar that, after placing its items, lines up all groups of its parent ribbon tab.
class RibbonGroup : public Toolbar {
public:
    RibbonGroup(IGui* gui, int x, int y, int w, int h, std::shared_ptr<Control> parent = {});
    ~RibbonGroup() override;

    void update_layout() override;
};

} // namespace orvix
