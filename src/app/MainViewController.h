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
    // Reads the window settings itself.
    MainViewController(std::shared_ptr<IMainView> view, std::shared_ptr<MainModel> model);
    // Takes the window settings that the caller read at start-up, so that the file is read once.
    MainViewController(std::shared_ptr<IMainView> view, std::shared_ptr<MainModel> model,
                       const WindowSettings& settings);
    ~MainViewController();
    MainViewController(const MainViewController&) = delete;
    MainViewController& operator=(const MainViewController&) = delete;

    // Reads the window settings; a missing file gives the defaults, a damaged one is logged
    // ("Failed to load file. what(): {}") and gives what was read up to the damage. The damaged file is kept
    // beside, renamed to "window_settings.json.broken" (or ".N.broken" when that exists), so that the next write
    // does not replace it unseen; the log names it.
    static WindowSettings readWindowSettings();
    // Writes the remembered geometry, the maximized state and the current language; failures are logged
    // ("Failed to save file. what(): {}"). A stored or chosen language whose file exists but failed to load stays
    // the stored language: a broken language file does not turn the user's choice back to English.
    void writeWindowSettings();

    void onClose();

private:
    void applyWindowSettings(const WindowSettings& settings);
    void register_main_view_events();

    std::shared_ptr<IMainView> view_;
    std::shared_ptr<MainModel> model_;
    orvix::Vec2<int> windowPosition_;
    orvix::Vec2<int> windowSize_;
    // The language the settings named or the user chose last, loaded or not.
    std::wstring language_;
    // Last member: the handlers on the view go quiet before anything they use is destroyed.
    HandlerScope handlers_;
};

} // namespace app
