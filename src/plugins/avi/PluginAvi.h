#pragma once
#include "plugin_framework/PluginBase.h"
#include "plugins/avi/AviWorkspace.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

namespace app {

class IMenuButton;
class IMenuListButton;
class IPropertyView;
class IPropertyViewFilenameParameter;
class IPropertyViewListParameter;
class IPropertyViewRangeParameter;
class IPropertyViewSwitchParamater;

// Video recording ("avi-capture"): records the selected device's stream, turned, flipped and overlaid like its
// live view, into an MP4 file (H264 or H265) through the device controller's writer. Its ribbon tab starts,
// pauses, resumes and stops the recording of the selected device and opens the settings page, the file-name
// dialog and the codec choice; every device keeps its own settings in an AviWorkspace.
//
// Threads: frameReceived runs on the frame thread and takes no lock of the plug-in (only the workspace map's and
// the workspace's), so one device's frames never wait for another's or for the GUI; devicePropertiesChanged
// may run on a notification thread and only queues work; everything else runs on the GUI thread. The plug-in
// mutex guards the ribbon and page pointers; it is never held across a modal question.
class PluginAvi : public Plugin::PluginBase {
public:
    explicit PluginAvi(Plugin::PluginContext* context);
    ~PluginAvi() override;

    void updateUI() override;
    void onLoad() override;
    void onUnload() override;
    void deviceOpened(const vyn::DeviceInfo& device) override;
    void deviceClosed(const vyn::DeviceInfo& device) override;
    void frameReceived(const vyn::DeviceInfo& device, const kelpix::image_descriptor& frame) override;
    void deviceSelected(const vyn::DeviceInfo& device) override;
    void devicePropertiesChanged(const vyn::DeviceInfo& device) override;
    void viewTransformChanged(const vyn::DeviceInfo& device, bool horizontalFlip, bool verticalFlip, float zoom,
                              float rotation) override;
    std::string serialize(const vyn::DeviceInfo& device) override;
    void deserialize(const vyn::DeviceInfo& device, std::string text) override;

    // The workspace of the device selected in the main window; empty when none is selected.
    std::shared_ptr<AviWorkspace> activeWorkspace();

    // Ribbon items.
    void startCapture();
    void togglePause();
    void stopCapture();
    void showSettingsPage();
    void chooseFileName();
    void selectCodec(const std::wstring& codec);
    // Settings page rows.
    void onQualityChanged(int64_t value);
    void onUseBitRateChanged(bool value);
    void onBitRateChanged(int64_t value);
    void onHardwareEncodingChanged(bool value);

    // Any thread, with the workspace's mutex held: queues the ribbon's refresh.
    void onStateChanged(AviWorkspace& workspace);
    // Whether the file can be written without changing it: an existing file opens for appending, else a test
    // file of a fresh name can be made (and is removed) in its folder.
    static bool checkTargetWritable(const std::wstring& path);
    // The folder the file goes to ("." for a bare name).
    static std::filesystem::path targetFolder(const std::wstring& path);

    IPropertyView* settingsPage() const { return settingsPage_; }

private:
    // The stored workspace of the device without making one (frames and notifications must not create one:
    // that asks the model for the open devices, which only the GUI thread may).
    std::shared_ptr<AviWorkspace> existingWorkspace(const vyn::DeviceInfo& device);
    // The workspace of the device, taken out of the map.
    std::shared_ptr<AviWorkspace> takeWorkspace(const vyn::DeviceInfo& device);
    void refreshTransform(AviWorkspace& workspace);
    void updateRibbon(const std::shared_ptr<AviWorkspace>& workspace);
    void refreshSettingsPage(AviWorkspace& workspace);
    void closeSettingsPage();

    std::mutex mutex_;
    IMenuButton* startButton_ = nullptr;
    IMenuButton* pauseButton_ = nullptr;
    IMenuButton* stopButton_ = nullptr;
    IMenuButton* settingsButton_ = nullptr;
    IMenuButton* filenameButton_ = nullptr;
    IMenuListButton* codecButton_ = nullptr;
    IPropertyView* settingsPage_ = nullptr;
    bool updatingPage_ = false; // GUI thread
    std::shared_ptr<IPropertyViewFilenameParameter> filenameRow_;
    std::shared_ptr<IPropertyViewListParameter> codecRow_;
    std::shared_ptr<IPropertyViewRangeParameter> qualityRow_;
    std::shared_ptr<IPropertyViewRangeParameter> bitRateRow_;
    std::shared_ptr<IPropertyViewSwitchParamater> hardwareRow_;
    std::shared_ptr<IPropertyViewSwitchParamater> useBitRateRow_;
};

} // namespace app
