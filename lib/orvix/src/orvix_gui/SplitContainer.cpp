/*
 * Divides its area between two panels with a movable splitter between them. The splitter's
 * position is the only record of the division: resizing first moves the splitter in proportion,
 * then update_layout() fits both panels around it. The children are created in
 * initialize_component(), and until then the layout code finds no splitter and leaves early.
 */
#include "orvix_gui/SplitContainer.h"

#include <algorithm>

namespace orvix {

SplitContainer::SplitContainer(IGui* gui, int x, int y, int w, int h, int32_t orientation,
                               std::shared_ptr<Control> parent)
    : Panel(gui, x, y, w, h, L"", std::move(parent)), orientation_(orientation)
{
    set_style("splitContainer");
}

SplitContainer::~SplitContainer() = default;

void SplitContainer::initialize_component()
{
    const int w = size_.x, h = size_.y;
    auto me = self();
    std::shared_ptr<Panel> p1, p2;
    std::shared_ptr<Splitter> s;
    if (orientation_ == 1) {
        const int half = w / 2 - 4;
        p1 = create_control<Panel>(gui_, 0, 0, half, h, std::wstring(L"Panel1"), me);
        s = create_control<Splitter>(gui_, half, 0, splitter_thickness, h, me);
        p2 = create_control<Panel>(gui_, half + splitter_thickness, 0, half, h, std::wstring(L"Panel2"), me);
        for (Control* c :
             {static_cast<Control*>(p1.get()), static_cast<Control*>(s.get()), static_cast<Control*>(p2.get())})
            c->set_anchor(3);
    } else {
        const int half = h / 2 - 4;
        p1 = create_control<Panel>(gui_, 0, 0, w, half, std::wstring(L"Panel1"), me);
        s = create_control<Splitter>(gui_, 0, half, w, splitter_thickness, me);
        p2 = create_control<Panel>(gui_, 0, half + splitter_thickness, w, half, std::wstring(L"Panel2"), me);
        for (Control* c :
             {static_cast<Control*>(p1.get()), static_cast<Control*>(s.get()), static_cast<Control*>(p2.get())})
            c->set_anchor(15);
    }
    // Kept as weak references, so each use has to lock() them and cope with a child that is gone.
    panel1_ = p1;
    panel2_ = p2;
    splitter_ = s;
}

void SplitContainer::set_orientation(int32_t orientation)
{
    orientation_ = orientation;
    update_layout();
}

// Takes the splitter as given and fits the rest to it. With width 300 and a splitter 8 wide at x =
// 100, panel 1 gets 100 and panel 2 starts at 108 with the remaining 192. A missing panel is
// skipped, a missing splitter ends the call.
void SplitContainer::update_layout()
{
    auto s = splitter_.lock();
    if (!s)
        return;
    const Vec2<int> sp = s->position(), ss = s->size();
    const int w = size_.x, h = size_.y;
    auto p1 = panel1_.lock();
    auto p2 = panel2_.lock();
    if (orientation_ == 1) {
        s->set_size({ss.x, h});
        if (p1)
            p1->set_size({sp.x, h});
        if (p2) {
            p2->set_position(sp.x + ss.x, 0);
            p2->set_size({w - sp.x - ss.x, h});
        }
    } else {
        s->set_size({w, ss.y});
        if (p1)
            p1->set_size({w, sp.y});
        if (p2) {
            p2->set_position(0, sp.y + ss.y);
            p2->set_size({w, h - sp.y - ss.y});
        }
    }
}

void SplitContainer::set_size(Vec2<int> size)
{
    auto s = splitter_.lock();
    // Must be read before size_ is overwritten, since the ratio below needs the old length.
    const Vec2<int> old = size_;
    size_ = size;
    layout();
    if (!s)
        return;
    const Vec2<int> sp = s->position(), ss = s->size();
    // From zero length there is no proportion to keep: the splitter starts in the middle, as when built.
    auto place = [](int pos, int old_len, int new_len, int thickness) {
        if (old_len <= 0)
            return new_len / 2 - thickness / 2;
        // A splitter at 50 of 200 moves to 100 when the length becomes 400.
        float ratio = static_cast<float>(pos) / static_cast<float>(old_len);
        return static_cast<int>(static_cast<float>(new_len) * ratio);
    };
    if (orientation_ == 1) {
        int x = place(sp.x, old.x, size.x, ss.x);
        x = std::max(x, panel1_min_size_);
        // Applied last, so panel 2's minimum wins when both do not fit: length 100, splitter 8 and
        // minimums of 60 each give min(32, 60) = 32.
        x = std::min(size.x - ss.x - panel2_min_size_, x);
        s->set_position(x, 0);
    } else {
        int y = place(sp.y, old.y, size.y, ss.y);
        y = std::max(y, panel1_min_size_);
        y = std::min(size.y - ss.y - panel2_min_size_, y);
        s->set_position(0, y);
    }
    update_layout();
}

// Turns the pointer into a splitter position inside the container, less the grab offset so that
// the splitter does not jump to the pointer. Pointer 330, grab 3 and a container at 100 give 227,
// which is then held to the same minimums, in the same order, as in set_size(). Without a splitter
// the answer is 0. This only computes the position; moving the splitter is up to the caller.
int32_t SplitContainer::split_position_for(Vec2<int> grab) const
{
    auto s = splitter_.lock();
    if (!s)
        return 0;
    MouseState p = gui_ ? gui_->mouse_state() : MouseState{};
    Vec2<int> c = screen_position();
    if (orientation_ == 1) {
        int v = std::max(p.x - grab.x - c.x, panel1_min_size_);
        return std::min(size_.x - s->size().x - panel2_min_size_, v);
    }
    int v = std::max(p.y - grab.y - c.y, panel1_min_size_);
    return std::min(size_.y - s->size().y - panel2_min_size_, v);
}

void SplitContainer::draw(Graphics& g)
{
    Panel::draw(g);
}

} // namespace orvix
