#include "liveview_qt/QLiveViewPanel.h"

#include "liveview/LiveViewController.h"

#include "helper/RateCounter.h"
#include "helper/TextUtil.h"
#include "orvix/Graphics.h"
#include "orvix/glgraphics/glGraphics.h"
#include "orvix_gui/gui.h"
#include "vyn/ThreadHandOff.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <threadmarks/LibraryAccess.h>
#include <QMouseEvent>
#include <QOpenGLFunctions>
#include <QPlatformSurfaceEvent>
#include <QVBoxLayout>

#include <spdlog/spdlog.h>

#include <cmath>

namespace app {

namespace {

constexpr orvix::Color kBackground{45, 45, 48, 255};
constexpr orvix::Color kBorder{63, 63, 70, 255};
// The shortest time between two frames drawn for changes and animations: about the display rate, leaving the
// processor to the cameras. New pictures do not wait for it: the cameras' display throttle paces them.
constexpr int64_t kMinFrameMs = 12;

std::wstring uniqueNameOf(const ILiveView& view)
{
    if (view.deviceInfo.isEmpty())
        return {};
    try {
        return helper::toWide(view.deviceInfo.uniqueName(vyn::Error::ignoreError()));
    } catch (...) {
        return {};
    }
}

} // namespace

QString DisplayWindow::compatibilityPackAddress = QStringLiteral("https://apps.microsoft.com/detail/9NQPSL29BFFF");

// ---------------------------------------------------------------------------------------------------------------
// Repaint request

void RepaintRequest::request(bool frame)
{
    (frame ? frames_ : changes_).fetch_add(1, std::memory_order_acq_rel);
    if (posted_.exchange(true))
        return;
    std::lock_guard lock(mutex_);
    if (!window_)
        return;
    // Delivered on the GUI thread, and dropped by Qt if the window is gone by then.
    QMetaObject::invokeMethod(window_, vyn::handedOver([self = shared_from_this(), window = window_] {
                                  self->posted_.store(false);
                                  window->renderSoon();
                              }),
                              Qt::QueuedConnection);
}

void RepaintRequest::detach()
{
    std::lock_guard lock(mutex_);
    window_ = nullptr;
}

// ---------------------------------------------------------------------------------------------------------------
// Display window

DisplayWindow::DisplayWindow(IRenderInterface* target) : target_(target)
{
    setSurfaceType(QWindow::OpenGLSurface);
    context_.setParent(this);
}

DisplayWindow::~DisplayWindow() = default;

bool DisplayWindow::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::Resize:
        resizePending_.store(true);
        scheduleUpdate(); // a shrinking window is not always exposed again
        return true;
    case QEvent::UpdateRequest:
        updateScheduled_.reset();
        renderNow();
        return true;
    case QEvent::PlatformSurface:
        if (static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType() == QPlatformSurfaceEvent::SurfaceCreated) {
            std::lock_guard lock(renderMutex_);
            createContext();
        }
        break;
    default:
        break;
    }
    return QWindow::event(event);
}

void DisplayWindow::exposeEvent(QExposeEvent*)
{
    // Uncovered (a box closed over it, on a display without a compositor): the picture beneath is gone even
    // when nothing in the views changed.
    exposePending_ = true;
    renderNow();
}

bool DisplayWindow::ensureContext()
{
    if (contextReady_)
        return true;
    if (!handle())
        create();
    std::unique_lock lock(renderMutex_, std::try_to_lock);
    if (!lock.owns_lock())
        return false;
    return createContext();
}

void DisplayWindow::grabNextFrame(std::function<void(const QImage&)> frameGrabbed)
{
    grab_ = std::move(frameGrabbed);
    scheduleUpdate();
}

void DisplayWindow::renderNow()
{
    if (!isExposed())
        return;
    std::unique_lock lock(renderMutex_, std::try_to_lock);
    if (!lock.owns_lock())
        return;
    // Nothing that leaves a frame may end the program: the next frame tries again.
    try {
        const bool exposed = exposePending_.exchange(false);
        if (createContext() && (exposed || grab_ || resizePending_.load() || target_->needsFrame())) {
            if (context_.makeCurrent(this)) {
                if (resizePending_.exchange(false))
                    target_->resizeGL(width(), height());
                target_->paintGL();
                QImage grabbed;
                if (grab_) {
                    const int w = static_cast<int>(width() * devicePixelRatio());
                    const int h = static_cast<int>(height() * devicePixelRatio());
                    grabbed = QImage(w, h, QImage::Format_RGBA8888);
                    auto* f = context_.functions();
                    f->glPixelStorei(GL_PACK_ALIGNMENT, 4);
                    threadmarks::libraryWrites(grabbed.constBits(), std::size_t(grabbed.sizeInBytes()));
                    f->glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, grabbed.bits());
                    grabbed = grabbed.mirrored().convertToFormat(QImage::Format_RGB32);
                }
                context_.swapBuffers(this);
                context_.doneCurrent();
                ++framesDrawn_;
                if (grab_ && !grabbed.isNull()) {
                    auto done = std::move(grab_);
                    grab_ = nullptr;
                    done(grabbed);
                }
            }
        }
    } catch (const std::exception& e) {
        spdlog::error("DisplayWindow::renderNow: {}", e.what());
    } catch (const char* text) {
        spdlog::error("DisplayWindow::renderNow: {}", text);
    } catch (...) {
        spdlog::error("DisplayWindow::renderNow: unknown error");
    }
    if (grab_ || resizePending_.load() || target_->wantsNextFrame())
        scheduleUpdate();
    lastFrameEnd_ = std::chrono::steady_clock::now();
}

void DisplayWindow::renderSoon()
{
    // A wake-up that came while a frame was drawn (a paint slower than the camera's frames) finds that frame just
    // ended: painting at once would follow paint after paint, the window system's events (the desktop's ping)
    // waiting behind them. The update request, which Qt gives a few milliseconds later and counts as one however
    // often it is asked, lets those events through first.
    // An update request already on its way draws the frame: drawing it now as well would draw two in a row. One
    // that never came (Qt keeps none for a window that is not shown) stands in the way no longer than a while.
    constexpr auto kEventsFirst = std::chrono::milliseconds(2);
    constexpr auto kUpdateLost = std::chrono::milliseconds(100);
    const auto now = std::chrono::steady_clock::now();
    if (updateScheduled_ && now - *updateScheduled_ < kUpdateLost)
        return;
    if (now - lastFrameEnd_ < kEventsFirst)
        scheduleUpdate();
    else
        renderNow();
}

void DisplayWindow::scheduleUpdate()
{
    if (!updateScheduled_)
        updateScheduled_ = std::chrono::steady_clock::now();
    requestUpdate();
}

bool DisplayWindow::createContext()
{
    if (contextReady_)
        return true;
    if (!context_.isValid()) {
        context_.setFormat(requestedFormat());
        if (!context_.create()) {
            if (!errorShown_) {
                errorShown_ = true;
                spdlog::error("DisplayWindow: Failed to create OpenGL context.");
                QMessageBox::critical(qobject_cast<QWidget*>(dynamic_cast<QObject*>(target_)), QString(),
                                      QStringLiteral("Failed to create OpenGL context.<br/><br/>When running on a "
                                                     "Windows on ARM device, please install Microsoft's <a "
                                                     "href='%1'>OpenCL, OpenGL, and Vulkan Compatibility Pack</a>.")
                                          .arg(compatibilityPackAddress),
                                      QMessageBox::Ok);
            }
            return false;
        }
    }
    if (!context_.makeCurrent(this))
        return false;
    target_->initializeGL();
    context_.doneCurrent();
    contextReady_ = true;
    return true;
}

// ---------------------------------------------------------------------------------------------------------------
// Panel

QLiveViewPanel::QLiveViewPanel(QWidget* parent) : QWidget(parent)
{
    window_ = new DisplayWindow(this);
    setStyleSheet(QStringLiteral("QOpenGLWidget {border: 1px solid  #3f3f46;}"));
    input_ = std::make_shared<LiveViewInputContext>();
    graphicsContext_ = std::make_shared<QtView::QtWidgetGraphicsContext>(this);
    container_ = QWidget::createWindowContainer(window_, this);
    auto* layout = new QVBoxLayout();
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(container_, 1);
    setLayout(layout);
    window_->installEventFilter(this);
    repaint_ = std::make_shared<RepaintRequest>(window_);
}

QLiveViewPanel::~QLiveViewPanel()
{
    window_->removeEventFilter(this);
    repaint_->detach();
    std::lock_guard lock(renderMutex_);
    // Views and textures belong to the window's context: release them with it current.
    const bool current = window_->contextReady() && window_->handle();
    QOpenGLContext* context = nullptr;
    if (current) {
        context = window_->findChild<QOpenGLContext*>();
        if (context)
            context->makeCurrent(window_);
    }
    liveViews_.clear();
    root_.reset();
    gui_.reset();
    initialized_ = false;
    graphics_.reset();
    driver_.reset();
    if (context)
        context->doneCurrent();
}

std::shared_ptr<LiveView> QLiveViewPanel::createLiveView()
{
    // Views live in the gui, which needs the OpenGL context: make it now when the window was never shown.
    if (!initialized_)
        window_->ensureContext();
    auto view = orvix::create_control<LiveView>(gui_.get(), input_, std::static_pointer_cast<orvix::Control>(root_),
                                                pixelRatio_);
    view->repaintHandler = [repaint = repaint_](bool frame) { repaint->request(frame); };
    return view;
}

void QLiveViewPanel::addLiveView(std::shared_ptr<LiveView> view)
{
    if (!view)
        return;
    liveViews_.push_back(view);
    view->set_focused(true);
    fireEvent(liveViewAdded, static_cast<ILiveView*>(view.get()), view->deviceInfo);
    updateLayout();
    markInput();
}

void QLiveViewPanel::removeLiveView(std::shared_ptr<ILiveView> view)
{
    auto qtView = std::dynamic_pointer_cast<LiveView>(view);
    if (!qtView)
        return;
    const vyn::DeviceInfo device = qtView->deviceInfo;
    qtView->set_parent({});
    std::erase(liveViews_, qtView);
    if (!liveViews_.empty())
        liveViews_.back()->set_focused(true);
    fireEvent(liveViewRemoved, static_cast<ILiveView*>(qtView.get()), device);
    if (maximized_ && liveViews_.size() < 2)
        setMaximized(false);
    updateLayout();
    markInput();
}

void QLiveViewPanel::selectLiveView(const std::wstring& uniqueName)
{
    for (auto& view : liveViews_)
        view->set_focused(uniqueNameOf(*view) == uniqueName);
    updateLayout();
    markInput();
}

std::shared_ptr<ILiveView> QLiveViewPanel::currentLiveView()
{
    for (auto& view : liveViews_)
        if (view->has_focus())
            return view;
    return nullptr;
}

void QLiveViewPanel::fireLiveViewsChanged()
{
    fireEvent(liveViewsReordered, nullptr, liveViews_);
}

void QLiveViewPanel::setMaximized(bool on)
{
    auto current = std::dynamic_pointer_cast<LiveView>(currentLiveView());
    if (!current)
        return;
    maximized_ = on;
    if (on) {
        if (liveViews_.size() < 2) {
            setMaximized(false);
            return;
        }
        if (root_) {
            const orvix::Rect r = root_->client_rect();
            current->set_position(0, 0);
            current->set_size({r.x2 - r.x1, r.y2 - r.y1});
        }
    } else {
        for (auto& view : liveViews_)
            view->set_visible(true);
    }
    fireEvent(maximizedChanged, static_cast<ILiveView*>(current.get()), on);
    updateLayout();
    markInput();
}

void QLiveViewPanel::updateLayout()
{
    const size_t n = liveViews_.size();
    if (n == 0 || !root_)
        return;
    const orvix::Rect r = root_->client_rect();
    const int rw = r.x2 - r.x1;
    const int rh = r.y2 - r.y1;
    if (maximized_) {
        for (auto& view : liveViews_) {
            if (view->has_focus()) {
                view->set_visible(true);
                view->set_position(0, 0);
                view->set_size({rw, rh});
            } else {
                view->set_visible(false);
            }
        }
        return;
    }
    const int W = width();
    const int H = height();
    int rows = 1, cols = static_cast<int>(n);
    float best = 9999.0f;
    for (int rr = 1; rr <= static_cast<int>(n); ++rr) {
        for (int cc = 1; cc <= static_cast<int>(n); ++cc) {
            if (rr * cc < static_cast<int>(n))
                continue;
            if (rr * cc > static_cast<int>(n) + 1)
                break;
            const int cellH = H / rr;
            if (cellH == 0)
                continue;
            const float q = static_cast<float>(W / cc) / static_cast<float>(cellH);
            const float d = std::fabs(1.33f - q);
            if (d < best) {
                best = d;
                rows = rr;
                cols = cc;
            }
        }
    }
    if (n == 1) {
        liveViews_[0]->set_visible(true);
        liveViews_[0]->set_position(0, 0);
        liveViews_[0]->set_size({rw, rh});
        return;
    }
    // Too small for the gaps: cells of no size rather than negative ones.
    const int cellW = std::max(0, (rw - 8 * cols + 8) / cols);
    const int cellH = std::max(0, (rh - 8 * rows + 8) / rows);
    for (size_t k = 0; k < n; ++k) {
        const int i = static_cast<int>(k) / cols;
        const int j = static_cast<int>(k) % cols;
        liveViews_[k]->set_visible(true);
        liveViews_[k]->set_position((cellW + 8) * j, (cellH + 8) * i);
        liveViews_[k]->set_size({cellW, cellH});
    }
}

void QLiveViewPanel::clearAltState()
{
    if (root_)
        root_->clearAltState();
}

void QLiveViewPanel::initializeGL()
{
    try {
        driver_ = std::make_shared<orvix::OpenGL::glGraphics>();
        graphics_ = std::make_shared<orvix::Graphics>(driver_, graphicsContext_);
        gui_ = std::make_unique<orvix::gui>(graphics_.get(), input_.get());
        initialized_ = true;
        root_ = orvix::create_control<LiveViewDockPanel>(gui_.get(), 0, 0, graphics_->width(), graphics_->height(),
                                                         std::wstring());
        root_->onViewsSwapped.push_back(
            [this](IViewBase*, std::shared_ptr<orvix::Control> a, std::shared_ptr<orvix::Control> b) {
                int ia = -1, ib = -1;
                for (size_t i = 0; i < liveViews_.size(); ++i) {
                    if (liveViews_[i] == a)
                        ia = static_cast<int>(i);
                    if (liveViews_[i] == b)
                        ib = static_cast<int>(i);
                }
                if (ia < 0 || ib < 0)
                    return;
                std::swap(liveViews_[static_cast<size_t>(ia)], liveViews_[static_cast<size_t>(ib)]);
                fireLiveViewsChanged();
            });
        auto style = root_->style()->clone();
        style->border = {};
        style->borderColor = kBorder;
        style->backgroundColor = kBackground;
        root_->set_style(style);
    } catch (const std::exception& e) {
        spdlog::error("QLiveViewPanel::initializeGL: {0}", e.what());
    } catch (const char* text) {
        spdlog::error("QLiveViewPanel::initializeGL: {0}", text);
    }
}

void QLiveViewPanel::resizeGL(int width, int height)
{
    pixelRatio_ = static_cast<float>(devicePixelRatioF());
    const int w = static_cast<int>(static_cast<float>(width) * pixelRatio_);
    const int h = static_cast<int>(static_cast<float>(height) * pixelRatio_);
    if (root_)
        root_->set_size({w, h});
    if (gui_ && gui_->root())
        gui_->root()->set_size({w, h});
    graphicsContext_->resize(w, h);
    updateLayout();
    markInput();
}

void QLiveViewPanel::markInput()
{
    ++inputSerial_;
    window_->scheduleUpdate();
}

bool QLiveViewPanel::hasChanges(bool& newPicture)
{
    newPicture = repaint_->frameSerial() != drawnFrameSerial_;
    return newPicture || repaint_->changeSerial() != drawnChangeSerial_ || inputSerial_ != drawnInputSerial_ ||
           (root_ && root_->animating()) || (gui_ && gui_->queued_messages() > 0);
}

bool QLiveViewPanel::needsFrame()
{
    bool newPicture = false;
    if (!hasChanges(newPicture))
        return false;
    const int64_t t = helper::steadyMs();
    if (!newPicture && t - lastFrameMs_ < kMinFrameMs)
        return false;
    lastFrameMs_ = t;
    drawnFrameSerial_ = repaint_->frameSerial();
    drawnChangeSerial_ = repaint_->changeSerial();
    drawnInputSerial_ = inputSerial_;
    return true;
}

bool QLiveViewPanel::wantsNextFrame()
{
    bool newPicture = false;
    return hasChanges(newPicture);
}

void QLiveViewPanel::paintGL()
{
    {
        std::lock_guard lock(renderMutex_);
        if (!initialized_ || !graphics_ || !gui_)
            return;
        orvix::Graphics& g = *graphics_;
        const int w = g.width();
        const int h = g.height();
        g.setViewport(0, 0, w, h);
        g.setClip(0, 0, w, h);
        g.clear(kBackground.r, kBackground.g, kBackground.b);
        g.setBlendMode(orvix::BLEND_NONE);
        g.setColorARGB(0xffffffffu);
        g.pushTransform();
        try {
            gui_->process_input();
            if (root_)
                root_->paint(g, 0, 0);
        } catch (const std::exception& e) {
            spdlog::error("QLiveViewPanel::paintGL: {}", e.what());
        } catch (const char* text) {
            spdlog::error("QLiveViewPanel::paintGL: {}", text);
        } catch (...) {
            spdlog::error("QLiveViewPanel::paintGL: unknown error");
        }
        g.popTransform();
        g.flush();
    }
    try {
        gui_->process_messages();
    } catch (const std::exception& e) {
        spdlog::error("QLiveViewPanel::paintGL: {}", e.what());
    } catch (...) {
        spdlog::error("QLiveViewPanel::paintGL: unknown error");
    }
    input_->endFrame();
}

bool QLiveViewPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != window_)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        mousePressEvent(static_cast<QMouseEvent*>(event));
        return false;
    case QEvent::MouseButtonRelease:
        mouseReleaseEvent(static_cast<QMouseEvent*>(event));
        return false;
    case QEvent::MouseButtonDblClick:
        mouseDoubleClickEvent(static_cast<QMouseEvent*>(event));
        return false;
    case QEvent::MouseMove:
        mouseMoveEvent(static_cast<QMouseEvent*>(event));
        return false;
    case QEvent::Enter:
        enterEvent(static_cast<QEnterEvent*>(event));
        return false;
    case QEvent::Leave:
        leaveEvent(event);
        return false;
    case QEvent::Wheel:
        wheelEvent(static_cast<QWheelEvent*>(event));
        return false;
    case QEvent::ContextMenu:
        return QCoreApplication::sendEvent(this, event);
    default:
        return false;
    }
}

void QLiveViewPanel::mousePressEvent(QMouseEvent* event)
{
    input_->mousePress(event, static_cast<float>(devicePixelRatioF()));
    markInput();
    emit mousePressed(event);
    event->accept();
}

void QLiveViewPanel::mouseReleaseEvent(QMouseEvent* event)
{
    input_->mouseRelease(event);
    markInput();
    emit mouseReleased(event);
    event->accept();
}

void QLiveViewPanel::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF p = event->position();
    input_->setMousePosition(static_cast<int>(p.x() * pixelRatio_), static_cast<int>(p.y() * pixelRatio_));
    markInput();
    event->accept();
}

void QLiveViewPanel::mouseDoubleClickEvent(QMouseEvent* event)
{
    input_->mouseButtonDown(event);
    markInput();
    if (event->button() != Qt::LeftButton || !root_)
        return;
    const QPointF p = event->position();
    auto hit = std::dynamic_pointer_cast<LiveView>(
        root_->control_at(static_cast<int>(p.x() * pixelRatio_), static_cast<int>(p.y() * pixelRatio_), 0, 0));
    if (hit && hit != currentLiveView())
        hit->set_focused(true);
    setMaximized(!isMaximized());
}

void QLiveViewPanel::wheelEvent(QWheelEvent* event)
{
    input_->wheel(event);
    markInput();
    event->accept();
}

void QLiveViewPanel::sendPointerCrossing(int type)
{
    if (!gui_)
        return;
    auto focused = gui_->focused_control();
    if (!focused)
        return;
    // The real button state: a button released outside the window must not stay pressed for the views.
    orvix::MouseState state = input_->presentMouse();
    state.x = 0;
    state.y = 0;
    state.wheel = 0;
    state.button = -1;
    orvix::Message msg(type, focused, state);
    focused->handle_message(msg);
    markInput();
}

void QLiveViewPanel::enterEvent(QEnterEvent*)
{
    sendPointerCrossing(orvix::message_type::mouse_enter);
}

void QLiveViewPanel::leaveEvent(QEvent*)
{
    sendPointerCrossing(orvix::message_type::mouse_leave);
}

void QLiveViewPanel::focusOutEvent(QFocusEvent*)
{
    clearAltState();
}

} // namespace app
