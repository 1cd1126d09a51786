#pragma once
#include "orvix/Vec2.h"
#include "qtview/interfaces/IViewBase.h"

#include <memory>
#include <string>

namespace app {

class IMainView;
class MainModel;

// The stored window state: "window_settings.json" in the user data folder.
struct WindowSettings {
    std::wstring language = L"en-US";
    int left = 64;
    int top = 64;
    int right = 1024;
    int bottom = 768;
    bool maximized = false;
};

// Wires the main window's events to commands. Lives on the GUI thread; deleted after the event loop ended, before
// the main window. Its handlers on the window do nothing once it is gone.
class MainViewController {
public:
    MainViewController(std::shared_ptr<IMainView> view, std::shared_ptr<MainModel> model);
    ~MainViewController();
    MainViewController(const MainViewController&) = delete;
    MainViewController& operator=(const MainViewController&) = delete;

    // Reads the window settings; a missing file gives the defaults, a damaged one is logged
    // ("Failed to load file. what(): {}") and gives what was read up to the damage.
    static WindowSettings readWindowSettings();
    // Writes the remembered geometry, the maximized state and the current language; failures are logged
    // ("Failed to save file. what(): {}").
    void writeWindowSettings();

    void onClose();

private:
    void loadWindowSettings();
    void register_main_view_events();

    std::shared_ptr<IMainView> view_;
    std::shared_ptr<MainModel> model_;
    orvix::Vec2<int> windowPosition_;
    orvix::Vec2<int> windowSize_;
    // Last member: the handlers on the view go quiet before anything they use is destroyed.
    HandlerScope handlers_;
};

} // namespace app
