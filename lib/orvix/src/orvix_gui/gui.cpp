/*
 * Holds the control tree, the theme tables and the input state, and connects raw input to the
 * controls. An input pass compares the host's mouse and key states with the previous ones and
 * posts messages to the control under the pointer or the focused one. process_messages dispatches
 * queued messages in a separate step. The queue has a lock of its own, so posting does not need
 * the lock that guards the input pass.
 */
#include "orvix_gui/gui.h"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include <stdexcept>

namespace orvix {

using json = nlohmann::json;

gui::gui(Graphics* graphics, input_manager* input) : input_(input)
{
    initialize(graphics);
}

gui::~gui()
{
    shutdown();
}

void gui::initialize(Graphics* graphics)
{
    redraw_ = true;
    cursor_ = graphics->loadImage(L"cursor.png");
    // Must be set before load_theme, which loads fonts through it.
    graphics_target_ = graphics;
    root_control_ = create_control<Control>(this, 0, 0, graphics->width(), graphics->height(), L"Root");
    default_font_ = graphics->getFont("arial.ttf", 18);
    load_theme(load_resource_text(L"windows10.json"));
    // Set last, because shutdown does nothing until this flag is true.
    initialized_ = true;
}

void gui::load_theme(const std::string& text)
{
    // Malformed text makes parse throw. doc is not const, so a missing section is added as null
    // and its loop runs zero times.
    json doc = json::parse(text);
    // Members are walked with iterators: key() of a non-object value raises the reader's own error.
    json& fonts = doc["fonts"];
    for (auto it = fonts.begin(); it != fonts.end(); ++it) {
        const std::string name = it.key();
        json& entry = it.value();
        int size = entry["size"].get<int>();
        std::string file = entry["file"].get<std::string>();
        fonts_[name] = graphics_target_->getFont(file, size);
    }
    json& colors = doc["colors"];
    for (auto it = colors.begin(); it != colors.end(); ++it) {
        const std::string name = it.key();
        // A colour may name another one only if that is already in the table. Object keys are
        // walked in sorted order, so "border" can refer to "accent" but not the reverse.
        colors_[name] = parse_color(it.value().get<std::string>());
    }
    // Styles come last because they refer to fonts and colours by name.
    json& styles = doc["styles"];
    for (auto it = styles.begin(); it != styles.end(); ++it) {
        auto style = std::make_shared<Style>();
        style->name = it.key();
        parse_style(it.value(), *style);
        styles_[style->name] = style;
    }
}

Color gui::parse_color(const std::string& text)
{
    // A known name wins over hex digits. Otherwise the text is read in pairs without a prefix, so
    // "3F3F46" gives 63, 63, 70 with alpha 255. Pairs after the third are parsed but not used, and
    // fewer than three throw.
    auto named = colors_.find(text);
    if (named != colors_.end())
        return named->second;
    std::vector<uint8_t> pieces;
    for (size_t i = 0; i < text.size(); i += 2) {
        try {
            pieces.push_back(static_cast<uint8_t>(std::stol(text.substr(i, 2), nullptr, 16) & 0xFF));
        } catch (const std::invalid_argument&) {
            throw std::invalid_argument("invalid stol argument");
        }
    }
    if (pieces.size() < 3)
        throw std::runtime_error("Invalid color value.");
    return Color{pieces[0], pieces[1], pieces[2], 255};
}

void gui::parse_style(const json& value, Style& style)
{
    auto read_insets = [](const std::string& key, const json& v) {
        auto numbers = v.get<std::vector<int>>();
        // A short array would otherwise leave the ring half read.
        if (numbers.size() < 4)
            throw std::runtime_error("Invalid " + key + " value.");
        return Insets{numbers[0], numbers[1], numbers[2], numbers[3]};
    };
    // Keys that match no branch are skipped silently.
    for (auto it = value.begin(); it != value.end(); ++it) {
        const std::string key = it.key();
        const json& v = it.value();
        if (key == "backgroundColor")
            style.backgroundColor = parse_color(v.get<std::string>());
        else if (key == "borderColor")
            style.borderColor = parse_color(v.get<std::string>());
        else if (key == "skinColor")
            style.skinColor = parse_color(v.get<std::string>());
        else if (key == "textcolor")
            style.textcolor = parse_color(v.get<std::string>());
        else if (key == "border")
            style.border = read_insets(key, v);
        else if (key == "margin")
            style.margin = read_insets(key, v);
        else if (key == "padding")
            style.padding = read_insets(key, v);
        else if (key == "font")
            style.font = resolve_font(v.get<std::string>());
        else if (key == "states") {
            for (auto st = v.begin(); st != v.end(); ++st) {
                // A new state starts as a copy of the style as read so far; the recursive call
                // then overwrites only the keys the state lists.
                auto state = style.get_state(st.key());
                parse_style(st.value(), *state);
            }
        }
    }
}

ImageFont* gui::resolve_font(const std::string& name)
{
    auto it = fonts_.find(name);
    if (it != fonts_.end())
        return it->second;
    // A name the theme does not define is passed on as a font file at size 12. The result is
    // stored under that name, so get_font finds it from then on.
    ImageFont* font = graphics_target_->getFont(name, 12);
    fonts_[name] = font;
    return font;
}

std::shared_ptr<Style> gui::get_style(const std::string& name)
{
    auto it = styles_.find(name);
    if (it != styles_.end())
        return it->second;
    spdlog::error("Unknown style: {}", name);
    // The fallback is a fresh object that is not stored, so callers get no null, changes to it
    // affect no other control, and the next lookup logs again.
    return std::make_shared<Style>();
}

Color gui::get_color(const std::string& name)
{
    auto it = colors_.find(name);
    if (it != colors_.end())
        return it->second;
    spdlog::error("Unknown color: {}", name);
    return Color{255, 255, 255, 255};
}

ImageFont* gui::get_font(const std::string& name)
{
    auto it = fonts_.find(name);
    if (it != fonts_.end())
        return it->second;
    spdlog::error("Unknown font: {}", name);
    return nullptr;
}

void gui::render(Graphics& g)
{
    g.setAlpha(1.0f);
    g.setColorRGB(255, 255, 255);
    g.setBlendMode(orvix::BLEND_ALPHA);
    if (root_control_)
        root_control_->paint(g, 0, 0);
    redraw_ = false;
}

void gui::forget_control(const std::shared_ptr<IControl>& control)
{
    if (!control)
        return;
    if (hover_ == control)
        hover_.reset();
    if (focus_ == control) {
        set_focused_control({});
        // Cleared here as well, so the reference is gone whatever set_focused_control does with an
        // empty argument.
        focus_.reset();
    }
    for (auto& p : pressed_)
        if (p == control)
            p.reset();
    // post_message takes the same lock, so it is taken only after the focus change. Messages which
    // that change queued for the control are erased too.
    std::lock_guard lock(queue_mutex_);
    std::erase_if(queue_, [&](const Message& m) { return m.target == control; });
}

void gui::shutdown()
{
    // Lets the destructor call this again after an explicit shutdown.
    if (!initialized_)
        return;
    {
        std::lock_guard lock(queue_mutex_);
        queue_.clear();
    }
    fonts_.clear();
    styles_.clear();
    default_font_ = nullptr;
    for (auto& p : pressed_)
        p.reset();
    hover_.reset();
    focus_.reset();
    // The local pointer keeps the root alive while dispose runs, even if root_control_ is reset
    // meanwhile.
    if (auto root = root_control_)
        root->dispose();
    root_control_.reset();
    initialized_ = false;
}

void gui::post_message(const Message& msg)
{
    std::lock_guard lock(queue_mutex_);
    // Layout posts a resize on every size change, and autosized labels lay out on every draw: one pending
    // resize per control is enough, and keeps the queue of a GUI whose host never dispatches bounded.
    if (msg.type == message_type::resized && msg.target) {
        // The queued message keeps its place and the new one is dropped along with its contents.
        for (const auto& queued : queue_)
            if (queued.type == message_type::resized && queued.target == msg.target)
                return;
    }
    queue_.push_back(msg);
}

size_t gui::queued_messages()
{
    std::lock_guard lock(queue_mutex_);
    return queue_.size();
}

bool gui::process_input()
{
    std::lock_guard lock(gui_mutex_);
    return process_input_locked();
}

bool gui::process_input_locked()
{
    if (!root_control_ || !input_)
        return redraw_;
    // Every state the host kept since the last pass, in order: a press and its release that both came between two
    // passes are still a click.
    do {
        mouse_ = input_->mouse_state();
        if (!mouse_enabled_) {
            mouse_.x = 0;
            mouse_.y = 0;
        }
        std::shared_ptr<IControl> hit;
        // With a popup open only the topmost one is searched. A pointer outside it gives an empty
        // hit, so the controls behind get no presses.
        if (!popup_stack_.empty()) {
            if (auto top = popup_stack_.back())
                hit = top->control_at(mouse_.x, mouse_.y, 0, 0);
        } else {
            hit = root_control_->control_at(mouse_.x, mouse_.y, 0, 0);
        }
        process_mouse(hit);
    } while (input_->next_sample());
    process_keys();
    root_control_->update();
    return redraw_;
}

void gui::post_to(const std::shared_ptr<IControl>& target, int32_t type, int32_t button)
{
    Message msg(type, target, mouse_);
    msg.button = button;
    target->post_message(msg);
}

void gui::process_mouse(const std::shared_ptr<IControl>& hit)
{
    // Buttons read 0 when down and 1 when up. Each button has a slot with the control that took
    // its press; that control goes on receiving moves while the button is held, even with the
    // pointer outside it. button_down_, last_position_ and hover_ still describe the previous
    // sample here and are updated only after they have been compared.
    const bool moved = mouse_.x != last_position_.x || mouse_.y != last_position_.y;
    for (int i = 0; i < 3; ++i) {
        mouse_.button = i;
        int s = i == 0 ? mouse_.left : (i == 1 ? mouse_.right : mouse_.middle);
        auto& pressed = pressed_[i];
        if (s == 0 && !button_down_[i]) {
            // A press on nothing empties the slot, so its release sends no message, and the focus
            // stays where it was.
            pressed = hit;
            if (hit) {
                hit->set_focused(true);
                post_to(hit, message_type::mouse_down, -1);
            }
        } else if (button_down_[i] && s == 1) {
            if (pressed) {
                // Only a release over the control that took the press is a click.
                if (hit == pressed) {
                    post_to(hit, message_type::mouse_up, i);
                    post_to(hit, message_type::click, i);
                    int64_t now = get_tick_ms();
                    // Releases at 1000 and 1400 ms are 400 ms apart, so the second sends mouse_up,
                    // click and double_click, in that order.
                    if (now - last_click_[i] <= 500)
                        post_to(hit, message_type::double_click, i);
                    last_click_[i] = now;
                } else {
                    post_to(pressed, message_type::mouse_leave, i);
                    if (hit)
                        post_to(hit, message_type::mouse_enter, i);
                }
                pressed.reset();
            }
        } else if (button_down_[i] && s == 0 && pressed) {
            auto target = pressed; // posting may not drop it, but keep the walk independent of the slot
            if (moved) {
                target->set_hovered(hit == target);
                post_to(target, message_type::mouse_move, i);
            }
            // Comparing with hover_ too sends the leave and enter once, when the pointer crosses
            // over, and not on each sample while it rests there.
            if (hit != target && hit != hover_) {
                post_to(target, message_type::mouse_leave, i);
                if (hit)
                    post_to(hit, message_type::mouse_enter, -1);
            }
        }
        button_down_[i] = s == 0;
    }
    if (moved) {
        // Button -1 marks messages not tied to a button. A held control under the moving pointer
        // therefore gets two moves, one with the button's index and one with -1.
        if (hit) {
            hit->set_hovered(true);
            post_to(hit, message_type::mouse_move, -1);
        }
        if (hit != hover_) {
            if (hover_)
                post_to(hover_, message_type::mouse_leave, -1);
            if (hit)
                post_to(hit, message_type::mouse_enter, -1);
        }
    }
    // The cast drops fractions, so a wheel reading of 0.5 sends nothing.
    int wheel = static_cast<int>(mouse_.wheel);
    if (wheel != 0 && hit)
        post_to(hit, wheel >= 1 ? message_type::wheel_forward : message_type::wheel_back, -1);
    last_position_ = {mouse_.x, mouse_.y};
    hover_ = hit;
}

// Once per input pass: the key-hit counts are the host's for the whole pass.
void gui::process_keys()
{
    if (!focus_ || !focus_->is_visible())
        return;
    // The copy keeps one target for the whole pass, even if posting changes the focus.
    auto focus = focus_;
    for (int k = 0; k < key_count; ++k) {
        bool down = input_->is_key_down(k);
        if (down && !key_state_[k])
            focus->post_message(Message(message_type::key_down, focus, static_cast<Keys>(k)));
        if (!down && key_state_[k])
            focus->post_message(Message(message_type::key_up, focus, static_cast<Keys>(k)));
        key_state_[k] = down;
        // Presses and releases come from comparing states, while hits come from the host's count:
        // a count of 3 posts three key_hit messages.
        int hits = input_->key_hits(k);
        for (int n = 0; n < hits; ++n)
            focus->post_message(Message(message_type::key_hit, focus, static_cast<Keys>(k)));
    }
}

void gui::send_message(const std::shared_ptr<IControl>& control, Message& msg)
{
    if (control)
        control->handle_message(msg);
}

bool gui::process_messages()
{
    std::vector<Message> local;
    {
        std::lock_guard lock(queue_mutex_);
        // Swapping empties the queue under the lock, and dispatch runs without it. Handlers can
        // therefore post, and what they post waits for the next call.
        local.swap(queue_);
    }
    size_t i = 0;
    try {
        for (; i < local.size(); ++i) {
            Message& msg = local[i];
            // The root is offered each message first; the target is called directly only if it is
            // still unhandled.
            if (auto root = root_control_)
                root->handle_message(msg);
            if (!msg.handled && msg.target)
                msg.target->handle_message(msg);
            bool wheel = msg.type == message_type::wheel_forward || msg.type == message_type::wheel_back;
            if (wheel && !msg.handled && focus_ && msg.target != focus_) {
                // An unhandled wheel turn is also offered to the focused control. The copy still
                // names the original target but carries the current mouse state.
                Message copy(msg.type, msg.target, mouse_);
                send_message(focus_, copy);
            }
            if (msg.handled)
                redraw_ = true;
        }
    } catch (...) {
        // A failing handler must not lose the rest of the frame's input: it is dispatched next time.
        std::lock_guard lock(queue_mutex_);
        // The message that threw is left out, so it is not tried again. If index 1 of 5 fails, 2
        // to 4 go back, ahead of anything queued meanwhile, which keeps the order.
        queue_.insert(queue_.begin(), std::make_move_iterator(local.begin() + static_cast<long>(i) + 1),
                      std::make_move_iterator(local.end()));
        throw;
    }
    return redraw_;
}

} // namespace orvix
