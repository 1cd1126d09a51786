#pragma once
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kelpix {
struct image_descriptor;
}
namespace orvix {
enum PixelFormat : int;
class Graphics;
namespace OpenGL {
class Pixelbuffer;
}
} // namespace orvix

namespace application {

// The one object through which the program reaches the Qt application and the desktop. Dialogs, open_file,
// exit, restart and the focus questions run on the GUI thread.
class IApplicationContext {
public:
    virtual ~IApplicationContext();

    virtual void set_application_name(const std::string& name) = 0;
    // Runs the Qt application until its event loop ends (and starts the new process when a restart was asked).
    virtual void run(int argc, char** argv) = 0;
    // Deletes the main controller; called by main after the log was shut down.
    virtual void shutdown() = 0;
    // The primary screen's device pixel ratio (horizontal, vertical).
    virtual std::pair<float, float> get_screen_scale() = 0;
    // Needs an OpenGL context current on the calling thread.
    virtual std::shared_ptr<orvix::OpenGL::Pixelbuffer> create_pixel_buffer(int width, int height, int pitch,
                                                                            orvix::PixelFormat format) = 0;
    // A graphics object painting into the frame's memory (formats 1 to 13, else std::runtime_error); may be called
    // on any thread, each object used by one thread.
    virtual std::shared_ptr<orvix::Graphics> create_graphics(const kelpix::image_descriptor& frame) = 0;
    // Filter lists are (display name, extension with dot) pairs.
    virtual bool show_open_file_dialog(const std::wstring& caption, const std::wstring& allFilesTitle,
                                       std::vector<std::pair<std::wstring, std::wstring>> filters, std::wstring& file,
                                       std::wstring& folder) = 0;
    virtual bool show_save_file_dialog(const std::wstring& caption, const std::wstring& allFilesTitle,
                                       std::vector<std::pair<std::wstring, std::wstring>> filters, std::wstring& file,
                                       std::wstring& folder) = 0;
    virtual bool show_save_image_dialog(const std::wstring& caption, std::wstring& file, std::wstring& folder,
                                        std::wstring& extension) = 0;
    virtual bool show_directory_dialog(const std::wstring& startFolder, std::wstring& chosenFolder) = 0;
    virtual bool show_input_dialog(std::wstring title, std::wstring label, std::wstring& value) = 0;
    // Hands the file to the desktop's default application; false when no application could be started for it.
    virtual bool open_file(const std::wstring& path) = 0;
    // Ends the event loop; -1 asks for a restart.
    virtual void exit(int code) = 0;
    virtual void restart(int argc, char** argv) = 0;
    virtual bool is_text_input_focused() = 0;
    virtual bool is_live_view_focused() = 0;
};

// The process's context, made on the first call (by main, before other threads exist) through the factory
// that the program installed, and named after the application title. Throws std::logic_error when no factory
// was installed.
std::shared_ptr<IApplicationContext> get_application_context();

// The Qt context builds the model, window and controller of subsystems that come after this library, so the
// program installs how the context is made (once, before the first get_application_context call) instead of
// this library linking them.
using ApplicationContextFactory = std::shared_ptr<IApplicationContext> (*)();
void set_application_context_factory(ApplicationContextFactory factory);

} // namespace application
