#pragma once

#include "orvix_gui/Button.h"
#include "orvix_gui/ToolItem.h"

namespace orvix {

// A one-pixel vertical separator line (the class name is spelled so).
class ToolSeperator : public ToolItem, public Button {
public:
    explicit ToolSeperator(IGui* gui);
    ~ToolSeperator() override;

    void draw(Graphics& g) override;
};

} // namespace orvix
