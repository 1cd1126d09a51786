/*
 * Draws a tool button that belongs to a drop-down list: the style's box, an optional icon, the
 * title and a small arrow at the bottom. The title is kept in a field of its own, and text()
 * returns that field.
 */
#include "orvix_gui/ToolButtonList.h"

#include "orvix_gui/ToolButton.h"

namespace orvix {

ToolButtonList::ToolButtonList(IGui* gui, const std::wstring& text) : Combobox(gui, 0, 0, 72, 90)
{
    set_style("toolButton");
    ToolButtonList::set_size({ToolButton::width_for(gui, text), ToolButton::height});
    set_text_alignment(0);
    set_autosize(false);
    layout();
    set_text(text);
    title_ = text;
}

ToolButtonList::~ToolButtonList() = default;

void ToolButtonList::set_size(Vec2<int> size)
{
    Control::set_size(size);
}

void ToolButtonList::draw(Graphics& g)
{
    const int x = position_.x, y = position_.y, w = size_.x, h = size_.y;
    const Rect& cr = client_rect_;
    auto s = state_style();
    ImageFont* title_font = font_of(*s);
    Vec2<float> ts = title_font ? title_font->measure(g.driver(), title_) : Vec2<float>{0.0f, 0.0f};
    g.setColorRGB(255, 255, 255);
    g.setAlpha(is_enabled() ? 1.0f : 0.5f);
    draw_rect_ = {x, y, x + w, y + h};
    s->draw(g, {x, y}, {x + w, y + h}, 1.0f);
    if (icon_) {
        g.setBlendMode(orvix::BLEND_ALPHA);
        g.setColorRGB(255, 255, 255);
        g.setAlpha(1.0f);
        Vec2<int> is = icon_->size();
        float ix = w * 0.5f + x - is.x * 0.5f;
        // Taking the title's height off the centre lifts the icon, which leaves room for the
        // caption below it.
        float iy = (y + cr.y1 + (cr.y1 + (cr.y2 - cr.y1) / 2 - static_cast<int>(ts.y))) - is.y * 0.5f;
        g.drawImage(icon_.get(), ix, iy);
    }
    if (show_text_) {
        g.setColor(style_->textcolor);
        g.setAlpha(1.0f);
        ImageFont* font = font_of(*style_);
        const int cw = cr.x2 - cr.x1;
        int tx = static_cast<int>(x + cw / 2 + cr.x1 - ts.x * 0.5f);
        if (ts.x > cw)
            tx -= static_cast<int>(ts.x - cw);
        int ty = static_cast<int>(cr.y2 + y - ts.y) - 4;
        if (font) {
            g.setFont(font);
            g.drawText(title_, tx, ty);
        }
        const int mx = x + w / 2;
        const int by = y + h;
        // Rows of 7, 5, 3 and 1 pixels, each one pixel lower, form a triangle pointing down; all
        // are centred on column mx.
        g.fillRect(mx - 3, by - 10, 7, 1);
        g.fillRect(mx - 2, by - 9, 5, 1);
        g.fillRect(mx - 1, by - 8, 3, 1);
        g.fillRect(mx, by - 7, 1, 1);
    }
    // Calls Control's version directly, so Combobox's own drawing does not paint over the face
    // made above.
    Control::draw(g);
}

} // namespace orvix
