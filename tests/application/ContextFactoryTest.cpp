#include "application/ApplicationInfo.h"
#include "application/IApplicationContext.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// A context that only remembers its name: the factory's part is what is under test.
class NamedContext : public application::IApplicationContext {
public:
    void set_application_name(const std::string& n) override { name = n; }
    void run(int, char**) override {}
    void shutdown() override {}
    std::pair<float, float> get_screen_scale() override { return {1.0f, 1.0f}; }
    std::shared_ptr<orvix::OpenGL::Pixelbuffer> create_pixel_buffer(int, int, int, orvix::PixelFormat) override
    {
        return {};
    }
    std::shared_ptr<orvix::Graphics> create_graphics(const kelpix::image_descriptor&) override { return {}; }
    bool show_open_file_dialog(const std::wstring&, const std::wstring&,
                               std::vector<std::pair<std::wstring, std::wstring>>, std::wstring&,
                               std::wstring&) override
    {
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
    void open_file(const std::wstring&) override {}
    void exit(int) override {}
    void restart(int, char**) override {}
    bool is_text_input_focused() override { return false; }
    bool is_live_view_focused() override { return false; }

    std::string name;
};

int g_made = 0;

TEST(ApplicationContext, MadeOnceByTheInstalledFactoryAndNamedAfterTheApplicationTitle)
{
    EXPECT_THROW(application::get_application_context(), std::logic_error) << "no factory installed yet";
    application::set_application_context_factory([]() -> std::shared_ptr<application::IApplicationContext> {
        ++g_made;
        return std::make_shared<NamedContext>();
    });
    const auto first = application::get_application_context();
    const auto second = application::get_application_context();
    EXPECT_EQ(first, second);
    EXPECT_EQ(g_made, 1);
    EXPECT_EQ(static_cast<NamedContext&>(*first).name, application::get_application_title());
}

} // namespace
