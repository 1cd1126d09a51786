#pragma once
#include "device/FlipState.h"
#include "helper/ParameterContainer.h"
#include "plugin_framework/IWorkspace.h"
#include "plugin_framework/PluginHelpers.h"
#include "plugins/sequence/SequenceNames.h"

#include "ImageUtil/image_descriptor.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace vyn {
class BufferPool;
}

namespace app {

// One device's image sequence: the seventeen settings (kept in "<device>_sequence2.json" in the user data
// folder), the state of a timed run or of one armed image, the file names of the run and the per-frame decision
// which frame is saved. The images themselves are written by the plug-in through onSaveImage.
//
// Threads: processFrame runs on the camera's frame thread; the rest on the GUI thread. The mutex guards the
// run state changes, the setters and the settings file; the read-outs for the dialogs take no lock. No
// callback runs with the mutex held while it may wait for the user: the overwrite question is asked before the
// lock is taken.
class ImageSequence2 : public Plugin::IWorkspace,
                       public helper::ParameterContainer,
                       public std::enable_shared_from_this<ImageSequence2> {
public:
    ImageSequence2(Plugin::PluginContext* context, vyn::DeviceInfo device);
    ~ImageSequence2() override;
    ImageSequence2(const ImageSequence2&) = delete;
    ImageSequence2& operator=(const ImageSequence2&) = delete;

    void setDevice(const vyn::DeviceInfo& info) override;

    void loadSettings();
    void saveSettings();
    // After settings were read from a file or the configuration: a prefix that is not a plain file name is
    // replaced by the default (logged), and with neither index nor time stamp the index is switched on.
    void validateSettings();
    std::wstring settingsPath() const { return settingsFile_.path(device); }
    // Saved now; later saves (the destructor's) are skipped until revive: a workspace kept after its device closed
    // must not overwrite what the device's next workspace saved.
    void retire();
    void revive();

    // The path the next due frame would get.
    std::wstring sequenceFilename() const;
    // The names the next run (or single image) may give, from its first number on.
    SequenceNames runNames(bool singleImage) const;
    // GUI thread. Both make the Pictures folder when it is the target and missing, then ask onOverwriteQuestion
    // when the target folder holds a file that the coming names may overwrite (the start always, a single image
    // while askBeforeOverwrite is set); a No leaves the workspace idle. Throw the folder scan's error.
    void startSequence();
    void requestSingleImage();
    void stopSequence();
    // Frame thread.
    void processFrame(const kelpix::image_descriptor& image);
    // Any thread, also inside onSaveImage: an image of that run was not written. The run ends with its first
    // such image, at its next frame or at stopRun, whichever comes first; true for that first image only, so
    // that the user is told once however many of the run's queued images fail after it.
    bool imageNotWritten(uint64_t run);
    // GUI thread: ends the run when it is still the one going on.
    void stopRun(uint64_t run);
    // The number of the run going on or last begun (a timed run or a single image); read inside onSaveImage it
    // is the run of the image being saved. 0 before the first run.
    uint64_t runNumber() const { return run_.load(); }

    // GUI thread: how the device's live view shows it, for the images to come. Any thread may read it, also
    // inside onSaveImage.
    void setViewTransform(const FlipState& transform);
    FlipState viewTransform() const;

    std::wstring summaryText() const;
    int64_t timeToNextMs() const;
    uint32_t remainingFrames() const;
    bool isRunning() const { return running_.load(); }
    bool isSingleShot() const { return singleShot_.load(); }
    uint32_t intervalSeconds() const;
    int64_t intervalMs() const;
    uint32_t endTimeTotalSeconds() const;
    uint32_t imageCount() const { return imageCount_.load(); }
    int64_t startTime() const { return startTime_.load(); }
    bool askBeforeOverwrite() const { return askBeforeOverwrite_.load(); }

    // Getters (no lock; the values are atomics or changed only on the GUI thread) and setters (under the mutex).
    std::wstring targetDirectory() const;
    std::wstring filenamePrefix() const;
    bool indexEnabled() const;
    int64_t index() const;
    bool timestampEnabled() const;
    std::wstring timestampFormat() const;
    bool millisecs() const;
    std::wstring imageFiletype() const;
    int64_t jpgQuality() const;
    std::wstring hotkey() const;
    int64_t intervallMinutes() const;
    int64_t intervallSeconds() const;
    bool endAfterTimeEnabled() const;
    int64_t endTimeMinutes() const;
    int64_t endTimeSeconds() const;
    bool endAfterFramesEnabled() const;
    int64_t endFrames() const;
    void setTargetDirectory(const std::wstring& value);
    // False, and nothing stored, for a prefix that is not a plain file name (isValidFilenamePrefix).
    bool setFilenamePrefix(const std::wstring& value);
    void setIndexEnabled(bool value);
    void setIndex(int64_t value);
    void setTimestampEnabled(bool value);
    void setTimestampFormat(const std::wstring& value);
    void setMillisecs(bool value);
    void setImageFiletype(const std::wstring& value);
    void setJpgQuality(int64_t value);
    void setHotkey(const std::wstring& value);
    void setIntervallMinutes(int64_t value);
    void setIntervallSeconds(int64_t value);
    void setEndAfterTimeEnabled(bool value);
    void setEndTimeMinutes(int64_t value);
    void setEndTimeSeconds(int64_t value);
    void setEndAfterFramesEnabled(bool value);
    void setEndFrames(int64_t value);

    // A prefix is a plain file name: not empty, no separator, no "." or "..", not rooted, no character a file
    // name cannot hold, and a file of that name can be made in the "tmp" folder of the user data folder given.
    static bool isValidFilenamePrefix(const std::wstring& text, const std::wstring& userDataFolder);

    // Asked on the GUI thread, with no lock held; true means go on.
    std::function<bool(std::wstring folder, std::wstring file)> onOverwriteQuestion;
    std::function<void(ImageSequence2&)> onSequenceStopped;
    std::function<void(ImageSequence2&)> onSequenceStarted;
    // Frame thread, with the mutex held: queue the image, never wait.
    std::function<void(ImageSequence2&, const kelpix::image_descriptor&, std::filesystem::path)> onSaveImage;

    // For the tests: the clock in milliseconds (the system's by default).
    std::function<int64_t()> clock;

private:
    int64_t now() const;
    // The file name for image number n of the run (index + n) at the time in 100-ns units since 1970.
    std::wstring filenameAt(uint64_t number, int64_t time100ns) const;
    // Asks when needed; false when the user said No. No lock held.
    bool confirmOverwrite(bool singleImage);
    void stopLocked();

    mutable std::mutex mutex_;
    std::atomic<bool> askBeforeOverwrite_{true};
    std::atomic<bool> running_{false};
    std::atomic<bool> singleShot_{false};
    std::atomic<int64_t> lastShotTime_{0};
    std::atomic<int64_t> startTime_{0};
    std::atomic<uint32_t> imageCount_{0};
    std::atomic<uint64_t> run_{0};
    std::atomic<uint64_t> failedRun_{0}; // the latest run that had an image not written
    DeviceSettingsFile settingsFile_{L"_sequence2.json"};
    // Its own lock: onSaveImage reads it while the mutex is held.
    mutable std::mutex transformMutex_;
    FlipState transform_;
    // Names handed out in the current second, so that two images within one second never share a name.
    std::set<std::wstring> recentNames_;
    int64_t recentSecond_ = -1;
    std::shared_ptr<vyn::BufferPool> bufferPool_;
    std::shared_ptr<helper::stringParameter> targetDirectory_, filenamePrefix_, timestampFormat_, imageFiletype_,
        hotkey_;
    std::shared_ptr<helper::boolParameter> indexEnabled_, timestampEnabled_, millisecs_, endAfterTimeEnabled_,
        endAfterFramesEnabled_;
    std::shared_ptr<helper::IntParameter> index_, jpgQuality_, intervallMinutes_, intervallSeconds_, endTimeMinutes_,
        endTimeSeconds_, endFrames_;
};

} // namespace app
