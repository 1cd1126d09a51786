#pragma once

#include "orvix_gui/Control.h"

namespace orvix {

// Text in a styled box: one line (cut to the width or sizing the control), several lines (split at newlines
// or word-wrapped), optionally dragged with the left mouse button.
class Label : public Control {
public:
    Label(IGui* gui, int x, int y, int w, int h, const std::wstring& text, std::shared_ptr<Control> parent = {});
    ~Label() override;

    void handle_message(Message& msg) override;
    void draw(Graphics& g) override;

    bool multiline = false;
    bool split_lines = false;
    bool draggable = false;
    bool dragging = false;
    Vec2<int> drag_position{0, 0};
    EventList<event_args> on_drag;
    EventList<event_args> on_drag_start;
    EventList<event_args> on_drag_end;

private:
    Rect content_rect() const;
};

} // namespace orvix
