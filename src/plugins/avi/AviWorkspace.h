#pragma once
#include "device/FlipState.h"
#include "helper/ParameterContainer.h"
#include "plugin_framework/IWorkspace.h"
#include "plugin_framework/PluginHelpers.h"

#include "ImageUtil/image_descriptor.h"
#include "orvix/IImageBuffer.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace vyn {
class BufferPool;
} // namespace vyn

namespace app {

class IVideoRecorder;

// One device's video recording: its settings (the parameters "codec", "useBitRate", "quality", "bitrate",
// "hardwareEncoding" and "filename", kept in "<device>_avi-settings.json" in the user data folder), whether a
// recording runs or is paused, and the per-frame path that turns the frame like the device's live view, lets
// every plug-in draw its overlay into it and hands it to the device controller's encoder.
//
// Threads: addFrame runs on the camera's frame thread, everything else on the GUI thread. The workspace mutex
// guards the parameters, the view transform and the recording's controller, and is never held while a frame is
// drawn or queued; the frame mutex guards the frame buffer (taken before the workspace mutex where both are).
// The flags are atomic so that the ribbon reads them without waiting for a frame. A user's Stop finishes its file on
// the workspace's ending thread (endRecording), which takes only the workspace mutex, and not while it waits for
// the file. Nothing here waits for the GUI thread.
class AviWorkspace : public Plugin::IWorkspace, public helper::ParameterContainer {
public:
    AviWorkspace(Plugin::PluginContext* context, vyn::DeviceInfo device);
    // Finishes a running recording and, unless retired, writes the settings file.
    ~AviWorkspace() override;
    AviWorkspace(const AviWorkspace&) = delete;
    AviWorkspace& operator=(const AviWorkspace&) = delete;

    // Takes the device, the writer's bit-rate limits and then the device's settings file.
    void setDevice(const vyn::DeviceInfo& info) override;

    // Called after every change of the recording state, on the thread that made it, with the mutex held: it may
    // only queue work. Set under the mutex: a frame may raise it meanwhile.
    void setStateChanged(std::function<void(AviWorkspace&)> listener);

    // GUI thread. Opens the device controller's writer with the settings; false (the controller told the user)
    // when the device is not open or the writer refused. Nothing when a recording runs.
    bool startRecording();
    // What a finished recording's file keeps and what it lost of the frames offered to it.
    struct Recorded {
        int64_t kept = 0;
        int64_t dropped = 0;
    };
    // Finishes the video file, without the mutex held; also after the device left the model's list, as long as its
    // controller lives. The counts of the recording it finished; none when none ran or its controller was gone.
    // An ending begun by endRecording is waited for first (its counts go to its own listener).
    std::optional<Recorded> stopRecording();
    // GUI thread. The user's Stop: the recording ends at once and its encoder drains and its file is finished on the
    // workspace's ending thread, which then calls stateChanged and ended (on that thread) with what stopRecording
    // would return. isEnding holds meanwhile and no recording starts. False when none ran.
    bool endRecording(std::function<void(std::optional<Recorded>)> ended);
    bool isEnding() const { return ending_.load(); }
    // GUI thread. Returns once the last Stop's file is finished and its listener told.
    void waitForEnding();
    void pause();
    void resume();
    bool isRecording() const { return recording_.load(); }
    bool isPaused() const { return paused_.load(); }
    // GUI thread. How the device's live view shows it, for the frames to come; without a live view nothing is
    // recorded.
    void setViewTransform(bool hasLiveView, const FlipState& transform);

    // Frame thread. Records the frame while recording and not paused.
    void addFrame(const kelpix::image_descriptor& image);

    // GUI thread. The open device's recorder; null when the device is not open.
    std::shared_ptr<IVideoRecorder> findRecorder();
    // The bit rate for "quality" at the device's size and frame rate, in the writer's unit; "bitrate" without an
    // open device. The caller holds the mutex (or is the only user).
    int computeBitRate();
    // The limits of the writer's "BitRate" for the codec; false, arguments untouched, when it cannot tell.
    bool queryBitRateRange(int64_t& minimum, int64_t& maximum, int64_t& value);
    // Takes the writer's limits into "bitrate" and sets it to requested (the writer's own value for 0), clamped.
    void applyBitRateRange(int requested);
    std::string bitRateUnit() const;

    void loadSettings();
    void saveSettings();
    // Writes the settings file now and never again: a workspace that left the plug-in's map must not later
    // overwrite what a newer workspace of the same device saved.
    void retire();
    std::wstring settingsPath() const;

    std::string codec() const;
    bool useBitRate() const;
    int64_t quality() const;
    int64_t bitRate() const;
    bool hardwareEncoding() const;
    std::wstring filename() const;
    void setCodec(const std::string& codec);
    void setUseBitRate(bool value);
    void setQuality(int64_t value);
    void setBitRate(int64_t value);
    void setHardwareEncoding(bool value);
    void setFilename(const std::wstring& file);

    // Frames handed to the encoder since the last start; for the ribbon's status and the tests.
    int64_t framesRecorded() const { return framesRecorded_.load(); }

private:
    int computeBitRateLocked();
    // Clears the flags after the controller ended the recording on its own (a failed frame).
    void endedByController(const std::shared_ptr<IVideoRecorder>& controller);
    // Clears the flags and takes the recording's controller; false when none ran. With the mutex held.
    bool takeRecording(std::shared_ptr<IVideoRecorder>& controller);
    // Stops the controller's recording (which waits for its encoder and file) and reads its counts; no lock held.
    static std::optional<Recorded> finishRecording(IVideoRecorder* controller);
    // The format and size of the frames addFrame will hand the writer, made plain and turned as the last frame from
    // the camera would be; none before the camera's first frame. With the mutex held.
    std::optional<kelpix::image_descriptor> expectedFramesLocked() const;

    mutable std::mutex mutex_;
    std::mutex frameMutex_;
    std::function<void(AviWorkspace&)> stateChanged;
    std::atomic<bool> recording_{false};
    std::atomic<bool> paused_{false};
    std::atomic<bool> ending_{false};
    // Ends a user's Stop: drains the encoder and finishes the file off the GUI thread. Started and joined on the
    // GUI thread (the destructor's included); it reaches the workspace by address, which it never outlives.
    std::thread ending;
    std::atomic<int64_t> framesRecorded_{0};
    DeviceSettingsFile settingsFile_{L"_avi-settings.json"};
    std::shared_ptr<orvix::IImageBuffer> rotationBuffer_;
    // The frame thread's buffers for frames of a camera's own format, made plain before they are turned; made at
    // the first such frame (guarded by the frame mutex).
    std::shared_ptr<vyn::BufferPool> conversionPool_;
    std::string bitRateUnit_;
    std::shared_ptr<helper::IntParameter> bitRateParameter_;
    FlipState transform_;
    bool hasLiveView_ = false;
    // The format and size of the camera's last frame (written by the frame thread), from which a recording's start
    // tells the writer what its frames will be.
    std::atomic<int32_t> seenFormat_{0};
    std::atomic<uint32_t> seenWidth_{0}, seenHeight_{0};
    // The device whose writer this recording uses: kept weakly, so that the recording can still be finished
    // when the device is closed or lost (the host drops it from the list of open devices first).
    std::weak_ptr<IVideoRecorder> recorder_;
};

} // namespace app
