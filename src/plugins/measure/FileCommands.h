#pragma once
#include "plugins/measure/Workspace.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace app::Plugin {
class PluginContext;
}

namespace Measure {

// The ribbon's and the microscope dock's file commands on the selected device's workspace: save and load its
// objects ("*.tvko"), export its measurements as CSV, load and save its microscopes as JSON. Each asks the user
// for the file in the remembered folder (PluginSettings' "lastDirectory") and tells the user what failed.
// GUI thread.
class FileCommands {
public:
    // What the commands need of the plug-in and its host.
    struct Hooks {
        std::function<std::shared_ptr<Workspace>()> activeWorkspace; // empty without a selected device
        std::function<void(const std::wstring&)> tell;               // a short notice where the user looks
        std::function<void(const std::wstring& title, const std::wstring& text)> showMessage; // a box
        std::function<void(const std::wstring&)> status; // the status line, in place of the one before
    };
    // The context asks the user for the files; without one nobody is asked and nothing is done.
    FileCommands(app::Plugin::PluginContext* context, Hooks hooks);

    void saveObjects();
    // The file is loaded away from the GUI thread, its progress in the status line; a refusal is told in a box.
    void loadObjects();
    void exportCsv();
    // Both true once the user chose a file, whether or not it worked: the dock then shows the microscopes held.
    bool loadSettings();
    bool saveSettings();

private:
    struct FileQuestion {
        bool save = false;
        std::wstring title;
        std::wstring caption;
        std::vector<std::pair<std::wstring, std::wstring>> filters;
        // The chosen folder becomes the remembered "lastDirectory".
        bool remember = true;
        // An unset (or root) remembered folder opens the Documents folder.
        bool documentsWhenUnset = false;
    };
    // The selected device's workspace once the user chose a file in the remembered folder; empty without one or
    // when cancelled (nothing remembered then).
    std::shared_ptr<Workspace> askFile(const FileQuestion& question, std::wstring& file);

    app::Plugin::PluginContext* context;
    Hooks hooks;
};

} // namespace Measure
