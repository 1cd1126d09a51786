#pragma once

#include "orvix_gui/Control.h"
#include "orvix_gui/IGui.h"
#include "orvix_gui/Style.h"
#include "orvix_gui/input_manager.h"
#include "orvix_gui/null_input_manager.h"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace orvix {

// Root of the retained-mode GUI of one drawing surface: the control tree, the theme read from
// "windows10.json", hover/focus/press bookkeeping, the message queue and the input pass.
//
// Threads: everything runs on the thread that drives the gui, except post_message (and Control::invoke),
// which any thread may call. Lock order: gui mutex (held for a whole input pass) before queue mutex.
class gui : public IGui {
public:
    gui(Graphics* graphics, input_manager* input);
    ~gui() override;

    gui(const gui&) = delete;
    gui& operator=(const gui&) = delete;

    void initialize(Graphics* graphics);

    // IGui
    std::shared_ptr<Style> get_style(const std::string& name) override;
    std::shared_ptr<Control> root() override { return root_control_; }
    MouseState mouse_state() override { return mouse_; }
    std::vector<std::shared_ptr<IControl>>& popups() override { return popup_stack_; }
    Graphics* graphics() override { return graphics_target_; }
    void forget_control(const std::shared_ptr<IControl>& control) override;
    Color get_color(const std::string& name) override;
    void post_message(const Message& msg) override;
    std::shared_ptr<IControl> focused_control() override { return focus_; }
    void set_focused_control(const std::shared_ptr<IControl>& control) override { focus_ = control; }
    void request_redraw(const Message&) override { redraw_ = true; }
    std::mutex& mutex() override { return gui_mutex_; }
    ImageFont* default_font() override { return default_font_; }

    ImageFont* get_font(const std::string& name);
    void render(Graphics& g);
    void set_mouse_enabled(bool enabled) { mouse_enabled_ = enabled; }
    void shutdown();

    // Samples the input context once and posts what changed; returns whether the tree needs painting.
    bool process_input();
    // Dispatches everything queued so far; messages posted meanwhile wait for the next call.
    bool process_messages();
    void send_message(const std::shared_ptr<IControl>& control, Message& msg);

    bool initialized() const { return initialized_; }
    bool needs_redraw() const { return redraw_; }
    size_t queued_messages();

private:
    bool process_input_locked();
    void process_mouse(const std::shared_ptr<IControl>& hit);
    void process_keys();
    void post_to(const std::shared_ptr<IControl>& target, int32_t type, int32_t button);

    void load_theme(const std::string& text);
    Color parse_color(const std::string& text);
    void parse_style(const nlohmann::json& value, Style& style);
    ImageFont* resolve_font(const std::string& name);

    std::mutex gui_mutex_;
    bool initialized_ = false;
    bool mouse_enabled_ = true;
    bool redraw_ = true;
    std::array<bool, key_count> key_state_{};
    Vec2<int> last_position_{0, 0};
    std::array<std::shared_ptr<IControl>, 3> pressed_;
    std::array<bool, 3> button_down_{};
    std::array<int64_t, 3> last_click_{};
    MouseState mouse_{};
    std::shared_ptr<IControl> hover_;
    std::shared_ptr<IControl> focus_;
    std::vector<std::shared_ptr<IControl>> popup_stack_;
    std::shared_ptr<Control> root_control_;
    Graphics* graphics_target_ = nullptr;
    std::map<std::string, Color> colors_;
    std::map<std::string, std::shared_ptr<Style>> styles_;
    std::map<std::string, ImageFont*> fonts_;
    ImageFont* default_font_ = nullptr;
    std::shared_ptr<Image> cursor_;
    std::mutex queue_mutex_;
    std::vector<Message> queue_;
    input_manager* input_;
};

} // namespace orvix
