#pragma once

#include "orvix_gui/Control.h"
#include "orvix_gui/ToolItem.h"

namespace orvix {

// Horizontal strip placing its children side by side and growing to fit them.
class Toolbar : public Control {
public:
    Toolbar(IGui* gui, int x, int y, int w, int h, std::shared_ptr<Control> parent = {});
    ~Toolbar() override;

    void draw(Graphics& g) override;
    virtual void update_layout();

    // The item must also be a Control; it may come from create_control or from make_shared.
    void add_item(const std::shared_ptr<ToolItem>& item);

private:
    int32_t item_counter_ = 0;
};

} // namespace orvix
