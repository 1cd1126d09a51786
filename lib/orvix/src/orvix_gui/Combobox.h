#pragma once

#include "orvix_gui/Button.h"
#include "orvix_gui/ListBox.h"

namespace orvix {

// A button showing the chosen entry; a click opens a drop-down list lifted onto the root control.
class Combobox : public Button {
public:
    Combobox(IGui* gui, int x, int y, int w, int h, std::shared_ptr<Control> parent = {});
    ~Combobox() override;

    void handle_message(Message& msg) override;
    void dispose() override;
    void draw(Graphics& g) override;
    void initialize_component() override;

    void add_item(const std::wstring& text);
    void clear();
    std::vector<std::wstring> items() const;
    std::shared_ptr<ListBox> listbox() const { return listbox_.lock(); }
    int32_t selected_index() const;
    std::wstring selected_text() const;
    void set_selected_index(int32_t i);
    int32_t drop_width() const { return drop_width_; }

    EventList<event_args> on_selection_changed;
    // Sender is the list box.
    EventList<event_args> on_drop_down;

protected:
    std::weak_ptr<ListBox> listbox_;
    std::shared_ptr<Style> knob_style_;
    bool suppress_toggle_ = false;
    int32_t drop_width_ = 0;
};

} // namespace orvix
