#pragma once
#include "liveview/LiveView.h"
#include "liveview/LiveViewInputContext.h"
#include "liveview_qt/QtGraphicsContext.h"

#include <QImage>
#include <QOpenGLContext>
#include <QWidget>
#include <QWindow>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace orvix {
class Graphics;
class GraphicsDriver;
class gui;
} // namespace orvix

namespace app {

// What the display window calls back with its OpenGL context current.
class IRenderInterface {
public:
    virtual ~IRenderInterface() = default;
    virtual void initializeGL() = 0;
    // Logical pixels.
    virtual void resizeGL(int width, int height) = 0;
    virtual void paintGL() = 0;
    // False when the last frame on screen is still right: nothing is drawn and the buffers are not swapped.
    virtual bool needsFrame() { return true; }
    // Something waits to be drawn or moves: after a frame the window asks for the next one instead of idling.
    virtual bool wantsNextFrame() { return false; }
};

class DisplayWindow;

// Wakes a display window from any thread when one of its views has something new to draw: a new picture is
// drawn as soon as the GUI thread gets to it, other changes with the next paced frame. However many frames and
// changes ask, at most one paint is pending, and the window's events are handled between two paints. Each panel
// has its own, so that one camera's frame repaints only the panel that shows it.
class RepaintRequest : public std::enable_shared_from_this<RepaintRequest> {
public:
    explicit RepaintRequest(DisplayWindow* window) : window_(window) {}
    // frame: a new picture (drawn at once); otherwise a change drawn with the next paced frame.
    void request(bool frame);
    uint64_t frameSerial() const { return frames_.load(std::memory_order_acquire); }
    uint64_t changeSerial() const { return changes_.load(std::memory_order_acquire); }
    // The window is going: later requests reach nothing. GUI thread.
    void detach();

private:
    std::atomic<uint64_t> frames_{0};
    std::atomic<uint64_t> changes_{0};
    std::atomic<bool> posted_{false}; // a wake-up is on its way to the GUI thread
    std::mutex mutex_;                // keeps the window alive while a wake-up is posted to it
    DisplayWindow* window_;
};

// The OpenGL window of the live view panel. It makes its context on first need and renders when woken (a new
// picture, input, a change) and, while something moves, frame after frame through update requests; idle, it
// draws nothing. A frame that would start while one is being drawn (a nested event loop) is skipped, not queued.
class DisplayWindow : public QWindow {
public:
    explicit DisplayWindow(IRenderInterface* target);
    ~DisplayWindow() override;

    // Draws a frame now if the target needs one. GUI thread.
    void renderNow();
    // Draws a frame now, or, when one ended just now (what asks came while it was drawn), with the next update
    // request, so that the window system's events that waited behind that frame come first. GUI thread.
    void renderSoon();
    // QWindow::requestUpdate, noted: Qt gives one update request however often it is asked. GUI thread.
    void scheduleUpdate();

    // Makes the context (and the window's platform surface) now, if that has not happened yet.
    bool ensureContext();
    bool contextReady() const { return contextReady_; }
    // The next drawn frame is read back from the GPU; frameGrabbed is called with it on the GUI thread.
    void grabNextFrame(std::function<void(const QImage&)> frameGrabbed);
    uint64_t framesDrawn() const { return framesDrawn_; }
    // Where the context-failure message points to.
    static QString compatibilityPackAddress;

protected:
    bool event(QEvent* event) override;
    void exposeEvent(QExposeEvent* event) override;

private:
    bool createContext();

    IRenderInterface* target_;
    QOpenGLContext context_;
    std::mutex renderMutex_;
    bool contextReady_ = false;
    bool errorShown_ = false;
    std::atomic<bool> resizePending_{true};
    std::atomic<bool> exposePending_{false};
    std::function<void(const QImage&)> grab_;
    uint64_t framesDrawn_ = 0;
    std::chrono::steady_clock::time_point lastFrameEnd_{};
    std::optional<std::chrono::steady_clock::time_point> updateScheduled_; // asked, not yet given
};

// The widget that shows the live views of all open devices in one OpenGL window: a grid of views, or one of
// them maximised. It owns the gui the views live in, feeds it the pointer input and paints it every frame.
// GUI thread only.
class QLiveViewPanel : public QWidget, public IRenderInterface {
    Q_OBJECT
public:
    explicit QLiveViewPanel(QWidget* parent = nullptr);
    ~QLiveViewPanel() override;

    // A new view over the panel's gui, not yet listed or shown.
    std::shared_ptr<LiveView> createLiveView();
    void addLiveView(std::shared_ptr<LiveView> view);
    void removeLiveView(std::shared_ptr<ILiveView> view);
    // Focuses the view of the device with that unique name (and no other).
    void selectLiveView(const std::wstring& uniqueName);
    std::shared_ptr<ILiveView> currentLiveView();
    std::vector<std::shared_ptr<LiveView>> liveViewList() { return liveViews_; }
    void fireLiveViewsChanged();
    void setMaximized(bool on);
    bool isMaximized() const { return maximized_; }
    float pixelRatio() const { return pixelRatio_; }
    void updateLayout();
    void clearAltState();

    DisplayWindow* displayWindow() const { return window_; }
    LiveViewInputContext& inputContext() { return *input_; }
    bool initialized() const { return initialized_; }

    std::vector<std::function<void(IViewBase*, vyn::DeviceInfo)>> liveViewAdded;
    std::vector<std::function<void(IViewBase*, vyn::DeviceInfo)>> liveViewRemoved;
    std::vector<std::function<void(IViewBase*, bool)>> maximizedChanged;
    std::vector<std::function<void(IViewBase*, std::vector<std::shared_ptr<LiveView>>)>> liveViewsReordered;

    // IRenderInterface
    void initializeGL() override;
    void resizeGL(int width, int height) override;
    void paintGL() override;
    bool needsFrame() override;
    bool wantsNextFrame() override;

signals:
    void mousePressed(QMouseEvent* event);
    void mouseReleased(QMouseEvent* event);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent*) override {}

private:
    void sendPointerCrossing(int type);
    void markInput();
    // Whether anything not yet drawn waits; newPicture tells whether a view has a new picture among it.
    bool hasChanges(bool& newPicture);

    DisplayWindow* window_ = nullptr;
    QWidget* container_ = nullptr;
    std::mutex renderMutex_;
    std::shared_ptr<QtView::QtWidgetGraphicsContext> graphicsContext_;
    std::shared_ptr<orvix::GraphicsDriver> driver_;
    std::shared_ptr<orvix::Graphics> graphics_;
    std::unique_ptr<orvix::gui> gui_;
    std::shared_ptr<LiveViewInputContext> input_;
    std::shared_ptr<LiveViewDockPanel> root_;
    std::vector<std::shared_ptr<LiveView>> liveViews_;
    bool initialized_ = false;
    bool maximized_ = false;
    float pixelRatio_ = 1.0f;
    // When the last frame was drawn and what it showed, so that an unchanged picture is not drawn again.
    uint64_t inputSerial_ = 0;
    uint64_t drawnInputSerial_ = ~0ull;
    uint64_t drawnFrameSerial_ = ~0ull;
    uint64_t drawnChangeSerial_ = ~0ull;
    int64_t lastFrameMs_ = 0;
    std::shared_ptr<RepaintRequest> repaint_;
};

} // namespace app
