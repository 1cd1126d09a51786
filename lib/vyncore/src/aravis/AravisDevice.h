// A GigE Vision or USB3 Vision camera through Aravis: its GenICam node map as engine properties, frames from an
// Aravis stream, loss from the control-lost signal, from a failing stream and from a GigE Vision camera that no
// longer answers.
#pragma once

#include "CaptureClock.h"
#include "Device.h"
#include "SteadyClock.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <optional>
#include <string_view>
#include <thread>

typedef struct _GError GError;
typedef struct _ArvDevice ArvDevice;
typedef struct _ArvCamera ArvCamera;
typedef struct _ArvStream ArvStream;
typedef struct _ArvBuffer ArvBuffer;

namespace vyncore {

// Serialises Aravis's interface lists, which are process-wide and not thread-safe.
std::mutex& aravisMutex();

class AravisDevice : public Device {
public:
    AravisDevice(ArvDevice* device, const std::string& address); // takes the device reference
    // What a signal handler on one of Aravis's threads reaches the device through: glib's disconnect does not wait
    // for a handler already running, and the thread may outlive the device (a lost camera's stream ends on a
    // thread of its own with a reference to the ArvDevice, whose heartbeat thread runs on). Cutting the gate waits
    // for a running handler; the gate itself outlives the handler's last run. A stream's gate is cut before the
    // stream ends, the control-lost handler's before the device goes.
    struct Gate {
        std::mutex mutex;
        AravisDevice* owner = nullptr;
    };
    ~AravisDevice() override;

    std::shared_ptr<PropertyContext> properties() override { return ctx_; }
    std::shared_ptr<PropertyContext> driverProperties() override { return driver_; }
    vyn_image_type imageType() override;
    void startStream(FrameTarget* target) override;
    void stopStream() override;
    void startAcquisition() override;
    void stopAcquisition() override;
    void addStatistics(vyn_stream_statistics& stats) override;

    // Aravis's threads.
    void onBuffer(ArvStream* stream);
    void onControlLost();

    // Around every request to the camera. admit throws (and admits returns false) once the camera is lost, or
    // while it is suspect: one request went unanswered, so that a pass over many features does not wait out
    // the transport's retries for each, until a probe hears the camera again or finds it gone.
    void admit(std::string_view what) const;
    bool admits() const;
    void heard(const GError* error);

private:
    void build();
    void addIpConfiguration();
    // Ends the acquisition and closes the stream channel that a program which died while streaming left open.
    void closeLeftStream();
    // Runs work every period on the calling thread until the device closes or is lost.
    void every(std::chrono::milliseconds period, const std::function<void()>& work);
    void poll();
    void watchAnswers(); // watch thread
    // What a probe heard: nothing, or an answer with whether some application holds the camera's control channel
    // (unknown where the probe went through Aravis).
    struct ProbeAnswer {
        bool answered = false;
        std::optional<bool> controlHeld;
    };
    ProbeAnswer probe(); // watch thread; blocks for up to about a second
    void rememberControlAddress();
    void stopPolling();
    void release(); // what the device holds of Aravis, once nothing else runs

    ArvDevice* device_;
    ArvCamera* camera_ = nullptr;
    ArvStream* stream_ = nullptr; // changed under the device's lock and statisticsMutex_, read under either
    std::mutex statisticsMutex_;
    Gate* streamGate_ = nullptr; // with stream_
    unsigned long lostHandler_ = 0;
    Gate* lostGate_ = nullptr; // owned by the connection of lostHandler_
    std::shared_ptr<PropertyContext> ctx_;
    std::shared_ptr<PropertyContext> driver_;

    std::mutex targetMutex_;
    FrameTarget* target_ = nullptr;
    std::atomic<bool> streaming_{false}; // read by the lock hooks without targetMutex_
    CaptureClock captureClock_;          // under targetMutex_

    using Clock = SteadyClock;
    const bool probed_; // GigE Vision: Aravis's heartbeat does not reliably tell a camera that went silent
    std::atomic<bool> suspect_{false};
    // Aravis told of a lost control channel: true only once a probe finds no application holding it.
    std::atomic<bool> controlDoubted_{false};
    std::atomic<Clock::rep> lastFrame_{0}; // or the start of the stream
    // Watch thread only.
    Clock::time_point lastProbe_{};
    Clock::time_point firstSilentProbe_{};
    Clock::time_point doubtedSince_{};
    int silentProbes_ = 0;
    uint32_t controlAddress_ = 0; // IPv4 of a GigE Vision camera's control channel; port 0 when unknown
    uint16_t controlPort_ = 0;

    std::mutex pollMutex_;
    std::condition_variable pollCv_;
    bool quit_ = false;
    std::thread poller_;
    // Apart from the poller, whose reads wait out Aravis's retries when the camera is gone: the probes keep their
    // pace however slow the feature reads are.
    std::thread watcher_;
};

} // namespace vyncore
