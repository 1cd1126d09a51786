/*
 * Paints a control's box as nested rings and hands out per-state variants of a style. Drawing
 * starts from the outer corners and shrinks the box by margin, border and padding in turn, so each
 * ring is filled on the box the previous one left.
 */
#include "orvix_gui/Style.h"

namespace orvix {

namespace {

Insets shrink(const Insets& r, const Insets& d)
{
    // Insets are negative at the left and top, so subtracting moves each side inwards: x1 10 minus
    // -2 gives 12, x2 50 minus 2 gives 48.
    return {r.x1 - d.x1, r.y1 - d.y1, r.x2 - d.x2, r.y2 - d.y2};
}

// Four bars of a ring on the box r (x1, y1, x2, y2 as a rectangle); each corner belongs to one bar.
void fill_ring(Graphics& g, const Insets& r, const Insets& ring)
{
    int W = r.x2 - r.x1;
    int H = r.y2 - r.y1;
    int l = -ring.x1, t = -ring.y1, rt = ring.x2, b = ring.y2;
    g.fillRect(r.x1, r.y1, l, H - b);
    g.fillRect(r.x1 + l, r.y1, W - l, t);
    g.fillRect(r.x1 + W - rt, r.y1 + t, rt, H - t);
    g.fillRect(r.x1, r.y1 + H - b, W - rt, b);
}

void set_paint(Graphics& g, const Color& c, float opacity)
{
    g.setColor(c);
    g.setAlpha(static_cast<float>(c.a) * opacity / 255.0f);
}

} // namespace

std::shared_ptr<Style> Style::clone() const
{
    auto copy = std::make_shared<Style>();
    copy->name = name + "_";
    copy->padding = padding;
    copy->border = border;
    copy->margin = margin;
    copy->borderColor = borderColor;
    copy->backgroundColor = backgroundColor;
    copy->skinColor = skinColor;
    copy->textcolor = textcolor;
    copy->font = font;
    // States are cloned recursively, so changing a state of the copy leaves the source alone; the
    // font pointer stays shared.
    for (const auto& [key, state] : states)
        copy->states[key] = state ? state->clone() : nullptr;
    return copy;
}

bool Style::has_state(const std::string& state) const
{
    return states.count(state) != 0;
}

std::shared_ptr<Style> Style::get_state(const std::string& state)
{
    auto it = states.find(state);
    // The new state is a snapshot: it carries the states that exist now, but not itself, and later
    // changes to this style do not reach it.
    if (it == states.end())
        it = states.emplace(state, clone()).first;
    return it->second;
}

void Style::set_state(const std::string& state, std::shared_ptr<Style> style)
{
    states[state] = std::move(style);
}

Insets Style::insets() const
{
    return {padding.x1 + border.x1 + margin.x1, padding.y1 + border.y1 + margin.y1, padding.x2 + border.x2 + margin.x2,
            padding.y2 + border.y2 + margin.y2};
}

void Style::draw(Graphics& g, Vec2<int> top_left, Vec2<int> bottom_right, float opacity) const
{
    Insets outer{top_left.x, top_left.y, bottom_right.x, bottom_right.y};
    Insets m = shrink(outer, margin);
    if ((border.x2 != border.x1 || border.y2 != border.y1) && borderColor.a != 0) {
        set_paint(g, borderColor, opacity);
        fill_ring(g, m, border);
    }
    Insets b = shrink(m, border);
    if (backgroundColor.a != 0) {
        set_paint(g, backgroundColor, opacity);
        fill_ring(g, b, padding);
    }
    Insets c = shrink(b, padding);
    if (skinColor.a != 0) {
        set_paint(g, skinColor, opacity);
        g.fillRect(c.x1, c.y1, c.x2 - c.x1, c.y2 - c.y1);
    }
}

} // namespace orvix
