#pragma once

#include "orvix_gui/Control.h"

namespace orvix {

// Integer value between a minimum and a maximum, shown as a track with arrow buttons and a draggable fader.
class VerticalScrollBar : public Control {
public:
    VerticalScrollBar(IGui* gui, int x, int y, int w, int h, const std::wstring& text,
                      std::shared_ptr<Control> parent = {});
    ~VerticalScrollBar() override;

    void handle_message(Message& msg) override;
    void draw(Graphics& g) override;

    int32_t value() const { return value_; }
    int32_t minimum() const { return minimum_; }
    int32_t maximum() const { return maximum_; }
    // Raises on_value_changed whenever v differs from the value, even when clamping keeps the value.
    void set_value(int32_t v);
    void set_maximum(int32_t m);
    // Value under the gui's current pointer; screen is this bar's screen_position.
    int32_t value_at_pointer(Vec2<int> screen) const;
    void set_part_states(int32_t part, const std::string& all, const std::string& one);

    std::string up_state() const { return up_state_; }
    std::string down_state() const { return down_state_; }
    std::string fader_state() const { return fader_state_; }

    // Chevrons of nine 1 x 3 strokes in the current colour; the apex column is px.
    static void draw_up_chevron(Graphics& g, int px, int py);
    static void draw_down_chevron(Graphics& g, int px, int py);

    EventList<event_args> on_value_changed;

private:
    std::shared_ptr<Style> fader_style_;
    std::shared_ptr<Style> button_style_;
    std::shared_ptr<Style> arrow_style_;
    int32_t minimum_ = 0;
    int32_t maximum_ = 10;
    int32_t value_ = 5;
    int32_t arrow_size_ = 18;
    int32_t fader_length_ = 30;
    bool arrow_pressed_ = false;
    bool fader_dragging_ = false;
    std::string up_state_ = "active";
    std::string down_state_ = "active";
    std::string fader_state_ = "active";
};

} // namespace orvix
