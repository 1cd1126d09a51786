#pragma once

#include "orvix_gui/Combobox.h"
#include "orvix_gui/ToolItem.h"

namespace orvix {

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

} // namespace orvix
