#include "plugins/avi/PluginAvi.h"

#include "helper/KnownFolders.h"
#include "helper/Localization.h"
#include "helper/TextUtil.h"
#include "plugin_framework/IPluginDevice.h"
#include "plugin_framework/PluginContext.h"
#include "plugin_framework/PluginHelpers.h"
#include "view_interfaces/IMenuButton.h"
#include "view_interfaces/IMenuListButton.h"
#include "view_interfaces/IPropertyView.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <filesystem>
#include <fstream>
#include <iostream>

#include <stdlib.h>
#include <unistd.h>

namespace app {

namespace fs = std::filesystem;

namespace {

// What became of a recording its device's close ended: the file and the frames it keeps and lost, or that nothing
// was recorded. A recording closed before a frame reached it has begun no file, so none is named.
std::wstring endOfRecording(const std::wstring& file, const std::optional<AviWorkspace::Recorded>& recorded)
{
    using Localization::fillIn, Localization::getString;
    const std::wstring finished = fillIn(getString("Messages/RecordingFinished"), file);
    if (!recorded) {
        return finished;
    }
    const std::wstring dropped =
        fillIn(getString("Messages/RecordingFramesDropped"), std::to_wstring(recorded->dropped));
    if (recorded->kept == 0) {
        return getString("Messages/RecordingNothing") + (recorded->dropped > 0 ? L" " + dropped : L"");
    }
    return finished + L" " + fillIn(getString("Messages/RecordingFramesKept"), std::to_wstring(recorded->kept)) + L" " +
           dropped;
}

} // namespace

PluginAvi::PluginAvi(Plugin::PluginContext* context) : PluginBase(context, "avi-capture") {}

PluginAvi::~PluginAvi() = default;

std::shared_ptr<AviWorkspace> PluginAvi::existingWorkspace(const vyn::DeviceInfo& device)
{
    std::lock_guard lock(workspaceMutex);
    const auto it = workspaces.find(Plugin::deviceKey(device));
    return it == workspaces.end() ? nullptr : std::dynamic_pointer_cast<AviWorkspace>(it->second);
}

std::shared_ptr<AviWorkspace> PluginAvi::takeWorkspace(const vyn::DeviceInfo& device)
{
    std::lock_guard lock(workspaceMutex);
    const auto it = workspaces.find(Plugin::deviceKey(device));
    if (it == workspaces.end()) {
        return nullptr;
    }
    auto taken = std::dynamic_pointer_cast<AviWorkspace>(it->second);
    workspaces.erase(it);
    return taken;
}

std::shared_ptr<AviWorkspace> PluginAvi::activeWorkspace()
{
    const auto selected = context ? context->selectedDevice() : nullptr;
    if (!selected) {
        return nullptr;
    }
    return getWorkspace<AviWorkspace>(selected->deviceInfo());
}

void PluginAvi::refreshTransform(AviWorkspace& workspace)
{
    FlipState transform;
    const bool found = context && context->liveViewTransform(workspace.getDevice(), transform);
    workspace.setViewTransform(found, transform);
}

void PluginAvi::onLoad()
{
    if (!context) {
        return;
    }
    const std::wstring tab = Localization::getString("AviCapture/AviCapture");
    auto button = [&](const char* key, const wchar_t* group, const wchar_t* icon, const char* tip,
                      void (PluginAvi::*click)()) -> IMenuButton* {
        IMenuButton* item = context->addMenuButton(tab, group, Localization::getString(key));
        if (!item) {
            return nullptr;
        }
        item->setToolTip(Localization::getString(tip));
        item->setIcon(icon);
        item->onClicked.push_back([this, click](IViewBase*) { (this->*click)(); });
        return item;
    };
    startButton_ =
        button("AviCapture/Start", L"General", L"start_capture.png", "Tooltip/AviStart", &PluginAvi::startCapture);
    pauseButton_ = button("AviCapture/Pause", L"General", L"pause.png", "Tooltip/AviPause", &PluginAvi::togglePause);
    if (pauseButton_) {
        pauseButton_->setCheckable(true);
    }
    stopButton_ = button("AviCapture/Stop", L"General", L"stop.png", "Tooltip/AviStop", &PluginAvi::stopCapture);
    settingsButton_ = button("AviCapture/Settings", L"Settings", L"Settings.png", "Tooltip/AviProperties",
                             &PluginAvi::showSettingsPage);
    filenameButton_ =
        button("AviCapture/Filename", L"Settings", L"filename.png", "Tooltip/AviFilename", &PluginAvi::chooseFileName);
    codecButton_ = context->addMenuListButton(tab, L"Settings", Localization::getString("AviCapture/Codec"));
    if (codecButton_) {
        codecButton_->setToolTip(Localization::getString("Tooltip/AviCodec"));
        codecButton_->setIcon(L"codec.png");
        codecButton_->addEntry(L"H264");
        codecButton_->addEntry(L"H265");
        const auto workspace = activeWorkspace();
        codecButton_->checkEntry(workspace ? helper::toWide(workspace->codec()) : L"H264");
        codecButton_->onEntryChosen.push_back([this](IViewBase*, std::wstring text, int) { selectCodec(text); });
    }
    updateUI();
}

void PluginAvi::onUnload()
{
    std::map<std::string, std::shared_ptr<Plugin::IWorkspace>> removed;
    {
        std::lock_guard lock(mutex_);
        closeSettingsPage();
        std::lock_guard mapLock(workspaceMutex);
        removed.swap(workspaces);
    }
    // Outside the locks: finishing a recording waits for its encoder.
    removed.clear();
}

void PluginAvi::updateUI()
{
    const auto workspace = activeWorkspace();
    std::lock_guard lock(mutex_);
    updateRibbon(workspace);
    if (!workspace) {
        closeSettingsPage();
    } else if (settingsPage_) {
        refreshSettingsPage(*workspace);
    }
}

void PluginAvi::updateRibbon(const std::shared_ptr<AviWorkspace>& workspace)
{
    const bool active = workspace != nullptr;
    const bool recording = active && workspace->isRecording();
    const bool paused = recording && workspace->isPaused();
    // A stopped recording whose file is being finished is ending: nothing of it can be stopped or paused any more,
    // and nothing starts before its file is done.
    const bool ending = active && workspace->isEnding();
    auto set = [](IMenuButtonBase* item, bool enabled) {
        if (item) {
            item->setEnabled(enabled);
        }
    };
    set(startButton_, active && !recording && !ending);
    set(pauseButton_, recording);
    set(stopButton_, recording);
    set(filenameButton_, active && !recording && !ending);
    set(codecButton_, active && !recording && !ending);
    set(settingsButton_, active);
    if (pauseButton_) {
        pauseButton_->setChecked(paused);
    }
    // The list shows the codec of the device the ribbon now acts on.
    if (codecButton_ && active) {
        codecButton_->checkEntry(helper::toWide(workspace->codec()));
    }
}

void PluginAvi::deviceOpened(const vyn::DeviceInfo& device)
{
    {
        std::lock_guard lock(mutex_);
        refreshTransform(*getWorkspace<AviWorkspace>(device));
    }
    updateUI();
}

void PluginAvi::deviceClosed(const vyn::DeviceInfo& device)
{
    std::shared_ptr<AviWorkspace> closed;
    {
        std::lock_guard lock(mutex_);
        closed = takeWorkspace(device);
    }
    if (closed) {
        // Finished and saved now, while the device's controller still lives: whoever still holds the workspace
        // must not later save its settings over those of the device's next workspace.
        const bool wasRecording = closed->isRecording();
        const auto recorded = closed->stopRecording();
        closed->retire();
        // The user did not stop this recording: what became of it is told with the close (or the loss).
        if (wasRecording && context) {
            context->tellOnClose(device, endOfRecording(closed->filename(), recorded));
        }
    }
}

void PluginAvi::frameReceived(const vyn::DeviceInfo& device, const kelpix::image_descriptor& frame)
{
    if (const auto workspace = existingWorkspace(device)) {
        workspace->addFrame(frame);
    }
}

void PluginAvi::deviceSelected(const vyn::DeviceInfo&)
{
    updateUI();
}

void PluginAvi::devicePropertiesChanged(const vyn::DeviceInfo& device)
{
    const auto workspace = existingWorkspace(device);
    if (workspace && !workspace->isRecording()) {
        beginInvoke([this] { updateUI(); });
    }
}

void PluginAvi::viewTransformChanged(const vyn::DeviceInfo& device, bool horizontalFlip, bool verticalFlip, float,
                                     float rotation)
{
    if (const auto workspace = existingWorkspace(device)) {
        workspace->setViewTransform(true, viewFlipState(rotation, horizontalFlip, verticalFlip));
    }
}

std::string PluginAvi::serialize(const vyn::DeviceInfo& device)
{
    try {
        return getWorkspace<AviWorkspace>(device)->toJson();
    } catch (const std::exception& e) {
        spdlog::error("PluginAvi::serialize failed: {0}", e.what());
        return {};
    }
}

void PluginAvi::deserialize(const vyn::DeviceInfo& device, std::string text)
{
    getWorkspace<AviWorkspace>(device)->fromJson(text);
}

void PluginAvi::onStateChanged(AviWorkspace& workspace)
{
    // A copy of the device, never the workspace: the task may run after the workspace is gone.
    beginInvoke([this, device = workspace.getDevice()] {
        const auto active = activeWorkspace();
        if (active && active->getDevice() == device) {
            updateUI();
        }
    });
}

void PluginAvi::startCapture()
{
    const auto workspace = activeWorkspace();
    if (!workspace) {
        return;
    }
    const std::wstring file = workspace->filename();
    const std::string name = fs::path(file).filename().string();
    std::error_code ec;
    // No lock is held while a box is open: frames and the other devices go on meanwhile.
    if (fs::exists(fs::path(file), ec)) {
        const std::string text = fmt::format(
            "The file {0} does already exist. Do you really want to overwrite this previously recorded video?", name);
        if (!context->askYesNo(L"Info", helper::toWide(text))) {
            return;
        }
    }
    // Clips go to the Documents folder unless the user chose another; a fresh account has none yet.
    const fs::path folder = targetFolder(file);
    helper::makeMissingKnownFolder(folder.wstring(), helper::FolderDocuments);
    bool writable = false;
    try {
        writable = checkTargetWritable(file);
    } catch (const std::exception& e) {
        spdlog::error("PluginAvi::startCapture failed: {}", e.what());
    }
    if (!writable) {
        const std::string text =
            fs::is_directory(folder, ec)
                ? fmt::format("The file '{0}' or the directory '{1}' is not writeable.\nCheck the write permissions "
                              "for this file or directory. ",
                              name, folder.string())
                : fmt::format("The directory '{1}' for the file '{0}' does not exist.\nChoose another file name or "
                              "create the directory. ",
                              name, folder.string());
        context->showMessage(L"Error", helper::toWide(text));
        return;
    }
    // The device may have been closed or changed while a box was open: only its current workspace records.
    if (activeWorkspace() != workspace) {
        return;
    }
    workspace->setStateChanged([this](AviWorkspace& changed) { onStateChanged(changed); });
    refreshTransform(*workspace);
    workspace->startRecording();
    updateUI();
}

void PluginAvi::togglePause()
{
    std::lock_guard lock(mutex_);
    if (const auto workspace = activeWorkspace()) {
        if (workspace->isPaused()) {
            workspace->resume();
        } else {
            workspace->pause();
        }
    }
}

void PluginAvi::stopCapture()
{
    std::shared_ptr<AviWorkspace> workspace;
    {
        std::lock_guard lock(mutex_);
        workspace = activeWorkspace();
    }
    if (!workspace) {
        return;
    }
    // The encoder drains and the file is finished on the workspace's thread; the GUI thread is told at the end.
    const std::wstring file = workspace->filename();
    const bool ending = workspace->endRecording([this, file](const std::optional<AviWorkspace::Recorded>& recorded) {
        beginInvoke([this, file, recorded] {
            // A recording that lost frames says so at its end, with the counts the status bar keeps until the next
            // one.
            if (recorded && recorded->dropped > 0 && context) {
                context->showStatusMessage(endOfRecording(file, recorded));
            }
            updateUI();
        });
    });
    if (ending) {
        updateUI();
    }
}

bool PluginAvi::checkTargetWritable(const std::wstring& path)
{
    const fs::path target(path);
    std::error_code ec;
    if (fs::exists(target, ec)) {
        std::ofstream probe(target, std::ios::app | std::ios::binary);
        return probe.good();
    }
    const fs::path folder = targetFolder(path);
    if (!fs::is_directory(folder, ec)) {
        std::cerr << "Directory does not exist: " << folder.string() << "\n";
        return false;
    }
    // A name of its own, made exclusively: whatever the folder already holds is never opened, let alone removed.
    std::string probe = (folder / ".vantrel-write-test-XXXXXX").string();
    const int fd = ::mkstemp(probe.data());
    if (fd < 0) {
        return false;
    }
    ::close(fd);
    fs::remove(probe); // throws the file-system error "remove" when the test file stays
    return true;
}

fs::path PluginAvi::targetFolder(const std::wstring& path)
{
    const fs::path folder = fs::path(path).parent_path();
    return folder.empty() ? fs::path(".") : folder;
}

} // namespace app
