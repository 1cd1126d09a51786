/*
 * Sizes a tool button from its caption, measured in the "toolButton" style's font or else the
 * GUI's default font.
 */
#include "orvix_gui/ToolButton.h"

namespace orvix {

int ToolButton::width_for(IGui* gui, const std::wstring& text)
{
    if (!gui)
        return 32;
    auto style = gui->get_style("toolButton");
    ImageFont* font = style->font ? style->font : gui->default_font();
    Graphics* g = gui->graphics();
    // Without a font or a graphics object the text counts as 0 wide, so the result is 32.
    int w = font && g ? static_cast<int>(font->measure(g->driver(), text).x) : 0;
    return w + 32;
}

ToolButton::ToolButton(IGui* gui, const std::wstring& text) : Button(gui, 0, 0, 72, 90, text)
{
    if (gui)
        style_ = gui->get_style("toolButton");
    Button::set_size({width_for(gui, text), height});
    set_text_alignment(0);
    layout();
}

ToolButton::~ToolButton() = default;

} // namespace orvix
