#pragma once

#include "orvix_gui/Control.h"

namespace orvix {

// Push button (optionally a toggle) whose look follows its state "active", "hover" or "down".
class Button : public Control {
public:
    Button(IGui* gui, int x, int y, int w, int h, const std::wstring& text, std::shared_ptr<Control> parent = {});
    ~Button() override;

    void handle_message(Message& msg) override;
    void set_size(Vec2<int> size) override;
    void draw(Graphics& g) override;

    std::string state() const { return state_; }
    std::shared_ptr<Image> icon() const { return icon_; }
    void set_icon(std::shared_ptr<Image> icon) { icon_ = std::move(icon); }
    void set_toggle(bool toggle) { toggle_ = toggle; }
    bool toggle() const { return toggle_; }
    bool checked() const { return checked_; }
    void set_show_text(bool show) { show_text_ = show; }
    bool show_text() const { return show_text_; }
    // A component of 0 or less means no limit.
    void set_max_size(int w, int h);
    Vec2<int> max_size() const { return max_size_; }

    EventList<event_args> on_pressed;

protected:
    // The state style the button is drawn with ("down" while checked).
    std::shared_ptr<Style> state_style() const;

    std::shared_ptr<Image> icon_;
    std::string state_ = "active";
    bool toggle_ = false;
    bool checked_ = false;
    bool show_text_ = true;
    bool enter_down_ = false;
    Vec2<int> max_size_{-1, -1};
};

} // namespace orvix
