#pragma once

#include "orvix_gui/Button.h"
#include "orvix_gui/Combobox.h"
#include "orvix_gui/ToolItem.h"

namespace orvix {

// A caption (and optional icon) button of a tool bar, 128 pixels high and as wide as its text plus 32.
class ToolButton : public ToolItem, public Button {
public:
    ToolButton(IGui* gui, const std::wstring& text);
    ~ToolButton() override;
};

// A tool button that opens a drop-down list.
class ToolButtonList : public ToolItem, public Combobox {
public:
    ToolButtonList(IGui* gui, const std::wstring& text);
    ~ToolButtonList() override;

    std::wstring text() const override { return title_; }
    void set_size(Vec2<int> size) override;
    void draw(Graphics& g) override;

private:
    std::wstring title_;
};

// A one-pixel vertical separator line (the class name is spelled so).
class ToolSeperator : public ToolItem, public Button {
public:
    explicit ToolSeperator(IGui* gui);
    ~ToolSeperator() override;

    void draw(Graphics& g) override;
};

} // namespace orvix
