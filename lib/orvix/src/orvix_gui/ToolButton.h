#pragma once

#include "orvix_gui/Button.h"
#include "orvix_gui/ToolItem.h"

namespace orvix {

// A caption (and optional icon) button of a tool bar, 128 pixels high and as wide as its text plus 32.
class ToolButton : public ToolItem, public Button {
public:
    ToolButton(IGui* gui, const std::wstring& text);
    ~ToolButton() override;

    static constexpr int height = 128;
    // The width a tool button (or tool button list) gets for its text in the "toolButton" style's font.
    static int width_for(IGui* gui, const std::wstring& text);
};

} // namespace orvix
