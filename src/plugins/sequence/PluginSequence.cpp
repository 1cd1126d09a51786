#include "plugins/sequence/PluginSequence.h"

#include "helper/Localization.h"
#include "helper/TextUtil.h"
#include "orvix_gui/input_manager.h"
#include "plugin_framework/IPluginDevice.h"
#include "plugin_framework/PluginContext.h"
#include "plugin_framework/PluginHelpers.h"
#include "view_interfaces/ILiveView.h"
#include "view_interfaces/IMenuButton.h"
#include "view_interfaces/IPropertyView.h"

#include <spdlog/spdlog.h>

#include <filesystem>

namespace app {

namespace {
// Key codes of the live view's input: Enter (also Return and the keypad's Enter) and Space.
constexpr int keyEnter = 28;
constexpr int keySpace = 57;
} // namespace

const std::vector<std::wstring> PluginSequence::hotkeys = {L"Space", L"Enter"};
const std::vector<std::wstring> PluginSequence::imageFileTypes = {L"PNG", L"BMP", L"JPG", L"TIFF"};
const std::vector<std::wstring> PluginSequence::timestampFormats = {L"HH-MM-SS", L"YY-MM-DD HH-MM-SS"};

PluginSequence::PluginSequence(Plugin::PluginContext* context) : PluginBase(context, "image-sequence")
{
    answerLink_->plugin = this;
    secondsUnit_ = Localization::getString("SequenceTimer/ShortcutSeconds");
    addTimeout(
        [this] {
            const auto workspace = activeWorkspace();
            if (workspace && workspace->isRunning()) {
                updateTimerDialog();
            }
            return true;
        },
        1000, -1);
}

PluginSequence::~PluginSequence()
{
    // Waits for an answer that is being handled.
    std::lock_guard lock(answerLink_->mutex);
    answerLink_->plugin = nullptr;
}

std::shared_ptr<ImageSequence2> PluginSequence::existingWorkspace(const vyn::DeviceInfo& device)
{
    std::lock_guard lock(workspaceMutex);
    const auto it = workspaces.find(Plugin::deviceKey(device));
    return it == workspaces.end() ? nullptr : std::dynamic_pointer_cast<ImageSequence2>(it->second);
}

std::shared_ptr<ImageSequence2> PluginSequence::activeWorkspace()
{
    const auto selected = context ? context->selectedDevice() : nullptr;
    return selected ? getWorkspace<ImageSequence2>(selected->deviceInfo()) : nullptr;
}

void PluginSequence::onLoad()
{
    if (!context) {
        return;
    }
    const std::wstring tab = Localization::getString("Menu/Tab/Capture");
    const std::wstring group = Localization::getString("Menu/Group/CaptureSequence");
    auto button = [&](const char* key, const char* tip, const wchar_t* icon,
                      void (PluginSequence::*click)()) -> IMenuButton* {
        IMenuButton* item = context->addMenuButton(tab, group, Localization::getString(key));
        if (item) {
            item->setToolTip(Localization::getString(tip));
            item->setIcon(icon);
            item->onClicked.push_back([this, click](IViewBase*) { (this->*click)(); });
        }
        return item;
    };
    saveToSequenceButton_ = button("Menu/Items/SaveToSequence", "Tooltip/SequenceSave", L"save_to_sequence2.png",
                                   &PluginSequence::requestSingleImage);
    sequenceSettingsButton_ = button("Menu/Items/SequenceSettings", "Tooltip/SequenceSettings",
                                     L"sequence_settings2.png", &PluginSequence::onShowSequenceSettingsDialog);
    sequenceTimerButton_ = button("Menu/Items/SequenceTimer", "Tooltip/SequenceTimer", L"timer2.png",
                                  &PluginSequence::onShowSequenceTimerDialog);
}

void PluginSequence::onUnload()
{
    std::map<std::string, std::shared_ptr<Plugin::IWorkspace>> removed;
    std::shared_ptr<ImageSequence2> kept;
    {
        std::lock_guard lock(deviceEventMutex_);
        closeDialogs();
        std::lock_guard mapLock(workspaceMutex);
        removed.swap(workspaces);
        kept = std::move(lastClosedWorkspace_);
    }
    // The kept workspace saved when its device closed; only the live ones save now, as they go.
}

void PluginSequence::updateUI()
{
    updateSettingsDialog();
    updateTimerDialog();
}

void PluginSequence::installCallbacks(ImageSequence2& workspace)
{
    workspace.onSaveImage = [this](ImageSequence2& ws, const kelpix::image_descriptor& image,
                                   std::filesystem::path path) { saveSequenceImage(ws, image, path); };
    workspace.onSequenceStarted = [this](ImageSequence2&) { beginInvoke([this] { updateUI(); }); };
    workspace.onSequenceStopped = [this](ImageSequence2&) { beginInvoke([this] { updateUI(); }); };
    workspace.onOverwriteQuestion = [this](std::wstring folder, std::wstring file) {
        return confirmOverwrite(folder, file);
    };
}

void PluginSequence::refreshTransform(ImageSequence2& workspace)
{
    FlipState transform;
    if (context && context->liveViewTransform(workspace.getDevice(), transform)) {
        workspace.setViewTransform(transform);
    }
}

void PluginSequence::deviceOpened(const vyn::DeviceInfo& device)
{
    {
        std::lock_guard lock(deviceEventMutex_);
        const auto workspace = getWorkspace<ImageSequence2>(device);
        installCallbacks(*workspace);
        refreshTransform(*workspace);
    }
    updateUI();
}

void PluginSequence::deviceClosed(const vyn::DeviceInfo& device)
{
    std::shared_ptr<ImageSequence2> previous;
    {
        std::lock_guard lock(deviceEventMutex_);
        const auto workspace = existingWorkspace(device);
        if (!workspace) {
            return;
        }
        workspace->stopSequence();
        // Saved now and not again, so that the kept copy never overwrites what a later workspace of the device
        // saved.
        workspace->retire();
        previous = std::move(lastClosedWorkspace_);
        lastClosedWorkspace_ = workspace;
        removeWorkspace(device);
    }
}

void PluginSequence::rebindWorkspace(const vyn::DeviceInfo& device)
{
    {
        std::lock_guard lock(deviceEventMutex_);
        if (lastClosedWorkspace_) {
            lastClosedWorkspace_->revive();
            setWorkspace(device, lastClosedWorkspace_);
        }
    }
    updateUI();
}

void PluginSequence::frameReceived(const vyn::DeviceInfo& device, const kelpix::image_descriptor& frame)
{
    if (const auto workspace = existingWorkspace(device)) {
        try {
            workspace->processFrame(frame);
        } catch (const std::exception& e) {
            spdlog::error("PluginSequence::frameReceived failed: {}", e.what());
        }
    }
}

void PluginSequence::deviceSelected(const vyn::DeviceInfo&)
{
    updateUI();
}

void PluginSequence::viewTransformChanged(const vyn::DeviceInfo& device, bool horizontalFlip, bool verticalFlip, float,
                                          float rotation)
{
    if (const auto workspace = existingWorkspace(device)) {
        workspace->setViewTransform(viewFlipState(rotation, horizontalFlip, verticalFlip));
    }
}

std::string PluginSequence::serialize(const vyn::DeviceInfo& device)
{
    const auto workspace = getWorkspace<ImageSequence2>(device);
    return workspace ? workspace->toJson() : std::string();
}

void PluginSequence::deserialize(const vyn::DeviceInfo& device, std::string text)
{
    const auto workspace = getWorkspace<ImageSequence2>(device);
    workspace->fromJson(text);
    workspace->validateSettings();
}

void PluginSequence::keyHit(ILiveView* view)
{
    if (!view || (context && context->isTextInputFocused())) {
        return;
    }
    const auto input = view->inputManager();
    const auto workspace = input ? activeWorkspace() : nullptr;
    if (!workspace) {
        return;
    }
    const std::wstring hotkey = workspace->hotkey();
    if ((input->key_hits(keyEnter) != 0 && hotkey == L"Enter") ||
        (input->key_hits(keySpace) != 0 && hotkey == L"Space")) {
        requestSingleImage();
    }
}

void PluginSequence::runGuarded(const char* operation, const std::function<void(ImageSequence2&)>& action)
{
    const auto workspace = activeWorkspace();
    if (!workspace) {
        return;
    }
    refreshTransform(*workspace);
    try {
        action(*workspace);
    } catch (const std::exception& e) {
        spdlog::error("PluginSequence::{} failed: {}", operation, e.what());
        const std::wstring folder = workspace->targetDirectory();
        std::error_code ec;
        const bool missing = !std::filesystem::exists(std::filesystem::path(folder), ec);
        context->showMessage(L"Error", std::wstring(L"The image sequence could not start: the target folder ") +
                                           (missing ? L"does not exist" : L"cannot be read") + L".\n" + folder);
    }
    updateUI();
}

void PluginSequence::requestSingleImage()
{
    runGuarded("requestSingleImage", [](ImageSequence2& ws) { ws.requestSingleImage(); });
}

void PluginSequence::startSequence()
{
    runGuarded("startSequence", [](ImageSequence2& ws) { ws.startSequence(); });
}

void PluginSequence::stopSequence()
{
    if (const auto workspace = activeWorkspace()) {
        workspace->stopSequence();
    }
    updateUI();
}

void PluginSequence::saveSequenceImage(ImageSequence2& workspace, const kelpix::image_descriptor& image,
                                       const std::filesystem::path& path)
{
    if (!context) {
        return;
    }
    const QueuedImage queued{workspace.weak_from_this(), workspace.getDevice(), workspace.runNumber(),
                             workspace.isSingleShot(), path};
    // The device's own turn and flips, whichever device is selected.
    context->saveImage(image, workspace.viewTransform(), queued.device, path.wstring(),
                       static_cast<int>(workspace.jpgQuality()),
                       [link = std::weak_ptr<AnswerLink>(answerLink_), queued](const std::wstring& error) {
                           const auto held = link.lock();
                           if (!held) {
                               return;
                           }
                           std::lock_guard lock(held->mutex);
                           if (held->plugin) {
                               held->plugin->imageAnswered(queued, error);
                           }
                       });
}

void PluginSequence::imageAnswered(const QueuedImage& image, const std::wstring& error)
{
    if (error.empty()) {
        const std::wstring text = L"Saved to sequence:\n" + image.path.filename().wstring();
        beginInvoke([this, device = image.device, text] { context->showToast(device, text); });
        return;
    }
    spdlog::error("PluginSequence: {} was not saved: {}", helper::toUtf8(image.path.wstring()), helper::toUtf8(error));
    const auto workspace = image.workspace.lock();
    // The images of the run still queued fail alike: the user hears of the first.
    if (!workspace || !workspace->imageNotWritten(image.run)) {
        return;
    }
    const std::wstring where = L" could not be saved in the folder " + image.path.parent_path().wstring() + L".\n";
    const std::wstring text =
        image.single ? L"The image " + image.path.filename().wstring() + where + error
                     : L"The image sequence stopped: the image " + image.path.filename().wstring() + where + error;
    beginInvoke([this, weak = image.workspace, run = image.run, text] {
        if (const auto ws = weak.lock()) {
            ws->stopRun(run);
        }
        updateUI();
        context->showMessage(L"Error", text);
    });
}

bool PluginSequence::confirmOverwrite(const std::wstring& folder, const std::wstring& file)
{
    const std::wstring text = L"There are files in the directory " + folder + L"\\, e.g. " + file +
                              L" that may be overwritten while saving the image sequence. Continue?";
    return !context || context->askYesNo(L"Warning", text);
}

} // namespace app
