// The live view's context menu, the device-state export and the help command.
#include "app/MainModel.h"
#include "app/MainViewController.h"

#include "application/ApplicationInfo.h"
#include "application/IApplicationContext.h"
#include "helper/TextUtil.h"
#include "plugin_framework/PluginBase.h"
#include "view_interfaces/IMainView.h"

#include <spdlog/spdlog.h>

#include <filesystem>

namespace app {
namespace {

const char* const showSettingsEntry = "Show Settings";
const char* const showGenICamEntry = "Show GenICam Settings";
const char* const resetEntry = "Reset Properties";
const char* const exportEntry = "Export Device State...";

// The right click belongs to a plug-in that claims it (a measurement tool other than the selection tool).
bool pluginClaimsRightClick()
{
    for (const auto& plugin : MainModel::getPlugins()) {
        if (plugin && plugin->claimsRightClick()) {
            return true;
        }
    }
    return false;
}

} // namespace

void MainViewController::onShowContextMenu(int x, int y)
{
    if (pluginClaimsRightClick() || !model_->hasDevice() || view_->isFullScreen()) {
        return;
    }
    view_->showContextMenu(x, y,
                           {{showSettingsEntry, true, docks_->settingsViewOpen()},
                            {showGenICamEntry, true, docks_->genICamViewOpen()},
                            {"-", false, false},
                            {resetEntry, false, false},
                            {"-", false, false},
                            {exportEntry, false, false}});
}

void MainViewController::onContextMenu(std::string text, bool checked)
{
    try {
        if (text == showSettingsEntry) {
            // Through the command, so that the dock gets its controller and shows the device's features.
            if (checked) {
                onShowSettings();
            } else if (docks_->settingsViewOpen()) {
                view_->closePropertyView();
            }
        } else if (text == resetEntry) {
            onResetProperties();
        } else if (text == showGenICamEntry) {
            if (checked) {
                onShowGenICamSettings();
                updateDialogsMenu();
            } else {
                docks_->closeGenICamView();
            }
        } else if (text == exportEntry) {
            if (model_->hasDevice()) {
                exportDeviceState();
            }
        }
    } catch (const std::exception& e) {
        spdlog::error("{}", e.what());
    }
}

void MainViewController::exportDeviceState()
{
    const auto device = model_->device();
    std::wstring path;
    if (!application::get_application_context()->show_save_file_dialog(
            helper::toWide(exportEntry), L"JSON Files", {{L"JSON Files", L".json"}}, path, model_->stateDirectory())) {
        return;
    }
    // The device is left as it was: a recording is never interrupted, a stopped or paused stream is not
    // started.
    const bool restart = device->isRunning() && !device->isPaused() && !device->isRecording();
    if (restart) {
        device->stop();
    }
    const bool saved = device->saveDeviceStateToFile(path);
    if (restart) {
        model_->start();
    }
    if (!saved) {
        showMessage(L"Error",
                    L"Failed to export the device state to \"" + path + L"\". Check log file for more details.");
    }
}

void MainViewController::onShowHelp()
{
    showHelpPage(std::filesystem::path(application::get_program_directory()) / "doc" / "index.html");
}

void MainViewController::showHelpPage(const std::filesystem::path& page)
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(page, ec)) {
        spdlog::error("MainViewController::onShowHelp() failed: {} not found", page.string());
        showMessage(L"Error", L"The help page \"" + page.wstring() + L"\" is not installed.");
        return;
    }
    // A machine without a browser (or without a desktop to ask for one) opens nothing: the user gets the path.
    if (!application::get_application_context()->open_file(page.wstring())) {
        spdlog::error("MainViewController::onShowHelp() failed: no application opens {}", page.string());
        showMessage(L"Help", L"No web browser could be started for the help page. Open it in a browser of your "
                             L"choice:\n" +
                                 page.wstring());
    }
}

} // namespace app
