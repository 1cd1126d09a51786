#pragma once
#include "liveview/BufferCollection.h"
#include "liveview/ILiveViewMapping.h"
#include "liveview/ImageFrame.h"
#include "view_interfaces/ILiveView.h"

#include "ImageUtil/image_descriptor.h"
#include "filter/Converter.h"
#include "orvix/Vec2.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace orvix {
class Label;
class ImageFont;
} // namespace orvix

namespace app {

// Lets a live view show one frame per display interval, evenly. A camera's frames never come exactly one interval
// apart (a 60 Hz camera's are 16666.67 us apart, moved by tens of microseconds to milliseconds), so waiting a full
// interval after the last shown frame would drop every frame that comes a little early and show such a camera at
// 38 uneven frames a second. A frame is shown when it keeps to a schedule instead: it comes at least 5/8 of an
// interval after the last shown one (a frame 10 ms after one is dropped at 60 per second), and no earlier than
// its place, one interval after the last shown frame's place. A shown frame's place is where the schedule put it,
// or, when it came later than the slack allows, its arrival less the slack: a late frame moves the schedule on, and
// the next one may still come that much early. The slack is the most that keeps any second (both ends included)
// from holding more frames than frames exactly one interval apart would put in it, after a pause as well. A frame
// that comes a full interval after the last shown one is always shown. Used by the frame thread only.
struct DisplayThrottle {
    int64_t interval = 0;  // microseconds; 0: computed from the frame size
    int64_t lastShown = 0; // steady clock, nanoseconds
    int64_t shownCount = 0;
    int64_t droppedCount = 0;

    // The span the frame count is bounded over: any span of this length, ends included.
    static constexpr int64_t kWindowNs = 1'000'000'000;

    bool allowFrame(uint64_t frameBytes, int32_t rate);
    // The same with the time given (steady clock nanoseconds).
    bool allowFrame(uint64_t frameBytes, int32_t rate, int64_t nowNs);
    // 16666 us (60 per second) with one device; devices share 2048 bytes per microsecond, so large frames of
    // many devices wait longer. Any rate, even beyond 2048 or below 1, gives a finite interval.
    int64_t minimumInterval(uint64_t frameBytes, int32_t rate) const;
    // The least time between two shown frames: 5/8 of the interval.
    static int64_t shortestGapNs(int64_t intervalNs);
    // How far a shown frame's place may lag behind its arrival: 16626 us at 16666 us, where a second holds 61
    // frames one interval apart.
    static int64_t slackNs(int64_t intervalNs);

private:
    int64_t placeNs_ = 0; // the last shown frame's place in the schedule, never after its arrival
};

// The controller of one device's live view. Frames arrive on the camera library's thread (updateImage): they
// are throttled to the display interval and copied, in their own pixel format, into a display buffer. The GUI
// thread's paint pass uploads the newest buffer into a GPU frame and draws it with the view geometry (zoom,
// pan, rotation, flips), then the plug-ins' overlays, the overview, the zoom indicator, toasts and banners.
// Everything but updateImage, setDisplayRateSetting, addToastMessage and removeMessage runs on the GUI thread.
class LiveViewController : public ILiveViewMapping {
public:
    explicit LiveViewController(std::shared_ptr<ILiveView> view);
    ~LiveViewController();
    LiveViewController(const LiveViewController&) = delete;
    LiveViewController& operator=(const LiveViewController&) = delete;

    std::function<void(LiveViewController*, orvix::Graphics&)> overlayRenderCallback;
    std::function<void(LiveViewController*, float zoom, float rotation, bool flipH, bool flipV, float panX, float panY)>
        viewChangedCallback;
    std::function<void(LiveViewController*, orvix::Vec2<float>)> pointerPositionCallback;

    // Frame intake (library thread).
    void updateImage(const kelpix::image_descriptor& frame, bool force);
    void setDisplayRateSetting(int32_t rate) { displayRate_.store(rate); }
    std::shared_ptr<ILiveView> liveView() { return view_; }

    // Paint pass (GUI thread). The state mutex is taken inside.
    void applyImageFormat(const kelpix::image_descriptor& frame, bool useMemoryBuffers);
    // The newest display buffer not yet uploaded; false when there is nothing new.
    bool readNewestBuffer(std::shared_ptr<orvix::IImageBuffer>& buffer);
    void releaseBuffer(std::shared_ptr<orvix::IImageBuffer> buffer);
    // Throws std::runtime_error "Unknown PixelFormat." for formats outside 1 to 31.
    static int32_t bitsPerPixel(int format);

    // Image frames.
    void uploadBufferToFrame(std::shared_ptr<orvix::IImageBuffer> buffer);
    static bool needsTiling(orvix::Graphics& g, orvix::Vec2<float> size, int format);
    void clearFrames();
    void drawCurrentFrame(orvix::Graphics& g, float x, float y, float sx, float sy, float rotation);
    std::shared_ptr<IImageFrame> shownFrame();

    // View geometry.
    float zoom() const { return zoom_; }
    // A zoom that is not a finite number above 0 is refused (nothing changes).
    void setZoom(float zoom);
    void setZoomFactor(float zoom);
    void setZoomAndPan(float x, float y, float zoom);
    float zoomIn();
    float zoomOut();
    float nextZoomStep(int direction) const;
    float displayedScale() const { return scale_; }
    float rotation() const { return rotation_; }
    void setRotation(float angle);
    float rotateLeft();
    float rotateRight();
    bool isFlipHorizontal() const { return flipH_; }
    bool isFlipVertical() const { return flipV_; }
    bool toggleFlipHorizontal();
    bool toggleFlipVertical();
    orvix::Vec2<float> viewToImage(orvix::Vec2<float> p) const { return mapping().viewToImage(p); }
    orvix::Vec2<float> imageToView(orvix::Vec2<float> q) const { return mapping().imageToView(q); }
    ViewMapping mapping() const { return {rotatedImageSize(), viewSize(), pan_, scale_}; }
    orvix::Vec2<float> rotatedImageSize() const;
    orvix::Vec2<float> panOffset() const { return pan_; }
    void clampPanOffset();
    void setScaleAt(orvix::Vec2<float> point, float scale);
    void notifyViewChanged();
    void refreshOverview();
    void hideOverview() { overviewStamp_ = 0; }
    bool overviewVisible() const;
    void drawOverview(orvix::Graphics& g);
    // The image pixel under a view point, rotation and flips undone, clamped into the picture.
    orvix::Vec2<float> imagePixelAt(orvix::Vec2<float> viewPoint) const;
    orvix::Vec2<float> frameSize() const { return frameSize_; }

    // Paint pass and overlays.
    void paintFrame(IViewBase* view, orvix::Graphics& g);
    void drawOverlays(IViewBase* view, orvix::Graphics& g);
    // GUI thread.
    void showMessage(const std::wstring& key, std::wstring text);
    // Any thread; the banner leaves the gui at the next paint pass.
    void removeMessage(const std::wstring& key);
    std::vector<std::wstring> messageKeys();
    std::wstring messageText(const std::wstring& key);
    // Any thread.
    void addToastMessage(const std::wstring& text);
    size_t toastCount();
    bool noImage() const { return noImage_.load(); }

    // Seams: the millisecond clock of toasts, overview and zoom animation (steady by default), and how GPU
    // display buffers are made (the application context by default).
    std::function<int64_t()> clockMs;
    // The throttle's clock (vyn::steadyTimeNs by default); read on the frame thread.
    std::function<int64_t()> frameClockNs;
    void setGpuBufferFactory(BufferCollection::BufferFactory factory) { gpuFactory_ = std::move(factory); }
    // Frame-thread statistics (read them while no frame arrives).
    const DisplayThrottle& throttle() const { return throttle_; }
    // Uploads done by the paint pass so far.
    uint64_t uploadCount() const { return uploads_; }
    // Asks this controller's view for a paced repaint (a toast, a banner, a view change, an animation step).
    // Any thread.
    void requestRepaint();
    // Called by the paint pass with the time a picture waited between its hand-over by the frame thread and the
    // paint pass that uploads it (nanoseconds of frameClockNs); for measuring the display's latency.
    std::function<void(int64_t waitNs)> frameWaitCallback;

private:
    struct Toast {
        std::wstring text;
        int64_t stamp;
    };

    void updateBufferInternal(std::shared_ptr<orvix::IImageBuffer> buffer, const kelpix::image_descriptor& frame);
    std::shared_ptr<orvix::IImageBuffer> getDirectBuffer(const kelpix::image_descriptor& frame);
    void publishDirect(std::shared_ptr<orvix::IImageBuffer> buffer);
    // A new picture is ready for the paint pass: stamps it and wakes the view.
    void framePublished();
    void mapMouseToImage(orvix::MouseState state);
    void drawIndicator(orvix::Graphics& g, int64_t elapsed);
    void drawToasts(orvix::Graphics& g);
    void drawMessages(orvix::Graphics& g);
    void retireLabels();
    orvix::Vec2<float> viewSize() const;
    int64_t now() const { return clockMs(); }

    std::shared_ptr<ILiveView> view_;
    std::shared_ptr<LiveViewController*> alive_;

    // Frame intake.
    std::atomic<int32_t> displayRate_{1};
    DisplayThrottle throttle_;
    std::mutex stateMutex_;
    kelpix::image_descriptor current_{};
    kelpix::image_descriptor pendingDesc_{};
    std::atomic<bool> pending_{false};
    std::atomic<bool> noImage_{false};
    std::shared_ptr<BufferCollection> collection_;
    BufferCollection::BufferFactory gpuFactory_;
    // Double-buffered direct path (guarded by the state mutex; pixels are copied outside it).
    std::shared_ptr<orvix::IImageBuffer> directPublished_;
    std::shared_ptr<orvix::IImageBuffer> directSpare_;
    const orvix::IImageBuffer* directHeld_ = nullptr;
    uint64_t directGeneration_ = 0;
    std::atomic<int64_t> publishedNs_{0};
    // Paint pass side of the hand-over.
    uint64_t uploadedGeneration_ = 0;
    bool lastReadDirect_ = false;
    std::shared_ptr<BufferCollection> readCollection_;
    filter::Converter converter_;

    // Image frames.
    std::mutex frameMutex_;
    std::shared_ptr<IImageFrame> frames_[2];
    std::weak_ptr<IImageFrame> shown_;
    orvix::Vec2<float> frameSize_{0, 0};
    uint32_t frameIndex_ = 0;
    int32_t frameFormat_ = 2;
    orvix::Graphics* passGraphics_ = nullptr;
    uint64_t uploads_ = 0;

    // View geometry.
    float zoom_ = 1.0f;
    orvix::Vec2<float> zoomCentre_{0, 0};
    float scale_ = 1.0f;
    float rotation_ = 0.0f;
    bool flipH_ = false;
    bool flipV_ = false;
    orvix::Vec2<float> pan_{0, 0};
    int64_t overviewStamp_ = 0;
    int64_t overviewDuration_ = 1000;

    // Overlays.
    std::shared_ptr<orvix::Label> zoomIndicator_;
    orvix::ImageFont* indicatorFont_ = nullptr;
    orvix::ImageFont* messageFont_ = nullptr;
    orvix::ImageFont* toastFont_ = nullptr;
    std::mutex messageMutex_;
    std::map<std::wstring, std::shared_ptr<orvix::Label>> messages_;
    // Whether messages_ holds any, written under messageMutex_: the frame thread's removeMessage for every frame
    // then takes no lock while there is nothing to remove.
    std::atomic<bool> anyMessage_{false};
    std::vector<std::shared_ptr<orvix::Label>> retired_;
    std::mutex toastMutex_;
    std::shared_ptr<orvix::Label> toastLabel_;
    std::vector<Toast> toasts_;
    int64_t toastSpacing_ = 8;
    int64_t toastLifetime_ = 2500;
    float toastSlide_ = 0.0f;
    int64_t lastPaintTick_ = 0;
};

} // namespace app
