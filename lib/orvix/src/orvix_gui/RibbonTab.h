#pragma once

#include "orvix_gui/Control.h"

#include <vector>

namespace orvix {

// Container of ribbon groups; only its left-to-right group list is used here.
class RibbonTab : public Control {
public:
    using Control::Control;
    std::vector<std::shared_ptr<Control>> groups;
    void update_layout();
};

} // namespace orvix
