#pragma once

#include "orvix_gui/Button.h"

namespace orvix {

// The draggable bar between the two panels of a split container.
class Splitter : public Button {
public:
    Splitter(IGui* gui, int x, int y, int w, int h, std::shared_ptr<Control> parent = {});
    ~Splitter() override;

    void handle_message(Message& msg) override;

    bool dragging = false;
    Vec2<int> grab_offset{0, 0};
};

} // namespace orvix
