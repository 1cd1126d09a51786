/*
 * Lets code that needs an application context run in a test with no window system behind it. Its
 * methods keep no state: actions do nothing, and questions get a fixed answer, so a test that
 * needs another outcome derives from it and replaces that method.
 */
#pragma once
#include "application/IApplicationContext.h"

#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// An application context without Qt: every dialog is cancelled and nothing is made. Tests override what they
// play.
class FakeApplicationContext : public application::IApplicationContext {
public:
    void set_application_name(const std::string&) override {}
    void run(int, char**) override {}
    void shutdown() override {}
    // A scale of one leaves sizes unchanged when they are multiplied or divided by it.
    std::pair<float, float> get_screen_scale() override { return {1.0f, 1.0f}; }
    std::shared_ptr<orvix::OpenGL::Pixelbuffer> create_pixel_buffer(int, int, int, orvix::PixelFormat) override
    {
        // The pointer is null, so code that draws into the buffer needs an override that makes
        // one.
        return {};
    }
    std::shared_ptr<orvix::Graphics> create_graphics(const kelpix::image_descriptor&) override { return {}; }
    bool show_open_file_dialog(const std::wstring&, const std::wstring&,
                               std::vector<std::pair<std::wstring, std::wstring>>, std::wstring&,
                               std::wstring&) override
    {
        // False comes back with the output strings untouched: they still hold what the caller put
        // in.
        return false;
    }
    bool show_save_file_dialog(const std::wstring&, const std::wstring&,
                               std::vector<std::pair<std::wstring, std::wstring>>, std::wstring&,
                               std::wstring&) override
    {
        return false;
    }
    bool show_save_image_dialog(const std::wstring&, std::wstring&, std::wstring&, std::wstring&) override
    {
        return false;
    }
    bool show_directory_dialog(const std::wstring&, std::wstring&) override { return false; }
    bool show_input_dialog(std::wstring, std::wstring, std::wstring&) override { return false; }
    bool open_file(const std::wstring&) override { return false; }
    void exit(int) override {}
    void restart(int, char**) override {}
    // Neither focus question is ever answered with yes, so code that asks sees no focused text
    // field or live view.
    bool is_text_input_focused() override { return false; }
    bool is_live_view_focused() override { return false; }
};

} // namespace testsupport
