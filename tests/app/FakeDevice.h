/*
 * Stands in for real camera control in tests: the device controller does no streaming and answers
 * from public fields that a test sets beforehand. Opening looks up a device in the library's
 * enumeration, or takes it from a grabber, and keeps only its description, from which the names
 * and validity then follow. Many commands append a text to one shared call list, so a test can
 * check both what was asked and in which order. Hooks run in the middle of certain calls, on the
 * caller's thread, to let a test block or change state there. The factory hands out such
 * controllers and keeps a shared reference to each one.
 */
#pragma once
#include "app/IDeviceController.h"

#include "filter/FilterPipeline.h"
#include "vyn/DeviceEnum.h"
#include "vyn/Grabber.h"

#include <atomic>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

// Inline because it is defined in a header that several test sources may include. Fields of the
// format other than these three keep their defaults.
inline app::VideoFormat videoFormat(int64_t width, int64_t height, const std::string& name)
{
    app::VideoFormat f;
    f.width = width;
    f.height = height;
    f.pixelFormatName = name;
    return f;
}

// A device controller whose behaviour a test scripts: it "opens" the virtual camera of the given unique name
// and writes down what the model asked of it.
class FakeDevice : public app::IDeviceController {
public:
    bool openDevice(std::shared_ptr<vyn::Grabber> grabber) override
    {
        if (!grabber || !grabber->isDeviceValid())
            return false;
        // The description is stored before the hook runs, so during whileOpening the fake can
        // already report its name, and isValid() is true unless ready or closed says otherwise.
        info = grabber->device();
        if (whileOpening)
            whileOpening();
        return true;
    }
    bool openDevice(const std::wstring& name) override
    {
        // Checked before the hook, so an open scripted to throw never runs whileOpeningByName and
        // leaves info as it was.
        if (throwOnOpen)
            throw std::runtime_error("open broke");
        if (whileOpeningByName)
            whileOpeningByName();
        vyn::Error err(vyn::ErrorMode::Record);
        for (const auto& d : vyn::DeviceEnum::enumerateDevices(err)) {
            const std::string unique = d.uniqueName();
            // Widens the name char by char without decoding it, which matches for plain ASCII
            // names. When no device matches, the loop ends with info unchanged and the open
            // returns false.
            if (std::wstring(unique.begin(), unique.end()) == name) {
                info = d;
                return true;
            }
        }
        return false;
    }
    // Leaves running alone; endFrameDelivery() and stop() are what clear it. No method sets closed
    // back, so opening the same fake again does not make it valid.
    void closeDevice() override { calls.push_back("closeDevice"), closed = true; }
    void endFrameDelivery() override { calls.push_back("endFrameDelivery"), running = false; }
    bool isValid() override
    {
        // Three independent conditions: with ready set to false, a fake that opened successfully
        // still reports itself invalid until the test sets it to true.
        return ready && !info.isEmpty() && !closed;
    }
    vyn::DeviceInfo deviceInfo() override { return info; }
    std::string deviceName() override { return info.uniqueName(); }
    std::string deviceText() override { return info.modelName() + " (" + info.serial() + ")"; }
    vyn::Grabber* grabber() override { return nullptr; }
    void setImageReadyCallback(ImageReady callback) override
    {
        imageReady = std::move(callback);
        calls.push_back("setImageReadyCallback");
    }
    void setVideoFormatChangedCallback(VideoFormatChanged callback) override { formatChanged = std::move(callback); }
    void setDeviceEvents(DeviceEvents e) override
    {
        ++deviceEventInstalls;
        deviceEvents = std::move(e);
    }
    bool saveDeviceState(std::vector<uint8_t>& state) override
    {
        // Runs before savedState is looked at, so the hook can still change what this read
        // returns. With an empty savedState the caller's buffer is left untouched.
        if (whileSavingState)
            whileSavingState();
        if (savedState.empty())
            return false;
        state.assign(savedState.begin(), savedState.end());
        return true;
    }
    bool loadDeviceState(const std::vector<uint8_t>& state) override
    {
        // Recorded before the answer is given, so a state refused through acceptState = false
        // still shows in loadedState and calls.
        loadedState.assign(state.begin(), state.end());
        calls.push_back("loadDeviceState " + loadedState);
        return acceptState;
    }
    // Writes no file and does not log the path; success depends only on savedState being
    // non-empty.
    bool saveDeviceStateToFile(const std::wstring& file) override
    {
        calls.push_back("saveDeviceStateToFile");
        return !savedState.empty();
    }
    bool isRecording() override { return recording; }
    bool isRecordingBacklogged() override { return recordingBehind; }
    bool isRecordingOpen() override { return recordingOpen; }
    int64_t recordingFramesDropped() override { return recordingDropped; }
    int64_t recordingFramesKept() override { return recordingKept; }
    bool videoformatsAvailable() override { return true; }
    bool framerateAvailable() override { return true; }
    app::VideoFormat reasonableVideoformat() override { return videoFormat(640, 480, "Mono8"); }
    double reasonableFramerate() override { return 30.0; }
    void setPixelformat(const std::string& name) override
    {
        set("setPixelformat " + name), format.pixelFormatName = name;
    }
    void setResolution(int64_t w, int64_t h) override
    {
        set("setResolution " + std::to_string(w) + "x" + std::to_string(h));
        format.width = w;
        format.height = h;
    }
    // The log entry holds the rate cut to a whole number while currentRate keeps it exactly: 29.97
    // is logged as "setFramerate 29".
    void setFramerate(double rate) override { set("setFramerate " + std::to_string(int(rate))), currentRate = rate; }
    void setBinningSkippingValue(const std::string& e) override { set("setBinningSkippingValue " + e); }
    void set_inputchannel(const std::string& e) override { set("set_inputchannel " + e); }
    void set_videonorm(const std::string& e) override { set("set_videonorm " + e); }
    // Caps the width only: 1920x1080 comes back as 1024x1080, and 640x480 stays as it is.
    void refreshVideoFormatLists(int64_t& w, int64_t& h) override { w = std::min<int64_t>(w, 1024); }
    double framerate() override { return currentRate; }
    // The limit itself goes down: 25 gives 15, and 25.1 gives 30.
    double nearestFramerate(double rate) override { return rate > 25 ? 30 : 15; }
    app::VideoFormat videoformat() override { return format; }
    bool isRunning() override { return running; }
    bool isPaused() override { return paused; }
    bool isDeviceLost() override { return lost; }
    bool isTriggerModeOn() override
    {
        // Runs before triggered is read, so a hook that changes the flag also changes this answer.
        if (whileTriggerModeRead)
            whileTriggerModeRead();
        return triggered;
    }
    void start() override
    {
        // Logged before the scripted failure, so a failed start still appears in calls while
        // running keeps its earlier value.
        calls.push_back("start");
        if (failStart)
            throw std::runtime_error("Failed to start live: no stream");
        running = true;
    }
    void stop() override { calls.push_back("stop"), running = false; }
    void pause() override { paused = true; }
    void resume() override { paused = false; }
    kelpix::image_descriptor snapImage() override { return snapshot; }
    void setAutoFocusROI(bool on) override { calls.push_back(on ? "setAutoFocusROI on" : "setAutoFocusROI off"); }
    void startAutoFocus(orvix::Vec2<int> p) override
    {
        calls.push_back("startAutoFocus " + std::to_string(p.x) + "," + std::to_string(p.y));
    }
    void resetToDefault() override { calls.push_back("resetToDefault"); }
    // Echoes the position in the first two channels so that a test can tell which pixel was asked
    // for. Each is cut to eight bits, so x = 300 reads as 44.
    orvix::Color peekPixel(int x, int y) override { return {uint8_t(x), uint8_t(y), 7, 255}; }
    bool noFramesReceived() override { return silent; }
    void setFrameWatchdog(bool on) override { calls.push_back(on ? "watchdog on" : "watchdog off"); }
    void updateFramerateMeter() override { ++meterUpdates; }
    float measuredFramerate() override { return 29.5f; }
    bool updateStatistics(std::array<uint64_t, vyn::StreamCounterCount>& counters) override
    {
        // Counts failed reads too; with hasGrabber false the caller's counters are not written.
        ++statisticsReads;
        if (!hasGrabber)
            return false;
        counters = statistics;
        return true;
    }
    std::vector<std::string> pixelFormatNames() override { return pixelFormats; }
    std::vector<uint64_t> resolutions() override { return sizes; }
    std::vector<double> framerates() override
    {
        if (!ratesAnswer)
            throw std::runtime_error("AcquisitionFrameRate: the camera does not answer");
        return rates;
    }
    bool videoNormAvailable() override { return !norms.empty(); }
    std::vector<std::string> videoNorms() override { return norms; }
    // The first entry counts as the current one. set_videonorm() only logs, so choosing another
    // norm does not change this answer.
    std::string videoNorm() override { return norms.empty() ? "" : norms[0]; }
    bool inputChannelsAvailable() override { return false; }
    std::vector<std::string> inputChannels() override { return {}; }
    std::string inputChannel() override { return {}; }
    bool isBinningSkippingAvailable() override { return !binnings.empty(); }
    std::vector<std::string> binningSkippingTexts() override { return binnings; }
    std::string currentBinningSkippingText() override { return binnings.empty() ? "" : binnings[0]; }
    std::vector<std::string> polarizationModes() override { return {}; }
    std::string polarizationMode() override { return {}; }
    void setPolarizationMode(const std::string&) override {}
    bool hasAutofocus() override { return autofocus; }
    app::FlipState& transform() override { return flip; }
    filter::FilterPipeline& filters() override { return pipeline; }

    // Delivers a frame as the library's thread would.
    void deliver() { imageReady(*this, kelpix::image_descriptor{4, 2, 2, 2, false, pixels, false}); }

    vyn::DeviceInfo info;
    std::vector<std::string> calls;
    std::string savedState = R"({"Gain":3})";
    std::string loadedState;
    bool acceptState = true, throwOnOpen = false, failStart = false, running = false, paused = false, lost = false,
         silent = false, triggered = false, recording = false;
    bool closed = false;
    // What the camera's part of an open of a chosen device does meanwhile (a read of the camera that takes its time).
    std::function<void()> whileOpening;
    // Runs inside the open by name, on the thread that opens (a load with progress opens off its own thread).
    std::function<void()> whileOpeningByName;
    // Runs as the state is read, on the thread that reads it (a camera gone silent makes each read wait).
    std::function<void()> whileSavingState;
    // A camera that answers late while it opens: not valid yet, or its rates not read.
    std::atomic<bool> ready{true}, ratesAnswer{true};
    // Atomic, unlike the plain flags above, so a test may change these while another thread polls
    // them.
    std::atomic<bool> recordingBehind{false};
    std::atomic<bool> recordingOpen{false};
    std::atomic<int64_t> recordingDropped{0};
    std::atomic<int64_t> recordingKept{0};
    int meterUpdates = 0;
    int deviceEventInstalls = 0;
    DeviceEvents deviceEvents;
    int statisticsReads = 0;
    // Steers updateStatistics() only; grabber() returns null whatever this says.
    bool hasGrabber = true;
    std::array<uint64_t, vyn::StreamCounterCount> statistics{};
    double currentRate = 30;
    app::VideoFormat format = videoFormat(640, 480, "Mono8");
    app::FlipState flip;
    std::vector<std::string> pixelFormats{"Mono8", "RGB8"};
    // Each entry packs the height in the upper 32 bits and the width in the lower 32, here 640x480
    // and 1920x1080. The ull suffix is needed because shifting a 32-bit int by 32 is undefined.
    std::vector<uint64_t> sizes{(480ull << 32) | 640, (1080ull << 32) | 1920};
    std::vector<double> rates{15, 30};
    std::vector<std::string> norms, binnings;
    bool autofocus = false;
    filter::FilterPipeline pipeline;
    // deliver() calls this directly, so the model must have installed it before a test delivers a
    // frame.
    ImageReady imageReady;
    // Runs in every read of the trigger mode, the first thing a frame's way to the live view asks; set before the
    // frames start.
    std::function<void()> whileTriggerModeRead;
    VideoFormatChanged formatChanged;
    // Backs both snapshot, which spans all six bytes, and the frames from deliver(), so the pixels
    // exist only as long as the fake does.
    uint8_t pixels[6] = {1, 2, 3, 4, 5, 6};
    // Three columns, two rows of MONO8.
    kelpix::image_descriptor snapshot{4, 3, 2, 3, false, pixels, false};

private:
    // Throws before logging, and the setters call it before storing their value, so a change
    // refused while running leaves neither a call entry nor a new format or rate.
    void set(const std::string& what)
    {
        if (running)
            throw std::runtime_error(what + ": Option is not available in live mode");
        calls.push_back(what);
    }
};

// Makes fake devices and keeps them, so that a test can script and inspect them.
class FakeFactory : public app::IDeviceFactory {
public:
    std::shared_ptr<app::IDeviceController> create() override
    {
        auto d = std::make_shared<FakeDevice>();
        // Runs before the caller gets the device, so settings such as throwOnOpen or ready already
        // apply to its first open.
        if (prepare)
            prepare(*d);
        // The shared reference keeps the fake alive after the model drops it, so a test can still
        // read its calls. Entries are in order of creation.
        made.push_back(d);
        return d;
    }
    std::vector<vyn::DeviceInfo> availableDevices() override
    {
        vyn::Error err(vyn::ErrorMode::Record);
        return vyn::DeviceEnum::enumerateDevices(err);
    }
    std::function<void(FakeDevice&)> prepare;
    std::vector<std::shared_ptr<FakeDevice>> made;
};
