/*
 * Fills the separator's whole box with one fixed dark grey instead of using a style or the
 * button's drawing.
 */
#include "orvix_gui/ToolSeperator.h"

namespace orvix {

ToolSeperator::ToolSeperator(IGui* gui) : Button(gui, 0, 0, 1, 64, L"")
{
    layout();
}

ToolSeperator::~ToolSeperator() = default;

void ToolSeperator::draw(Graphics& g)
{
    g.setColorRGB(63, 63, 70);
    g.fillRect(position_.x, position_.y, size_.x, size_.y);
}

} // namespace orvix
