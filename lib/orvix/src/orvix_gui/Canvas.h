#pragma once

#include "orvix_gui/Control.h"

#include <functional>

namespace orvix {

// A control drawn by its owner's callback, with colour, alpha and blend mode reset before each call.
class Canvas : public Control {
public:
    Canvas(IGui* gui, int x, int y, int w, int h, const std::wstring& text, std::shared_ptr<Control> parent = {});
    ~Canvas() override;

    void handle_message(Message& msg) override;
    void draw(Graphics& g) override;

    std::function<void(Graphics*)> on_draw;
};

} // namespace orvix
