/*
 * Answers what overlay scripts ask about the live view, device, histogram, mouse and keys, and
 * draws the live image for them. The application side pushes data in: viewStateOf reads a live
 * view into a plain snapshot, and setViewState, setContext and setMouseState store what they are
 * given under mutex_. The script side copies what it needs under the same mutex and works on the
 * copy after releasing it. Live view, device and histogram are held weakly, so queries fall back
 * to neutral values once the object is gone.
 */
#include "plugins/overlay/ScriptAppInterface.h"

#include "helper/TextUtil.h"
#include "liveview/ILiveViewMapping.h"
#include "orvix/Graphics.h"
#include "orvix_gui/input_manager.h"
#include "plugin_framework/IHistogramData.h"
#include "plugin_framework/IPluginDevice.h"
#include "view_interfaces/ILiveView.h"

namespace ScriptImpl {

ScriptAppInterface::ScriptAppInterface() = default;

// Touches no member and takes no lock, so the live view and its input are queried without holding
// up scripts. The result becomes visible to them only through setViewState.
ScriptAppInterface::ViewState ScriptAppInterface::viewStateOf(app::ILiveViewMapping& liveView)
{
    ViewState state;
    state.zoom = liveView.zoom();
    state.rotation = liveView.rotation();
    state.flipH = liveView.isFlipHorizontal();
    state.flipV = liveView.isFlipVertical();
    state.mapping = liveView.mapping();
    std::shared_ptr<orvix::input_manager> input;
    if (const auto view = liveView.liveView()) {
        try {
            input = view->inputManager();
        } catch (const std::exception&) {
            // a view without input: keys read as up
        }
    }
    if (input) {
        // Every key slot is read now, so a later keyDown needs no access to the view or its input
        // manager.
        for (size_t key = 0; key < state.keys.size(); ++key) {
            state.keys[key] = input->is_key_down(static_cast<int>(key));
        }
    }
    return state;
}

void ScriptAppInterface::setViewState(const ViewState& state)
{
    std::lock_guard lock(mutex_);
    view_ = state;
}

void ScriptAppInterface::setContext(const std::shared_ptr<app::ILiveViewMapping>& liveView,
                                    const std::shared_ptr<app::IPluginDevice>& device,
                                    const std::shared_ptr<app::IHistogramData>& histogram)
{
    std::lock_guard lock(mutex_);
    // Without a live view the old snapshot must not linger, or scripts would go on seeing the zoom
    // and keys of a view that is gone. With a live view the earlier snapshot stays until
    // setViewState replaces it.
    if (!liveView) {
        view_.reset();
    }
    liveView_ = liveView;
    device_ = device;
    histogram_ = histogram;
}

void ScriptAppInterface::setMouseState(const orvix::MouseState& state)
{
    std::lock_guard lock(mutex_);
    mouse_ = state;
}

std::shared_ptr<app::ILiveViewMapping> ScriptAppInterface::liveView()
{
    std::lock_guard lock(mutex_);
    // The returned shared_ptr keeps the object alive while the caller uses it; it is null once the
    // owner has let go. device() works the same way.
    return liveView_.lock();
}

std::shared_ptr<app::IPluginDevice> ScriptAppInterface::device()
{
    std::lock_guard lock(mutex_);
    return device_.lock();
}

// Shared by the four channel queries, which differ only in the member function they pass. Without
// a histogram the result is 256 zeros, so a script can index it as usual.
std::vector<float> ScriptAppInterface::histogramChannel(std::vector<float> (app::IHistogramData::*read)())
{
    std::shared_ptr<app::IHistogramData> histogram;
    {
        std::lock_guard lock(mutex_);
        histogram = histogram_.lock();
    }
    // Read outside the lock: the histogram has its own, and asking is what makes it compute the next frames.
    return histogram ? ((*histogram).*read)() : std::vector<float>(256, 0.0f);
}

std::vector<float> ScriptAppInterface::histogramRed()
{
    return histogramChannel(&app::IHistogramData::red);
}

std::vector<float> ScriptAppInterface::histogramGreen()
{
    return histogramChannel(&app::IHistogramData::green);
}

std::vector<float> ScriptAppInterface::histogramBlue()
{
    return histogramChannel(&app::IHistogramData::blue);
}

std::vector<float> ScriptAppInterface::histogramGray()
{
    return histogramChannel(&app::IHistogramData::gray);
}

// Returns a copy, so the values within it belong together. Two separate queries may still see
// different snapshots if an update falls between them.
std::optional<ScriptAppInterface::ViewState> ScriptAppInterface::viewState()
{
    std::lock_guard lock(mutex_);
    return view_;
}

float ScriptAppInterface::liveViewZoomFactor()
{
    const auto view = viewState();
    return view ? view->zoom : 1.0f;
}

int ScriptAppInterface::liveViewAngle()
{
    const auto view = viewState();
    // The cast drops a fraction toward zero: 89.9 reads as 89.
    return view ? static_cast<int>(view->rotation) : 0;
}

bool ScriptAppInterface::liveViewVFlip()
{
    const auto view = viewState();
    return view && view->flipV;
}

bool ScriptAppInterface::liveViewHFlip()
{
    const auto view = viewState();
    return view && view->flipH;
}

orvix::Vec2<float> ScriptAppInterface::windowPointFromDataPoint(orvix::Vec2<float> point)
{
    const auto view = viewState();
    // Without a snapshot the point comes back unchanged, as if image and window coordinates were
    // the same. dataPointFromWindowPoint does likewise.
    return view ? view->mapping.imageToView(point) : point;
}

orvix::Vec2<float> ScriptAppInterface::dataPointFromWindowPoint(orvix::Vec2<float> point)
{
    const auto view = viewState();
    return view ? view->mapping.viewToImage(point) : point;
}

orvix::Vec2<int> ScriptAppInterface::mousePosition()
{
    std::lock_guard lock(mutex_);
    return {mouse_.x, mouse_.y};
}

// Buttons are numbered 1 for left, 2 for middle and 3 for right; another number gives false.
bool ScriptAppInterface::mouseButtonState(int button)
{
    std::lock_guard lock(mutex_);
    switch (button) {
    case 1:
        return mouse_.left == 0;
    case 2:
        return mouse_.middle == 0;
    case 3:
        return mouse_.right == 0;
    default:
        return false;
    }
}

bool ScriptAppInterface::keyDown(unsigned key)
{
    std::lock_guard lock(mutex_);
    // An index past the end is held to the last slot, so a script cannot read outside the array.
    // Without a snapshot the answer is false.
    return view_ && view_->keys[std::min<size_t>(key, view_->keys.size() - 1)];
}

namespace {

// A text of the device; empty without a device, and when the camera library cannot tell.
std::wstring deviceText(const std::shared_ptr<app::IPluginDevice>& controller,
                        std::string (vyn::DeviceInfo::*read)(vyn::Error&) const)
{
    if (!controller) {
        return {};
    }
    vyn::Error error(vyn::ErrorMode::Record);
    return helper::toWide((controller->deviceInfo().*read)(error));
}

} // namespace

std::wstring ScriptAppInterface::deviceName()
{
    return deviceText(device(), &vyn::DeviceInfo::modelName);
}

std::wstring ScriptAppInterface::deviceSerial()
{
    return deviceText(device(), &vyn::DeviceInfo::serial);
}

std::wstring ScriptAppInterface::deviceVideoformat()
{
    const auto controller = device();
    return controller ? helper::toWide(controller->videoformat().pixelFormatName) : std::wstring();
}

orvix::Vec2<int> ScriptAppInterface::deviceVideoformatSize()
{
    const auto controller = device();
    if (!controller) {
        // A size of 0 by 0 means no device, so a script that divides by it must check first.
        return {0, 0};
    }
    const app::VideoFormat format = controller->videoformat();
    return {static_cast<int>(format.width), static_cast<int>(format.height)};
}

// Draws into one of two kinds of target: one that can be copied supplies its own content as the
// image, while for others the live view draws its current frame. A null graphics draws nothing.
void ScriptAppInterface::drawLiveImage(orvix::Graphics* graphics, float x, float y, float sx, float sy, float angle)
{
    if (graphics == nullptr) {
        return;
    }
    // A saved or recorded frame is drawn in memory and is itself the camera's picture: the script gets that frame
    // as it stands (with what was drawn into it so far), as the live view gives it the frame it shows. The copy
    // of the frame is made only when some of it would show.
    if (graphics->driver()->canCopyTarget()) {
        const orvix::Vec2<int> size{graphics->width(), graphics->height()};
        // The halving is done on integers before the conversion: a width of 641 gives a centre of
        // 320, not 320.5.
        const orvix::Vec2<float> centre{float(size.x / 2), float(size.y / 2)};
        if (graphics->showsImageRotated(size, centre, x, y, sx, sy, angle)) {
            if (const auto frame = graphics->driver()->copyTarget()) {
                graphics->drawImageRotated(frame.get(), x, y, sx, sy, angle);
            }
        }
        // Returns even when nothing was drawn, so a saved or recorded frame never receives the
        // live view's current frame, which may be a different one.
        return;
    }
    // The shared_ptr keeps the view alive for the whole draw, and mutex_ is already released by
    // then. If the view is gone, nothing is drawn.
    if (const auto view = liveView()) {
        view->drawCurrentFrame(*graphics, x, y, sx, sy, angle);
    }
}

} // namespace ScriptImpl
