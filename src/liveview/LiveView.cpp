#include "liveview/LiveView.h"

#include "liveview/LiveViewInputContext.h"

#include "orvix/Graphics.h"
#include "orvix_gui/Style.h"

#include <cmath>

namespace app {

namespace {

constexpr orvix::Color kBorder{63, 63, 70, 255};
constexpr orvix::Color kSelected{0, 122, 204, 255};
constexpr orvix::Color kTransparentSkin{37, 37, 38, 0};
constexpr orvix::Color kSkin{37, 37, 38, 255};

void setBox(orvix::Style& style, int r, orvix::Color border)
{
    style.border = {-r, -r, r, r};
    style.borderColor = border;
    style.padding = {};
    style.backgroundColor = kTransparentSkin;
    style.skinColor = kSkin;
}

bool focusWithin(const orvix::Control& control)
{
    if (control.has_focus())
        return true;
    for (const auto& child : control.children())
        if (child && focusWithin(*child))
            return true;
    return false;
}

} // namespace

LiveView::LiveView(orvix::IGui* gui, std::shared_ptr<orvix::input_manager> inputManager,
                   std::shared_ptr<orvix::Control> parent, float pixelRatio)
    : orvix::Panel(gui, 0, 0, 1024, 1024, L"", std::move(parent)), inputManager_(std::move(inputManager)),
      pixelRatio_(pixelRatio)
{
    const int r = borderWidth();
    auto style = style_ ? style_->clone() : std::make_shared<orvix::Style>();
    setBox(*style, r, kBorder);
    auto selected = style->get_state("selected")->clone();
    setBox(*selected, r, kSelected);
    style->set_state("selected", selected);
    set_style(style);
}

LiveView::~LiveView()
{
    onChildPressed.clear();
}

orvix::Vec2<float> LiveView::size()
{
    const auto s = orvix::Panel::size();
    return {static_cast<float>(s.x), static_cast<float>(s.y)};
}

void LiveView::applySelectedStyle(orvix::Style& state, bool opaque) const
{
    setBox(state, borderWidth(), opaque ? kSelected : kTransparentSkin);
}

void LiveView::setSelected(bool selected)
{
    if (style_)
        applySelectedStyle(*style_->get_state("selected"), selected);
}

orvix::Graphics* LiveView::graphics()
{
    return gui_ ? gui_->graphics() : nullptr;
}

std::shared_ptr<orvix::graphics_context> LiveView::graphicsContext()
{
    auto* g = graphics();
    return g ? g->context() : nullptr;
}

void LiveView::keyDown(int key)
{
    if (auto* input = dynamic_cast<LiveViewInputContext*>(inputManager_.get()))
        input->keyDown(key);
}

void LiveView::keyUp(int key)
{
    if (auto* input = dynamic_cast<LiveViewInputContext*>(inputManager_.get()))
        input->keyUp(key);
}

bool LiveView::hasFocusWithin() const
{
    return focusWithin(*this);
}

void LiveView::handle_message(orvix::Message& msg)
{
    const auto keep = self();
    IViewBase* sender = this;
    if (!msg.handled) {
        const auto screen = screen_position();
        const orvix::Vec2<float> local{static_cast<float>(msg.mouse.x - screen.x),
                                       static_cast<float>(msg.mouse.y - screen.y)};
        if (msg.type == orvix::message_type::wheel_forward) {
            fireEvent(onZoomIn, sender, local);
            msg.handled = true;
        } else if (msg.type == orvix::message_type::wheel_back) {
            fireEvent(onZoomOut, sender, local);
            msg.handled = true;
        }
    }
    if (!msg.handled) {
        if (msg.type == orvix::message_type::key_down)
            fireEvent(onKeyDown, sender);
        else if (msg.type == orvix::message_type::key_up)
            fireEvent(onKeyUp, sender);
        else if (msg.type == orvix::message_type::key_hit)
            fireEvent(onKeyHit, sender);

        const auto screen = screen_position();
        orvix::MouseState state = msg.mouse;
        state.x = msg.mouse.x - screen.x;
        state.y = msg.mouse.y - screen.y;
        const orvix::Vec2<float> local{static_cast<float>(state.x), static_cast<float>(state.y)};
        if (is_target(msg)) {
            switch (msg.type) {
            case orvix::message_type::mouse_enter:
                fireEvent(onMouseEnter, sender, state);
                break;
            case orvix::message_type::mouse_leave:
                if (msg.mouse.right != 0) {
                    rightButtonDown_ = false;
                    fireEvent(onMouseLeave, sender, state);
                }
                break;
            case orvix::message_type::mouse_down:
                panAnchor_ = local;
                rightButtonDown_ = msg.mouse.right == 0;
                fireEvent(onMouseDown, sender, state);
                break;
            case orvix::message_type::mouse_up:
                rightButtonDown_ = false;
                panning_ = false;
                fireEvent(onMouseUp, sender, state);
                break;
            case orvix::message_type::click:
                panAnchor_ = local;
                rightButtonDown_ = msg.mouse.right == 0;
                fireEvent(onMouseClick, sender, state);
                break;
            case orvix::message_type::double_click:
                fireEvent(onMouseDoubleClick, sender, state);
                break;
            case orvix::message_type::mouse_move:
                if (rightButtonDown_) {
                    const orvix::Vec2<float> delta = local - panAnchor_;
                    if (!(panAnchor_.x == 0 && panAnchor_.y == 0) && !(delta.x == 0 && delta.y == 0)) {
                        panning_ = true;
                        fireEvent(onPan, sender, delta);
                    }
                    panAnchor_ = local;
                }
                fireEvent(onMouseMove, sender, state);
                break;
            case orvix::message_type::resized: {
                const auto s = orvix::Panel::size();
                fireEvent(onResize, sender, s.x, s.y);
                break;
            }
            default:
                break;
            }
        } else if (msg.type == orvix::message_type::mouse_down && msg.target) {
            auto target = std::dynamic_pointer_cast<orvix::Control>(msg.target);
            for (auto p = target ? target->parent() : nullptr; p; p = p->parent()) {
                if (p.get() == this) {
                    orvix::raise_event(onChildPressed, keep, orvix::empty_event_args());
                    break;
                }
            }
        }
    }
    orvix::Panel::handle_message(msg);
    fireEvent(onMessage, sender, msg);
}

void LiveView::enterContent(orvix::Graphics& g)
{
    const int r = borderWidth();
    const orvix::Rect clip = g.clipBounds();
    g.setClip(clip.x1 + r, clip.y1 + r, std::max(0, clip.x2 - clip.x1 - 2 * r), std::max(0, clip.y2 - clip.y1 - 2 * r));
    const orvix::Insets in = style_ ? style_->insets() : orvix::Insets{};
    g.pushTransform();
    g.translate(position_.x - in.x1, position_.y - in.y1);
}

void LiveView::draw(orvix::Graphics& g)
{
    draw_rect_ = {position_.x, position_.y, position_.x + size_.x, position_.y + size_.y};
    std::shared_ptr<orvix::Style> style = style_;
    if (style && hasFocusWithin())
        style = style->get_state("selected");
    if (style)
        style->draw(g, position_, {position_.x + size_.x, position_.y + size_.y}, 1.0f);
    const orvix::Rect saved = g.clipBounds();
    g.setBlendMode(orvix::BLEND_NONE);
    g.setColorARGB(0xffffffffu);
    enterContent(g);
    try {
        fireEvent(onPaintPrepare, static_cast<IViewBase*>(this), g);
    } catch (...) {
        g.popTransform();
        g.setClip(saved.x1, saved.y1, saved.x2 - saved.x1, saved.y2 - saved.y1);
        throw;
    }
    g.popTransform();
    g.setClip(saved.x1, saved.y1, saved.x2 - saved.x1, saved.y2 - saved.y1);
    orvix::Control::draw(g);
}

void LiveView::paint(orvix::Graphics& g, int x, int y)
{
    orvix::Panel::paint(g, x, y);
    if (!visible_)
        return;
    const orvix::Rect saved = g.clipBounds();
    const int x1 = std::max(saved.x1, x);
    const int y1 = std::max(saved.y1, y);
    const int x2 = std::min(saved.x2, x + size_.x);
    const int y2 = std::min(saved.y2, y + size_.y);
    if (x2 <= x1 || y2 <= y1)
        return;
    g.setClip(x1, y1, x2 - x1, y2 - y1);
    enterContent(g);
    const auto restore = [&] {
        g.popTransform();
        g.setClip(saved.x1, saved.y1, saved.x2 - saved.x1, saved.y2 - saved.y1);
    };
    try {
        fireEvent(onPaint, static_cast<IViewBase*>(this), g);
        if (dropHighlight_) {
            const orvix::Insets in = style_ ? style_->insets() : orvix::Insets{};
            g.setBlendMode(orvix::BLEND_ALPHA);
            g.setColorARGB(0xff007accu);
            g.setAlpha(0.5f);
            g.fillRect(0, 0, size_.x + in.x1 - in.x2, size_.y + in.y1 - in.y2);
        }
    } catch (...) {
        restore();
        throw;
    }
    restore();
}

LiveViewDockPanel::LiveViewDockPanel(orvix::IGui* gui, int x, int y, int width, int height, const std::wstring& name,
                                     std::shared_ptr<orvix::Control> parent)
    : orvix::Panel(gui, x, y, width, height, name, std::move(parent))
{
}

LiveViewDockPanel::~LiveViewDockPanel()
{
    onViewsSwapped.clear();
}

bool LiveViewDockPanel::contains(const orvix::Control& control, int x, int y)
{
    if (!control.is_visible())
        return false;
    const orvix::Vec2<int> origin = control.screen_position();
    const orvix::Rect c = control.client_rect();
    const int left = origin.x - c.x1;
    const int top = origin.y - c.y1;
    return x >= left && y >= top && x < left + control.size().x && y < top + control.size().y;
}

void LiveViewDockPanel::handle_message(orvix::Message& msg)
{
    if (msg.handled)
        return;
    dropTarget_.reset();
    const auto children = snapshot_children();
    if (msg.type != orvix::message_type::resized && dragged_) {
        for (const auto& child : children) {
            if (child == dragged_)
                continue;
            auto* view = dynamic_cast<LiveView*>(child.get());
            if (contains(*child, msg.mouse.x, msg.mouse.y)) {
                dropTarget_ = child;
                if (view)
                    view->setDropHighlight(true);
            } else if (view) {
                view->setDropHighlight(false);
            }
        }
    }
    std::shared_ptr<orvix::Control> target;
    for (const auto& child : children)
        if (msg.target && child.get() == dynamic_cast<orvix::Control*>(msg.target.get()))
            target = child;
    if (msg.type == orvix::message_type::key_down && msg.key == 56)
        altDown_ = true;
    else if (msg.type == orvix::message_type::key_up && msg.key == 56)
        altDown_ = false;
    if (!target)
        return;
    const auto type = msg.type;
    if (type == orvix::message_type::mouse_move) {
        if (!animating_ && dragged_) {
            dragged_->set_position(static_cast<int>(static_cast<float>(msg.mouse.x) - grabOffset_.x),
                                   static_cast<int>(static_cast<float>(msg.mouse.y) - grabOffset_.y));
            msg.handled = true;
        }
    } else if (type == orvix::message_type::mouse_up ||
               (type == orvix::message_type::mouse_leave && msg.mouse.left != 0)) {
        if (!animating_ && dragged_) {
            const orvix::Vec2<float> origin{static_cast<float>(dragOrigin_.x), static_cast<float>(dragOrigin_.y)};
            if (dropTarget_) {
                swapFirstTarget_ = dropTarget_->position_f();
                swapSecondTarget_ = origin;
            } else {
                swapFirstTarget_ = origin;
            }
            swapFirst_ = dragged_;
            swapSecond_ = dropTarget_;
            animating_ = true;
            if (dropTarget_) {
                fireEvent(onViewsSwapped, nullptr, dragged_, dropTarget_);
                if (auto* view = dynamic_cast<LiveView*>(dropTarget_.get()))
                    view->setDropHighlight(false);
            }
            dragged_.reset();
            dropTarget_.reset();
            msg.handled = true;
        }
    } else if (type == orvix::message_type::mouse_down) {
        if (!animating_ && altDown_ && msg.mouse.left == 0) {
            dragged_ = target;
            dragOrigin_ = target->position();
            grabOffset_ = {static_cast<float>(msg.mouse.x - dragOrigin_.x),
                           static_cast<float>(msg.mouse.y - dragOrigin_.y)};
        }
    }
}

bool LiveViewDockPanel::animate(std::shared_ptr<orvix::Control>& view, orvix::Vec2<float> target)
{
    if (!view)
        return false;
    const orvix::Vec2<float> p = view->position_f();
    const orvix::Vec2<float> d = target - p;
    if (std::sqrt(d.x * d.x + d.y * d.y) > 0.5f) {
        view->set_position(orvix::Vec2<float>{p.x + 0.25f * d.x, p.y + 0.25f * d.y});
        return true;
    }
    view->set_position(target);
    view.reset();
    return false;
}

void LiveViewDockPanel::update()
{
    const bool first = animate(swapFirst_, swapFirstTarget_);
    const bool second = animate(swapSecond_, swapSecondTarget_);
    animating_ = first || second;
    orvix::Panel::update();
}

} // namespace app
