#include "plugins/measure/FileCommands.h"

#include "plugins/measure/Settings.h"

#include "helper/FileUtil.h"
#include "helper/KnownFolders.h"
#include "helper/Localization.h"
#include "helper/TextUtil.h"
#include "plugin_framework/PluginContext.h"

#include <spdlog/spdlog.h>

#include <stdexcept>

namespace Measure {

FileCommands::FileCommands(app::Plugin::PluginContext* context, Hooks hooks) : context(context), hooks(std::move(hooks))
{
}

std::shared_ptr<Workspace> FileCommands::askFile(const FileQuestion& question, std::wstring& file)
{
    const auto workspace = hooks.activeWorkspace();
    if (!workspace || !context) {
        return nullptr;
    }
    auto& settings = PluginSettings::instance();
    std::wstring folder = settings.getString(L"lastDirectory");
    if (question.documentsWhenUnset && (folder.empty() || folder == L"/")) {
        folder = helper::knownFolderPath(helper::FolderDocuments);
    }
    const auto& q = question;
    const bool chosen = q.save ? context->showSaveFileDialog(q.title, q.caption, q.filters, file, folder)
                               : context->showOpenFileDialog(q.title, q.caption, q.filters, file, folder);
    if (!chosen) {
        return nullptr;
    }
    if (q.remember) {
        settings.setString(L"lastDirectory", folder);
    }
    return workspace;
}

void FileCommands::saveObjects()
{
    std::wstring file;
    const std::wstring filterName = Localization::getString("Measure/TarvikObjectsFiles");
    const auto workspace = askFile({true,
                                    Localization::getString("Measure/SaveObjects") + L"...",
                                    filterName,
                                    {{filterName, L".tvko"}},
                                    true,
                                    true},
                                   file);
    if (!workspace) {
        return;
    }
    try {
        workspace->writeObjectsFile(file);
    } catch (const std::exception& e) {
        spdlog::error("Failed to save measure objects. what(): {}", e.what());
        hooks.tell(L"The measure objects were not saved: " + helper::toWide(e.what()));
    }
}

void FileCommands::loadObjects()
{
    std::wstring file;
    // Loading objects leaves the remembered folder as it was.
    const auto workspace =
        askFile({false, L"Load Objects", L"Tarvik Objects Files ", {{L"Tarvik Objects Files", L".tvko"}}, false}, file);
    if (!workspace) {
        return;
    }
    const std::string error = workspace->readObjectsFile(helper::toUtf8(file));
    if (!error.empty()) {
        // A box rather than a toast: the user picked this file just now and must learn why nothing changed.
        hooks.showMessage(L"Load Objects", L"The measure objects were not loaded: " + helper::toWide(error) +
                                               L"\nThe objects shown are unchanged.");
    }
}

void FileCommands::exportCsv()
{
    std::wstring file;
    const auto workspace = askFile(
        {true, Localization::getString("Measure/ExportCSV") + L"...", L"CSV Files", {{L"Text CSV", L".csv"}}}, file);
    if (workspace && !workspace->exportCsv(file)) {
        hooks.tell(L"The measurements were not exported: " + file);
    }
}

bool FileCommands::loadSettings()
{
    std::wstring file;
    const auto workspace =
        askFile({false, L"Load Measure Settings...", L"JSON Files", {{L"JSON Files", L".json"}}}, file);
    if (!workspace) {
        return false;
    }
    try {
        // A file that cannot be read whole leaves the microscopes as they are: they are saved over the camera's own
        // file when it closes.
        if (!workspace->readMicroscopes(helper::readStoredFile(file, helper::maxMicroscopeFileBytes), true)) {
            throw std::runtime_error("not a measure settings file");
        }
    } catch (const std::exception& e) {
        spdlog::error("Failed to load measure settings from {}: {}", helper::toUtf8(file), e.what());
        hooks.tell(L"The measure settings were not loaded: " + file);
    }
    return true;
}

bool FileCommands::saveSettings()
{
    std::wstring file;
    const auto workspace =
        askFile({true, L"Save Measure Settings...", L"JSON Files", {{L"JSON Files", L".json"}}}, file);
    if (!workspace) {
        return false;
    }
    try {
        helper::writeDocumentFile(file, workspace->writeMicroscopes());
    } catch (const std::exception& e) {
        spdlog::error("Failed to save measure-configuration. what(): {}", e.what());
        hooks.tell(L"The measure settings were not saved: " + file);
    }
    return true;
}

} // namespace Measure
