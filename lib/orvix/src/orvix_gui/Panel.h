#pragma once

#include "orvix_gui/Control.h"

namespace orvix {

// Plain container: draws its style box behind its children.
class Panel : public Control {
public:
    Panel(IGui* gui, int x, int y, int w, int h, const std::wstring& text, std::shared_ptr<Control> parent = {});
    ~Panel() override;

    void draw(Graphics& g) override;
};

} // namespace orvix
