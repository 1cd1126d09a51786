#include "plugins/roiformat/RoiFormatWorkspace.h"

#include "device/BinningSkippingValue.h"
#include "device/IRoiDevice.h"
#include "liveview/ILiveViewMapping.h"
#include "plugin_framework/IPluginDevice.h"
#include "plugin_framework/PluginBase.h"
#include "plugin_framework/PluginContext.h"

#include <spdlog/spdlog.h>

#include <cmath>
#include <stdexcept>

namespace app {
namespace {

RoiLimits readLimits(IRoiDevice& controller)
{
    RoiLimits limits;
    if (!controller.readRoiLimits(limits))
        throw std::runtime_error("the device is not open");
    return limits;
}

const RoiFeature& feature(const std::optional<RoiFeature>& feature, const char* name)
{
    if (!feature)
        throw std::runtime_error(std::string("the device's ") + name + " cannot be read");
    return *feature;
}

bool isQuarterTurned(int32_t rotation)
{
    return rotation == 90 || rotation == 270;
}

} // namespace

roi::Limits limitsOf(const std::optional<RoiFeature>& read, const char* name)
{
    const RoiFeature& f = feature(read, name);
    return {f.minimum, f.maximum, f.increment};
}

RoiFormatWorkspace::RoiFormatWorkspace(Plugin::PluginContext* context, vyn::DeviceInfo device)
    : IWorkspace(context, std::move(device))
{
    if (!this->device.isEmpty())
        loadSettings();
}

RoiFormatWorkspace::~RoiFormatWorkspace()
{
    stopSelecting();
    if (saveOnDestroy)
        saveSettings();
}

void RoiFormatWorkspace::setDevice(const vyn::DeviceInfo& info)
{
    stopSelecting();
    if (&info != &device)
        device = info;
    saveOnDestroy = true;
    loadSettings();
    readViewOrientation();
}

void RoiFormatWorkspace::readViewOrientation()
{
    // A live view that was turned before this workspace existed (a restored configuration): the rectangle must
    // start in the orientation the user sees.
    const auto liveView = context ? context->viewMapping(device) : nullptr;
    if (liveView)
        view = {static_cast<int32_t>(liveView->rotation()), liveView->isFlipHorizontal(), liveView->isFlipVertical()};
}

std::shared_ptr<IRoiDevice> RoiFormatWorkspace::selectedController()
{
    const auto selected = context ? context->selectedDevice() : nullptr;
    return selected ? selected->roiDevice() : nullptr;
}

std::array<roi::Axis, 2> RoiFormatWorkspace::displayedAxes(const RoiLimits& limits)
{
    roi::Axis horizontal{limitsOf(limits.offsetX, "OffsetX"), limitsOf(limits.width, "Width"),
                         feature(limits.width, "Width").value};
    roi::Axis vertical{limitsOf(limits.offsetY, "OffsetY"), limitsOf(limits.height, "Height"),
                       feature(limits.height, "Height").value};
    if (isQuarterTurned(view.rotation))
        std::swap(horizontal, vertical);
    return {horizontal, vertical};
}

void RoiFormatWorkspace::setRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    const auto controller = selectedController();
    if (!controller) {
        spdlog::error("setRoiFormat: No device selected.");
        return;
    }
    const auto axes = displayedAxes(readLimits(*controller));
    const auto h = roi::fitAxis(x1, x2, axes[0]);
    const auto v = roi::fitAxis(y1, y2, axes[1]);
    rectangle = {int32_t(h[0]), int32_t(v[0]), int32_t(h[1]), int32_t(v[1])};
}

void RoiFormatWorkspace::centerRect()
{
    const auto controller = selectedController();
    if (!controller) {
        spdlog::error("setRoiFormat: No device selected.");
        return;
    }
    try {
        const auto axes = displayedAxes(readLimits(*controller));
        const auto w = rectangle[2] - rectangle[0], h = rectangle[3] - rectangle[1];
        const auto x1 = int32_t(axes[0].extent / 2 - w / 2), y1 = int32_t(axes[1].extent / 2 - h / 2);
        // The fitted end is exclusive: the last pixel inside the centred rectangle is its far corner minus one.
        setRect(x1, y1, x1 + w - 1, y1 + h - 1);
    } catch (const std::exception& e) {
        spdlog::error("setRoiFormat: {0}", e.what());
    }
}

void RoiFormatWorkspace::pushUndo()
{
    const auto controller = selectedController();
    if (!controller) {
        spdlog::error("setRoiFormat: No device selected.");
        return;
    }
    // Read from the device, not the cached values: those follow the device's notifications a moment later.
    const auto x = int32_t(controller->readOffsetX()), y = int32_t(controller->readOffsetY());
    undoStack.push_back({{x, y, x + int32_t(controller->readWidth()), y + int32_t(controller->readHeight())},
                         controller->readBinningSkipping().toCode()});
}

bool RoiFormatWorkspace::undo()
{
    if (undoStack.empty())
        return false;
    const UndoEntry entry = undoStack.back();
    undoStack.pop_back();
    const auto binning = BinningSkippingValue::fromCode(entry.binningCode);
    rectangle = entry.rect;
    return setRoiFormat(entry.rect, false, false, unsigned(binning.horizontal), unsigned(binning.vertical));
}

void RoiFormatWorkspace::applyViewTransform(int32_t deviceWidth, int32_t deviceHeight, bool flipHorizontal,
                                            bool flipVertical, float rotation)
{
    const roi::ViewOrientation next{static_cast<int32_t>(std::lround(rotation)) % 360, flipHorizontal, flipVertical};
    if (next.rotation == view.rotation && next.flipHorizontal == view.flipHorizontal &&
        next.flipVertical == view.flipVertical)
        return;
    if (deviceWidth > 0 && deviceHeight > 0)
        rectangle = roi::reorient(rectangle, view, next, deviceWidth, deviceHeight);
    view = next;
}

bool RoiFormatWorkspace::setRoiFormat(roi::Rect r, bool addCurrentOffset, bool inViewOrientation, unsigned binningH,
                                      unsigned binningV)
{
    const auto controller = selectedController();
    if (!controller) {
        spdlog::error("setRoiFormat: No device selected.");
        return false;
    }
    if (controller->aviIsRunning()) {
        // Changing the format would end the recording's file with an error.
        spdlog::error("setRoiFormat: the device is recording.");
        return false;
    }
    const bool wasRunning = controller->isRunning();
    try {
        if (wasRunning)
            controller->stop();
        const auto limits = readLimits(*controller);
        const int32_t w = int32_t(controller->readWidth()), h = int32_t(controller->readHeight());
        if (inViewOrientation) {
            if (limits.reverseX)
                r = roi::mirrorLeftRight(r, w, h);
            if (limits.reverseY)
                r = roi::mirrorTopBottom(r, w, h);
            r = roi::toDeviceOrientation(r, view, w, h);
        }
        const int64_t ox = addCurrentOffset ? controller->readOffsetX() : 0;
        const int64_t oy = addCurrentOffset ? controller->readOffsetY() : 0;
        const auto current = controller->readBinningSkipping();
        // Offsets and sizes count binned pixels: a region taken with other binning factors is scaled by the
        // ratio of the factors, offsets and sizes alike, so that unchanged factors give back the same numbers.
        const float kx = binningH ? float(current.horizontal) / float(binningH) : 1.0f;
        const float ky = binningV ? float(current.vertical) / float(binningV) : 1.0f;
        int64_t width = int64_t(float(r[2] - r[0]) / kx), height = int64_t(float(r[3] - r[1]) / ky);
        // The offsets go to their minimum first: a larger size than the current region's would not fit beside
        // the current offsets.
        auto lx = limitsOf(limits.offsetX, "OffsetX"), ly = limitsOf(limits.offsetY, "OffsetY");
        controller->setOffset(lx.min, ly.min);
        controller->fitResolution(width, height);
        controller->setResolution(width, height);
        int64_t x = int64_t(float(r[0]) / kx + float(ox)), y = int64_t(float(r[1]) / ky + float(oy));
        // The offsets' limits follow the new size.
        const auto resized = readLimits(*controller);
        lx = limitsOf(resized.offsetX, "OffsetX");
        ly = limitsOf(resized.offsetY, "OffsetY");
        x = roi::fitToIncrement(x, lx.min, lx.max, lx.inc);
        y = roi::fitToIncrement(y, ly.min, ly.max, ly.inc);
        controller->setOffset(x, y);
        controller->setFramerate(controller->nearestFramerate(controller->framerate()));
        controller->start();
        selecting = false;
        return true;
    } catch (const std::exception& e) {
        spdlog::error("setRoiFormat: {0}", e.what());
        if (wasRunning && !controller->isRunning()) {
            try {
                controller->start();
            } catch (const std::exception& again) {
                spdlog::error("setRoiFormat: {0}", again.what());
            }
        }
        return false;
    }
}

bool RoiFormatWorkspace::checkRoiSupport()
{
    const auto open = context ? context->openController(device) : nullptr;
    const auto controller = open ? open->roiDevice() : nullptr;
    RoiLimits limits;
    if (!controller || !controller->readRoiLimits(limits))
        return false;
    auto movable = [](const std::optional<RoiFeature>& f) { return f && f->minimum != f->maximum; };
    auto stepped = [](const std::optional<RoiFeature>& f) { return f && !f->listed; };
    // A device at its full frame offers no offset yet (its maximum is 0): a size that can shrink is enough.
    return (movable(limits.offsetX) || movable(limits.width)) && (movable(limits.offsetY) || movable(limits.height)) &&
           stepped(limits.width) && stepped(limits.height);
}

void RoiFormatWorkspace::loadSettings()
{
    roiSupported = checkRoiSupport();
    if (!settingsFile.load(*this, device))
        spdlog::error("Failed to load ROI settings for device '{0}'", Plugin::deviceKey(device));
}

void RoiFormatWorkspace::saveSettings()
{
    if (!settingsFile.save(*this, device))
        spdlog::error("Failed to save ROI settings for device '{0}'", Plugin::deviceKey(device));
}

} // namespace app
