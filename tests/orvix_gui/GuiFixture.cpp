/*
 * Drives a gui without a window for tests and records what it draws and raises. GuiEnv writes the
 * resource files, builds the gui on fake input and a recording driver, and turns each simulated
 * mouse action into one or more frames. A frame lets the gui read the input state and then
 * dispatches the queued messages. Painting is separate and refills the driver's list of
 * operations, which the query methods filter. EventLog turns control events into strings so that
 * their order can be compared.
 */
#include "GuiFixture.h"

#include <filesystem>
#include <fstream>

namespace guitest {

orvix::Rect DrawOp::target() const
{
    // Only the translation is applied. Origin and size are truncated separately: x 10.6 with tx
    // 0.6 gives 11, and a width of 4.9 adds 4, so the right edge is 15.
    int x1 = static_cast<int>(x + transform.tx);
    int y1 = static_cast<int>(y + transform.ty);
    return {x1, y1, x1 + static_cast<int>(w), y1 + static_cast<int>(h)};
}

void RecordingDriver::record(DrawOp::Kind kind, float x, float y, float w, float h, orvix::Image* image)
{
    // Captures the colour, transform and clip in force at this call. Alpha is truncated, so 0.5
    // becomes 127, and it must stay within 0 to 1 to fit the byte. The image is kept as a plain
    // pointer and is not owned.
    DrawOp op{kind,       x,     y,    w, h, {rgb_[0], rgb_[1], rgb_[2], static_cast<uint8_t>(alpha_ * 255.0f)},
              transform_, clip_, image};
    ops.push_back(op);
}

std::vector<DrawOp> RecordingDriver::fills() const
{
    std::vector<DrawOp> out;
    for (const auto& op : ops)
        if (op.kind == DrawOp::Fill)
            out.push_back(op);
    return out;
}

std::vector<DrawOp> RecordingDriver::fills_of(orvix::Color c) const
{
    std::vector<DrawOp> out;
    // Alpha is ignored, so a translucent fill matches too.
    for (const auto& op : fills())
        if (op.color.r == c.r && op.color.g == c.g && op.color.b == c.b)
            out.push_back(op);
    return out;
}

int RecordingDriver::glyphs() const
{
    int n = 0;
    for (const auto& op : ops)
        n += op.kind == DrawOp::Region;
    // Each Region operation adds one, whatever image it came from.
    return n;
}

void GuiEnv::write_resources(const std::filesystem::path& dir, const std::optional<std::string>& theme)
{
    const auto data = testsupport::dataDir();
    for (const char* file : {"arial.ttf", "cursor.png"})
        std::filesystem::copy_file(data / file, dir / file, std::filesystem::copy_options::overwrite_existing);
    // A supplied theme replaces the stock one under the same file name. Binary mode keeps its
    // bytes unchanged on Windows.
    if (theme)
        std::ofstream(dir / "windows10.json", std::ios::binary) << *theme;
    else
        std::filesystem::copy_file(data / "windows10.json", dir / "windows10.json",
                                   std::filesystem::copy_options::overwrite_existing);
    orvix::set_base_directory(dir.wstring());
}

GuiEnv::GuiEnv(const std::optional<std::string>& theme, int w, int h)
{
    // The files and base directory have to be in place before the gui is built.
    write_resources(dir.path(), theme);
    driver = std::make_shared<RecordingDriver>();
    context = std::make_shared<FakeContext>(w, h);
    graphics = std::make_unique<orvix::Graphics>(driver, context);
    gui = std::make_unique<orvix::gui>(graphics.get(), &input);
    // The root's own layout message and anything the set-up posted are not what tests look at.
    gui->process_messages();
}

GuiEnv::~GuiEnv()
{
    // The gui was given a raw pointer to graphics, so it has to go first.
    gui.reset();
    graphics.reset();
}

void GuiEnv::frame()
{
    gui->process_input();
    gui->process_messages();
    // Wheel movement and key hits last for one frame, while position and button state persist
    // until changed.
    input.mouse.wheel = 0.0f;
    input.hits.fill(0);
}

void GuiEnv::move(int x, int y)
{
    input.mouse.x = x;
    input.mouse.y = y;
    frame();
}

// Zero means held down and one means up. Button 0 is left, 1 is right and any other value is
// middle.
void GuiEnv::press(int button)
{
    (button == 0 ? input.mouse.left : button == 1 ? input.mouse.right : input.mouse.middle) = 0;
    frame();
}

void GuiEnv::release(int button)
{
    (button == 0 ? input.mouse.left : button == 1 ? input.mouse.right : input.mouse.middle) = 1;
    frame();
}

void GuiEnv::click(int x, int y)
{
    // Takes three frames, so the gui sees the move, the press and the release as separate steps.
    move(x, y);
    press();
    release();
}

void GuiEnv::paint()
{
    // Dropping the old operations makes later queries describe this paint alone.
    driver->ops.clear();
    gui->render(*graphics);
}

void EventLog::attach(orvix::Control& c, const std::string& prefix)
{
    // The handlers hold a pointer to this log, so it must outlive any event the control raises.
    // The prefix is copied. Attaching twice to one control records each event twice.
    auto add = [this, prefix](const std::string& name) { events.push_back(prefix + name); };
    c.on_mouse_enter.push_back([add](auto, const auto&) { add("enter"); });
    c.on_mouse_leave.push_back([add](auto, const auto&) { add("leave"); });
    c.on_mouse_down.push_back([add](auto, const auto&) { add("down"); });
    c.on_mouse_up.push_back([add](auto, const auto&) { add("up"); });
    c.on_click.push_back([add](auto, const auto&) { add("click"); });
    c.on_double_click.push_back([add](auto, const auto&) { add("double"); });
    c.on_mouse_move.push_back([add](auto, const auto&) { add("move"); });
    c.on_mouse_wheel.push_back([add](auto, const auto&) { add("wheel"); });
    c.on_focus_in.push_back([add](auto, const auto&) { add("focus_in"); });
    c.on_focus_out.push_back([add](auto, const auto&) { add("focus_out"); });
    // The numeric key code is appended, so key 13 is logged as key_down13 after the prefix.
    c.on_key_down.push_back([add](auto, const orvix::key_event_args& k) { add("key_down" + std::to_string(k.key)); });
    c.on_key_up.push_back([add](auto, const orvix::key_event_args& k) { add("key_up" + std::to_string(k.key)); });
    c.on_key_hit.push_back([add](auto, const orvix::key_event_args& k) { add("key_hit" + std::to_string(k.key)); });
    c.on_timer.push_back([add](auto, const auto&) { add("timer"); });
}

} // namespace guitest
