/*
 * Holds a list of pages, the panel they sit in and the scroll bar beside it. The panel and the bar
 * are made when first asked for, so their getters can create controls.
 */
#pragma once

#include "orvix_gui/AccordionPage.h"
#include "orvix_gui/Panel.h"
#include "orvix_gui/VerticalScrollBar.h"

#include <vector>

namespace orvix {

// Collapsible pages stacked top to bottom in a scrollable area (steps of 24 pixels per scroll-bar unit).
class Accordion : public Control {
public:
    Accordion(IGui* gui, int x, int y, int w, int h, const std::wstring& text, std::shared_ptr<Control> parent = {});
    ~Accordion() override;

    void handle_message(Message& msg) override;
    void dispose() override;
    void paint(Graphics& g, int x, int y) override;
    void set_size(Vec2<int> size) override;
    void draw(Graphics& g) override;

    std::shared_ptr<AccordionPage> add_page(const std::wstring& text, int32_t header_height, bool show_button);
    void clear();
    void remove_page(const std::wstring& name);
    // Returns a copy of the list, so a caller can loop over it while pages are added or removed.
    std::vector<std::shared_ptr<AccordionPage>> pages() const { return pages_; }
    std::shared_ptr<Panel> content();
    std::shared_ptr<VerticalScrollBar> scrollbar();
    // When false, a click on a page's label closes the other pages; clicks on the header or arrow
    // ignore this setting.
    bool multi_expand() const { return multi_expand_; }
    void update_layout();

    static constexpr int scroll_step = 24;

private:
    std::vector<std::shared_ptr<AccordionPage>> pages_;
    std::shared_ptr<VerticalScrollBar> scrollbar_;
    std::shared_ptr<Panel> content_;
    bool multi_expand_ = false;
};

} // namespace orvix
