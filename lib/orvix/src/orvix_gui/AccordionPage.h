/*
 * Holds the controls that make up one page in shared pointers, which stay null until assigned,
 * next to a flag for the open state. The accessors return copies of the pointers, so a caller that
 * keeps one also keeps that control alive.
 */
#pragma once

#include "orvix_gui/Label.h"
#include "orvix_gui/Panel.h"

namespace orvix {

// One collapsible page of an accordion: a header strip (optional arrow button and a label) over a content
// panel that callers fill.
class AccordionPage : public Panel {
public:
    AccordionPage(IGui* gui, int x, int y, int w, int h, int32_t header_height, bool show_button,
                  const std::wstring& text, std::shared_ptr<Control> parent = {});
    ~AccordionPage() override;

    void dispose() override;
    void draw(Graphics& g) override;
    // Called by create_control once self() works, which it does not yet do inside the constructor.
    void initialize_component() override;

    std::shared_ptr<Panel> content() const { return content_; }
    std::shared_ptr<Panel> header() const { return header_; }
    std::shared_ptr<Label> label() const { return label_; }
    // Null as long as no button is assigned, so test it before use.
    std::shared_ptr<Control> button() const { return button_; }
    int32_t header_height() const { return header_height_; }
    void expand();
    void collapse();
    void toggle();
    bool is_expanded() const { return expanded_; }
    void update_layout();

private:
    void on_label_click();
    void draw_arrow(Graphics& g) const;

    bool show_button_;
    int32_t header_height_;
    bool expanded_ = false;
    std::shared_ptr<Panel> content_;
    std::shared_ptr<Panel> header_;
    std::shared_ptr<Label> label_;
    std::shared_ptr<Control> button_;
};

} // namespace orvix
