#pragma once
#include "application/IApplicationContext.h"

#include <QPixmap>

#include <map>
#include <memory>
#include <string>

namespace app {
class MainModel;
class MainViewController;
class QtMainView;
} // namespace app

namespace application {

// The Qt implementation of the application context.
class qt_context : public IApplicationContext {
public:
    qt_context();
    ~qt_context() override;
    qt_context(const qt_context&) = delete;
    qt_context& operator=(const qt_context&) = delete;

    void set_application_name(const std::string& name) override;
    void run(int argc, char** argv) override;
    void shutdown() override;
    std::pair<float, float> get_screen_scale() override;
    std::shared_ptr<orvix::OpenGL::Pixelbuffer> create_pixel_buffer(int width, int height, int pitch,
                                                                    orvix::PixelFormat format) override;
    std::shared_ptr<orvix::Graphics> create_graphics(const kelpix::image_descriptor& frame) override;
    bool show_open_file_dialog(const std::wstring& caption, const std::wstring& allFilesTitle,
                               std::vector<std::pair<std::wstring, std::wstring>> filters, std::wstring& file,
                               std::wstring& folder) override;
    bool show_save_file_dialog(const std::wstring& caption, const std::wstring& allFilesTitle,
                               std::vector<std::pair<std::wstring, std::wstring>> filters, std::wstring& file,
                               std::wstring& folder) override;
    bool show_save_image_dialog(const std::wstring& caption, std::wstring& file, std::wstring& folder,
                                std::wstring& extension) override;
    bool show_directory_dialog(const std::wstring& startFolder, std::wstring& chosenFolder) override;
    bool show_input_dialog(std::wstring title, std::wstring label, std::wstring& value) override;
    bool open_file(const std::wstring& path) override;
    void exit(int code) override;
    void restart(int argc, char** argv) override;
    bool is_text_input_focused() override;
    bool is_live_view_focused() override;

    // Images of the resource folder by file name, loaded once; a missing file is logged once and stays null.
    // GUI thread only.
    QPixmap get_pixmap(const std::wstring& name);

    // The main window made by run; null before and after run. run destroys it after the event loop, before the
    // QApplication goes, so no caller may keep it beyond run.
    std::shared_ptr<app::QtMainView> main_window() const { return mainWindow_; }

private:
    // What lives only as long as the QApplication of run: the controller, the main window, the model and the
    // images. Called at the end of run, before the QApplication is destroyed.
    void releaseWindowObjects();
    bool showFileDialog(bool save, const std::wstring& caption, const std::wstring& allFilesTitle,
                        const std::vector<std::pair<std::wstring, std::wstring>>& filters, std::wstring& file,
                        std::wstring& folder);

    std::map<std::wstring, QPixmap> pixmaps_;
    std::shared_ptr<app::MainModel> model_;
    std::shared_ptr<app::QtMainView> mainWindow_;
    // The only owner of the main controller.
    std::unique_ptr<app::MainViewController> controller_;
    std::string applicationName_;
    float scaleX_ = 1.0f;
    float scaleY_ = 1.0f;
};

// Initialises the camera library; binding calls in the default error mode then throw. Failure is logged.
bool init_camera_library();

} // namespace application
