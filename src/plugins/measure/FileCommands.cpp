/*
 * Asks the user for a file, hands it to the active workspace and reports how that went. Every
 * command goes through askFile, which settles the workspace and the folder; an empty result ends
 * the command without a word. Saving and the settings commands report failures that arrive as
 * exceptions, the CSV export one that arrives as false. Loading objects is different: it returns
 * at once and reports later through the callbacks it gives to the workspace.
 */
#include "plugins/measure/FileCommands.h"

#include "plugins/measure/Settings.h"

#include "helper/FileUtil.h"
#include "helper/KnownFolders.h"
#include "helper/Localization.h"
#include "helper/TextUtil.h"
#include "plugin_framework/PluginContext.h"

#include <spdlog/spdlog.h>

#include <filesystem>
#include <stdexcept>

namespace Measure {
namespace {

// A reason as the end of a sentence.
std::wstring sentence(const std::string& reason)
{
    // "disk full" becomes "disk full."; a reason that already ends in a full stop, exclamation
    // mark or question mark is kept as it is, and an empty one becomes a lone full stop.
    std::wstring text = helper::toWide(reason);
    if (text.empty() || (text.back() != L'.' && text.back() != L'!' && text.back() != L'?')) {
        text += L'.';
    }
    return text;
}

// Only the building stage has counts to show, so it leaves the switch and is completed below, for
// example "building the objects, 20 of 300...".
std::wstring progressText(const std::wstring& file, const LoadProgress& progress)
{
    std::wstring text = L"Loading measure objects from " + file + L": ";
    switch (progress.stage) {
    case LoadProgress::Reading:
        return text + L"reading the file...";
    case LoadProgress::Checking:
        return text + L"checking the objects...";
    case LoadProgress::Building:
        break;
    }
    return text + L"building the objects, " + std::to_wstring(progress.done) + L" of " +
           std::to_wstring(progress.total) + L"...";
}

} // namespace

FileCommands::FileCommands(app::Plugin::PluginContext* context, Hooks hooks) : context(context), hooks(std::move(hooks))
{
}

std::shared_ptr<Workspace> FileCommands::askFile(const FileQuestion& question, std::wstring& file)
{
    // Taken before the dialog opens: the command works on the workspace that was active when the
    // user called it, even if the selection changes while the dialog is up.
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
    // Reached only after a choice, so a cancelled dialog leaves the remembered folder alone.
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
    // The write reports failure by throwing; the log and the user both get the reason, and nothing
    // leaves this method as an exception.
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
    const std::wstring name = std::filesystem::path(file).filename().wstring();
    const auto status = [this](const std::wstring& text) {
        if (hooks.status) {
            hooks.status(text);
        }
    };
    status(L"Loading measure objects from " + name + L"...");
    // Held weakly so that the callback does not keep the workspace alive during a load. If it is
    // gone by the end, the count below is 0.
    std::weak_ptr<Workspace> loaded = workspace;
    workspace->loadObjectsFile(
        helper::toUtf8(file),
        [this, status, name, loaded](const std::string& error) {
            // An empty error means success.
            if (error.empty()) {
                const auto target = loaded.lock();
                const std::size_t count = target ? target->objectCount() : 0;
                status(L"Loaded " + std::to_wstring(count) + (count == 1 ? L" measure object" : L" measure objects") +
                       L" from " + name + L".");
                return;
            }
            status(L"The measure objects were not loaded from " + name + L".");
            // A box rather than a toast: the user picked this file just now and must learn why nothing changed.
            hooks.showMessage(L"Load Objects", L"The measure objects were not loaded: " + sentence(error) +
                                                   L"\nThe objects shown are unchanged.");
        },
        [status, name](const LoadProgress& progress) { status(progressText(name, progress)); });
}

void FileCommands::exportCsv()
{
    std::wstring file;
    const auto workspace = askFile(
        {true, Localization::getString("Measure/ExportCSV") + L"...", L"CSV Files", {{L"Text CSV", L".csv"}}}, file);
    // No exception is expected here: the export answers with false, and an empty workspace means
    // that the user chose no file.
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
            // A refused content is thrown so that it shares the catch below with a file that could
            // not be read: one log entry and one notice for both.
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
        // The microscopes are turned into text before the write is called, so a failure while
        // building that text does not reach the file.
        helper::writeDocumentFile(file, workspace->writeMicroscopes());
    } catch (const std::exception& e) {
        spdlog::error("Failed to save measure-configuration. what(): {}", e.what());
        hooks.tell(L"The measure settings were not saved: " + file);
    }
    return true;
}

} // namespace Measure
