#pragma once
#include "plugin_framework/PluginBase.h"
#include "plugins/sequence/ImageSequence2.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace app {

class IMenuButton;
class IPropertyView;
class IPropertyViewFilenameParameter;
class IPropertyViewInfoParamater;
class IPropertyViewListParameter;
class IPropertyViewPushParamater;
class IPropertyViewRangeParameter;
class IPropertyViewStringParameter;
class IPropertyViewSwitchParamater;

// Image sequences ("image-sequence"): saves frames of the selected device as image files, one by the hotkey
// or the ribbon button, or a timed run started in the timer dialog. Every device keeps its settings and run in
// an ImageSequence2; the images go to the application model's save worker.
//
// Threads: frameReceived runs on the frame thread and takes only the workspace map's lock and the workspace's;
// everything else on the GUI thread. The device-event mutex serialises the device events of the GUI thread;
// no lock is held while a question is open.
class PluginSequence : public Plugin::PluginBase {
public:
    static const std::vector<std::wstring> hotkeys;
    static const std::vector<std::wstring> imageFileTypes;
    static const std::vector<std::wstring> timestampFormats;

    explicit PluginSequence(Plugin::PluginContext* context);
    ~PluginSequence() override;

    void updateUI() override;
    void onLoad() override;
    void onUnload() override;
    void keyHit(ILiveView* view) override;
    void deviceOpened(const vyn::DeviceInfo& device) override;
    void deviceClosed(const vyn::DeviceInfo& device) override;
    void rebindWorkspace(const vyn::DeviceInfo& device) override;
    void frameReceived(const vyn::DeviceInfo& device, const kelpix::image_descriptor& frame) override;
    void deviceSelected(const vyn::DeviceInfo& device) override;
    void viewTransformChanged(const vyn::DeviceInfo& device, bool horizontalFlip, bool verticalFlip, float zoom,
                              float rotation) override;
    std::string serialize(const vyn::DeviceInfo& device) override;
    void deserialize(const vyn::DeviceInfo& device, std::string text) override;

    std::shared_ptr<ImageSequence2> activeWorkspace();
    // Ribbon button and hotkey; the timer dialog's Start and Stop.
    void requestSingleImage();
    void startSequence();
    void stopSequence();
    // Frame thread: queues the image. When the save worker has written it, the device's live view says so; the
    // first image of a run that is not written ends the run, and the user is told once why.
    void saveSequenceImage(ImageSequence2& workspace, const kelpix::image_descriptor& image,
                           const std::filesystem::path& path);
    // GUI thread: the question before files may be overwritten; true to go on.
    bool confirmOverwrite(const std::wstring& folder, const std::wstring& file);

    void onShowSequenceSettingsDialog();
    void onShowSequenceTimerDialog();
    void updateSettingsDialog();
    void updateTimerDialog();
    void updateTimerButtons(bool startEnabled, bool stopEnabled, bool settingsEnabled);

    IPropertyView* settingsDialog() const { return settingsDialog_; }
    IPropertyView* timerDialog() const { return timerDialog_; }
    std::wstring secondsUnit() const { return secondsUnit_; }

private:
    // The save worker may answer after the plug-in is gone (the host drops the plug-ins before the model's
    // worker ends): answers reach the plug-in through this link, which the destructor cuts.
    struct AnswerLink {
        std::mutex mutex;
        PluginSequence* plugin = nullptr;
    };
    struct QueuedImage {
        std::weak_ptr<ImageSequence2> workspace;
        vyn::DeviceInfo device;
        uint64_t run = 0;
        bool single = false;
        std::filesystem::path path;
    };
    // The save worker's thread, or the frame thread for an image that was not queued.
    void imageAnswered(const QueuedImage& image, const std::wstring& error);

    std::shared_ptr<ImageSequence2> existingWorkspace(const vyn::DeviceInfo& device);
    void installCallbacks(ImageSequence2& workspace);
    void refreshTransform(ImageSequence2& workspace);
    // Runs a start or a single image; a folder that cannot be listed is told to the user.
    void runGuarded(const char* operation, const std::function<void(ImageSequence2&)>& action);
    void buildSettingsDialog();
    void buildTimerDialog();
    void closeDialogs();
    void chooseTargetDirectory();
    void onPrefixEdited(const std::wstring& text);
    void onIndexEnabled(bool v);
    void onTimestampEnabled(bool v);
    void onMillisecsEnabled(bool v);
    void onEndAfterTime(bool v);
    void onEndAfterFrames(bool v);
    void onTimestampFormatSelected(const std::wstring& text);
    void onImageFileTypeSelected(const std::wstring& text);
    void onHotkeySelected(const std::wstring& text);
    // Runs the row handler's work on the active workspace unless the dialog is being filled.
    void withWorkspace(bool thenTimer, const std::function<void(ImageSequence2&)>& work);

    std::wstring secondsUnit_ = L"sec";
    std::shared_ptr<AnswerLink> answerLink_ = std::make_shared<AnswerLink>();
    std::mutex deviceEventMutex_;
    bool updatingDialogs_ = false;
    std::shared_ptr<ImageSequence2> lastClosedWorkspace_;
    IMenuButton* saveToSequenceButton_ = nullptr;
    IMenuButton* sequenceSettingsButton_ = nullptr;
    IMenuButton* sequenceTimerButton_ = nullptr;

    IPropertyView* timerDialog_ = nullptr;
    std::shared_ptr<IPropertyViewStringParameter> nextFileRow_, endOfSequenceRow_, intervalRow_, timeToNextRow_;
    std::shared_ptr<IPropertyViewPushParamater> startRow_, stopRow_, settingsRow_;

    IPropertyView* settingsDialog_ = nullptr;
    std::shared_ptr<IPropertyViewFilenameParameter> targetRow_;
    std::shared_ptr<IPropertyViewStringParameter> prefixRow_;
    std::shared_ptr<IPropertyViewSwitchParamater> indexEnabledRow_, timestampEnabledRow_, millisecsRow_,
        endAfterTimeRow_, endAfterFramesRow_;
    std::shared_ptr<IPropertyViewRangeParameter> indexRow_, qualityRow_, intervalMinutesRow_, intervalSecondsRow_,
        endMinutesRow_, endSecondsRow_, endFramesRow_;
    std::shared_ptr<IPropertyViewListParameter> timestampFormatRow_, fileTypeRow_, hotkeyRow_;
    std::shared_ptr<IPropertyViewInfoParamater> infoRow_;
};

} // namespace app
