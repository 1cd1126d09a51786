#include "plugins/roiformat/PluginRoiFormat.h"

#include "device/IRoiDevice.h"
#include "helper/Localization.h"
#include "liveview/ILiveViewMapping.h"
#include "orvix/Graphics.h"
#include "orvix/ImageFont.h"
#include "plugin_framework/IPluginDevice.h"
#include "plugin_framework/PluginContext.h"
#include "plugin_framework/PropertyRows.h"
#include "plugin_framework/TransformHelper.h"
#include "view_interfaces/IMenuButton.h"
#include "view_interfaces/IPropertyView.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace app {
namespace {

const std::wstring kGroup = L"RoiFormat";
const std::wstring kHint = L"Click into the ROI to select the image section.";

// The selection's outline, handles and hint between the view points a (top left) and b (bottom right).
void drawSelection(orvix::Graphics& g, orvix::Vec2<float> a, orvix::Vec2<float> b, bool handles, bool hint,
                   int handleSize, int margin)
{
    g.setBlendMode(orvix::BLEND_ALPHA);
    g.setColorARGB(0x00FF0000);
    g.setAlpha(1.0f);
    g.setLineWidth(2.0f);
    g.drawLine(a.x, a.y, b.x, a.y);
    g.drawLine(a.x, b.y, b.x, b.y);
    g.drawLine(a.x, a.y, a.x, b.y + 1);
    g.drawLine(b.x, a.y, b.x, b.y);
    if (handles) {
        const float mx = a.x + (b.x - a.x) * 0.5f, my = a.y + (b.y - a.y) * 0.5f;
        const orvix::Vec2<float> centres[8] = {{a.x, a.y}, {b.x, a.y}, {b.x, b.y}, {a.x, b.y},
                                               {mx, a.y},  {b.x, my},  {mx, b.y},  {a.x, my}};
        for (const auto& c : centres)
            g.fillRect(int(c.x) - margin, int(c.y) - margin, handleSize, handleSize);
    }
    if (hint) {
        orvix::ImageFont* font = g.getFont("arial.ttf", 24);
        if (!font)
            return;
        g.setFont(font);
        const float textWidth = std::floor(font->measure(g.driver(), kHint).x);
        if (std::abs(a.y - b.y) >= 38 && std::abs(a.x - b.x) >= textWidth)
            g.drawText(kHint, a.x + 4, b.y - 35);
        else
            g.drawText(kHint, a.x + 4, b.y + 3);
    }
}

} // namespace

PluginRoiFormat::PluginRoiFormat(Plugin::PluginContext* context) : PluginBase(context, "roi-format") {}

PluginRoiFormat::~PluginRoiFormat() = default;

std::shared_ptr<RoiFormatWorkspace> PluginRoiFormat::activeWorkspace()
{
    const auto device = context ? context->selectedDevice() : nullptr;
    if (!device)
        return nullptr;
    auto workspace = getWorkspace<RoiFormatWorkspace>(device->deviceInfo());
    if (workspace && workspace->isRoiSupported() && (workspace->rect()[2] == 0 || workspace->rect()[3] == 0))
        workspace->setRect(0, 0, 99999, 99999);
    return workspace;
}

bool PluginRoiFormat::isSelecting(vyn::DeviceInfo device)
{
    auto workspace = getWorkspace<RoiFormatWorkspace>(device);
    return workspace && workspace->isSelecting();
}

void PluginRoiFormat::updateUI()
{
    updateRibbinMenu();
    updateDialog();
}

void PluginRoiFormat::onUnload()
{
    std::lock_guard lock(mutex);
    if (roiDialog) {
        roiDialog->closeView();
        forgetDialog();
    }
}

void PluginRoiFormat::updateRibbinMenu()
{
    const std::wstring tab = Localization::getString("Menu/Tab/Device");
    std::shared_ptr<RoiFormatWorkspace> workspace;
    try {
        workspace = activeWorkspace();
    } catch (const std::exception& e) {
        spdlog::error("PluginRoiFormat::updateRibbinMenu(): {0}", e.what());
    }
    if (!workspace || !workspace->isRoiSupported()) {
        if (roiButton || undoRoiButton) {
            context->removeMenuButton(tab, kGroup, L"ROI");
            context->removeMenuButton(tab, kGroup, L"Undo ROI");
        }
        roiButton = undoRoiButton = nullptr;
        if (roiDialog) {
            roiDialog->closeView();
            forgetDialog();
        }
        return;
    }
    roiButton = context->addMenuButton(tab, kGroup, L"ROI");
    if (roiButton) {
        roiButton->setToolTip(Localization::getString("Tooltip/RoiStart"));
        roiButton->setIcon(L"roi.png");
        roiButton->onClicked.clear();
        roiButton->setCheckable(true);
        roiButton->setChecked(workspace->isSelecting());
        roiButton->onClicked.push_back(scope.bind([this](IViewBase*) {
            try {
                auto active = activeWorkspace();
                if (!active)
                    return;
                if (active->isSelecting()) {
                    endSelection();
                    return;
                }
                active->startSelecting();
                active->setRect(0, 0, 99999, 99999);
                showDialog();
                updateDialog();
            } catch (const std::exception& e) {
                spdlog::error("PluginRoiFormat::startSelection(): {0}", e.what());
            }
        }));
    }
    undoRoiButton = context->addMenuButton(tab, kGroup, L"Undo ROI");
    if (undoRoiButton) {
        undoRoiButton->setToolTip(Localization::getString("Tooltip/RoiReset"));
        undoRoiButton->setIcon(L"roi_undo.png");
        undoRoiButton->onClicked.clear();
        undoRoiButton->setEnabled(workspace->canUndo());
        undoRoiButton->onClicked.push_back(scope.bind([this](IViewBase*) { undoRoi(); }));
    }
}

void PluginRoiFormat::showDialog()
{
    const auto selected = context ? context->selectedDevice() : nullptr;
    const auto controller = selected ? selected->roiDevice() : nullptr;
    RoiLimits read;
    if (!controller || !controller->readRoiLimits(read))
        return;
    roi::Limits limits[4];
    int64_t width = 0, height = 0;
    try {
        limits[0] = limitsOf(read.offsetX, "OffsetX");
        limits[1] = limitsOf(read.offsetY, "OffsetY");
        limits[2] = limitsOf(read.width, "Width");
        limits[3] = limitsOf(read.height, "Height");
    } catch (const std::exception& e) {
        spdlog::error("PluginRoiFormat::showDialog(): {0}", e.what());
        return;
    }
    width = read.width->value;
    height = read.height->value;
    auto workspace = activeWorkspace();
    if (workspace && (workspace->orientation().rotation == 90 || workspace->orientation().rotation == 270)) {
        // The rows speak of the displayed image.
        std::swap(limits[0], limits[1]);
        std::swap(limits[2], limits[3]);
        std::swap(width, height);
    }
    // An offset's maximum is that of the current size: a smaller region may start further in.
    limits[0].max = std::max(limits[0].max, width - limits[2].min);
    limits[1].max = std::max(limits[1].max, height - limits[3].min);
    if (!roiDialog && workspace && workspace->isRoiSupported()) {
        IPropertyView* dock = context->addDockView(L"ROI");
        if (!dock)
            return;
        buildDialog(*dock, limits);
    }
    if (!roiDialog)
        return;
    updatingDialog = true;
    if (offsetXRow)
        offsetXRow->setState(limits[0].min, limits[0].max, 0, limits[0].inc, false, false);
    if (offsetYRow)
        offsetYRow->setState(limits[1].min, limits[1].max, 0, limits[1].inc, false, false);
    if (widthRow)
        widthRow->setState(limits[2].min, limits[2].max, width, limits[2].inc, false, false);
    if (heightRow)
        heightRow->setState(limits[3].min, limits[3].max, height, limits[3].inc, false, false);
    updatingDialog = false;
    roiDialog->raiseView();
}

void PluginRoiFormat::buildDialog(IPropertyView& dock, const roi::Limits (&limits)[4])
{
    roiDialog = &dock;
    dock.onClosed.push_back(scope.bind([this, view = &dock](IViewBase*) {
        if (roiDialog != view)
            return;
        forgetDialog();
        endSelection();
    }));
    // The far edge stays where it is: the last pixel inside is one before the exclusive end.
    auto edit = [this](auto change) {
        return scope.bind([this, change](IViewBase*, int64_t v) {
            if (updatingDialog)
                return;
            auto active = activeWorkspace();
            if (!active)
                return;
            const auto r = active->rect();
            try {
                const roi::Rect next = change(r, int32_t(v));
                setSelection(*active, next[0], next[1], next[2], next[3]);
            } catch (const std::exception& e) {
                spdlog::error("PluginRoiFormat::updateDialog(): {0}", e.what());
            }
            updateDialog();
        });
    };
    auto range = [](const std::wstring& group, const std::wstring& label, const roi::Limits& l, const char* tip,
                    std::function<void(IViewBase*, int64_t)> handler,
                    std::shared_ptr<IPropertyViewRangeParameter>& slot) {
        return Plugin::PropertyRow{.kind = Plugin::RowKind::Range,
                                   .group = group,
                                   .label = label,
                                   .toolTip = Localization::getString(tip),
                                   .value = l.min,
                                   .minimum = l.min,
                                   .maximum = l.max,
                                   .increment = l.inc,
                                   .representation = 3,
                                   .onRange = std::move(handler),
                                   .made = Plugin::keepRow(slot)};
    };
    auto push = [this](const std::wstring& name, const char* tip, std::function<void()> action,
                       std::shared_ptr<IPropertyViewPushParamater>& slot) {
        return Plugin::PropertyRow{.kind = Plugin::RowKind::Push,
                                   .group = L"Size",
                                   .toolTip = Localization::getString(tip),
                                   .text = name,
                                   .disabled = true,
                                   .onPress = scope.bind([action](IViewBase*) { action(); }),
                                   .made = Plugin::keepRow(slot)};
    };
    Plugin::buildPropertyRows(
        dock, L"Test",
        {range(L"Position", L"Offset X", limits[0], "Tooltip/roi-X1", edit([](const roi::Rect& r, int32_t v) {
                   return roi::Rect{v, r[1], r[2] - 1, r[3] - 1};
               }),
               offsetXRow),
         range(L"Position", L"Offset Y", limits[1], "Tooltip/roi-Y1", edit([](const roi::Rect& r, int32_t v) {
                   return roi::Rect{r[0], v, r[2] - 1, r[3] - 1};
               }),
               offsetYRow),
         range(L"Size", L"Width", limits[2], "Tooltip/roi-width", edit([](const roi::Rect& r, int32_t v) {
                   return roi::Rect{r[0], r[1], r[0] + v - 1, r[3] - 1};
               }),
               widthRow),
         range(L"Size", L"Height", limits[3], "Tooltip/roi-height", edit([](const roi::Rect& r, int32_t v) {
                   return roi::Rect{r[0], r[1], r[2] - 1, r[1] + v - 1};
               }),
               heightRow),
         push(
             L"Auto Center", "Tooltip/roi-center",
             [this] {
                 autoCenter();
                 updateDialog();
             },
             autoCenterRow),
         push(
             L"Select", "Tooltip/roi-select", [this] { applySelection(); }, selectRow)});
    dock.expandAll();
}

void PluginRoiFormat::forgetDialog()
{
    roiDialog = nullptr;
    offsetXRow.reset();
    offsetYRow.reset();
    widthRow.reset();
    heightRow.reset();
    selectRow.reset();
    autoCenterRow.reset();
}

void PluginRoiFormat::updateDialog()
{
    try {
        auto workspace = activeWorkspace();
        if (!workspace) {
            publishOverlay();
            return;
        }
        updatingDialog = true;
        if (undoRoiButton)
            undoRoiButton->setEnabled(workspace->canUndo());
        const bool s = workspace->isSelecting();
        const auto& r = workspace->rect();
        if (autoCenterRow)
            autoCenterRow->setEnabled(s);
        if (selectRow)
            selectRow->setEnabled(s);
        const std::pair<std::shared_ptr<IPropertyViewRangeParameter>, int64_t> rows[4] = {
            {offsetXRow, r[0]}, {offsetYRow, r[1]}, {widthRow, r[2] - r[0]}, {heightRow, r[3] - r[1]}};
        for (const auto& [row, value] : rows) {
            if (!row)
                continue;
            row->setValue(value);
            row->setEnabled(s);
        }
        updatingDialog = false;
    } catch (const std::exception& e) {
        updatingDialog = false;
        spdlog::error("PluginRoiFormat::updateDialog(): {0}", e.what());
    }
    publishOverlay();
}

void PluginRoiFormat::publishOverlay()
{
    const auto selected = context ? context->selectedDevice() : nullptr;
    std::shared_ptr<RoiFormatWorkspace> workspace;
    if (selected)
        workspace = getWorkspace<RoiFormatWorkspace>(selected->deviceInfo());
    std::vector<vyn::DeviceInfo> changed;
    {
        std::lock_guard lock(overlayMutex);
        for (const auto& [key, overlay] : overlays)
            changed.push_back(overlay.device);
        overlays.clear();
        if (workspace && workspace->isSelecting() && hasSelection)
            overlays[Plugin::deviceKey(workspace->getDevice())] = {true, dragMode != 0, !pointerDown, workspace->rect(),
                                                                   workspace->getDevice()};
    }
    // The view that shows the selection now, and the one that showed it before, draw again: a paused or still
    // camera sends no frame that would show the change.
    if (workspace)
        changed.push_back(workspace->getDevice());
    for (const auto& device : changed)
        if (auto liveView = context ? context->viewMapping(device) : nullptr)
            liveView->requestRepaint();
}

void PluginRoiFormat::setSelection(RoiFormatWorkspace& workspace, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    hasSelection = true;
    if (selectRow)
        selectRow->setEnabled(true);
    if (autoCenterRow)
        autoCenterRow->setEnabled(true);
    workspace.setRect(x1, y1, x2, y2);
}

int PluginRoiFormat::hitTestHandle(orvix::Vec2<float> v, const roi::Rect& r)
{
    if (!hasSelection)
        return 0;
    const auto a = Plugin::mapToView(context, {float(r[0]), float(r[1])});
    const auto b = Plugin::mapToView(context, {float(r[2]), float(r[3])});
    const int left = int(a.x), top = int(a.y), right = int(b.x), bottom = int(b.y);
    const int halfW = (right - left) / 2, halfH = (bottom - top) / 2;
    const struct {
        int code, x, y;
    } handles[8] = {{2, left, top},
                    {9, left + halfW, top},
                    {3, right, top},
                    {7, left, top + halfH},
                    {8, right, top + halfH},
                    {5, left, bottom},
                    {10, left + halfW, bottom},
                    {4, right, bottom}};
    for (const auto& h : handles)
        if (std::abs(v.x - float(h.x)) <= float(handleMargin) && std::abs(v.y - float(h.y)) <= float(handleMargin))
            return h.code;
    return 0;
}

void PluginRoiFormat::pointerStep(const char* what, orvix::MouseState state,
                                  const std::function<void(RoiFormatWorkspace&, orvix::Vec2<float>)>& step)
{
    try {
        auto workspace = activeWorkspace();
        if (!workspace || !workspace->isSelecting() || state.button != 0)
            return;
        step(*workspace, {float(state.x), float(state.y)});
        updateDialog();
    } catch (const std::exception& e) {
        spdlog::error("RoiFormat::{} - error: {}", what, e.what());
    }
}

void PluginRoiFormat::mouseDown(ILiveView*, orvix::MouseState state)
{
    pointerStep("mouseDown", state, [this](RoiFormatWorkspace& workspace, orvix::Vec2<float> v) {
        const auto p = Plugin::mapToImage(context, v);
        pointerDown = true;
        dragMode = hitTestHandle(v, workspace.rect());
        if (dragMode != 0)
            return;
        const auto& r = workspace.rect();
        const float m = float(handleMargin);
        if (hasSelection && float(r[0]) + m < p.x && p.x < float(r[2]) - m && float(r[1]) + m < p.y &&
            p.y < float(r[3]) - m) {
            applySelection();
        } else {
            anchorPoint = {int(p.x), int(p.y)};
            lastPoint = anchorPoint;
            setSelection(workspace, anchorPoint.x, anchorPoint.y, anchorPoint.x + 1, anchorPoint.y + 1);
        }
    });
}

void PluginRoiFormat::mouseMove(ILiveView*, orvix::MouseState state)
{
    pointerStep("mouseMove", state, [this](RoiFormatWorkspace& workspace, orvix::Vec2<float> v) {
        const auto p = Plugin::mapToImage(context, v);
        const int px = int(p.x), py = int(p.y);
        // The edges that stay: the rectangle's ends are exclusive, so the fixed far edge's last pixel is one
        // before them.
        const auto r = workspace.rect();
        const int x1 = r[0], y1 = r[1], x2 = r[2] - 1, y2 = r[3] - 1;
        // Per handle: which corner stays (left or right, top or bottom) and which coordinates follow the pointer.
        static constexpr struct {
            int code;
            bool keepLeft, keepTop, followX, followY;
        } drags[] = {{2, false, false, true, true}, {3, true, false, true, true},  {4, true, true, true, true},
                     {5, false, true, true, true},  {7, false, true, true, false}, {8, true, true, true, false},
                     {9, true, false, false, true}, {10, true, true, false, true}};
        if (dragMode == 0) {
            lastPoint = {px, py};
            workspace.setRect(anchorPoint.x, anchorPoint.y, px, py);
        }
        for (const auto& d : drags) {
            if (d.code != dragMode)
                continue;
            const int fx = d.keepLeft ? x1 : x2, fy = d.keepTop ? y1 : y2;
            workspace.setRect(fx, fy, d.followX ? px : (d.keepLeft ? x2 : x1), d.followY ? py : (d.keepTop ? y2 : y1));
        }
    });
}

void PluginRoiFormat::mouseUp(ILiveView*, orvix::MouseState state)
{
    pointerStep("mouseUp", state, [this](RoiFormatWorkspace& workspace, orvix::Vec2<float> v) {
        if (dragMode == 0) {
            // The drawing ends where the button was released.
            const auto p = Plugin::mapToImage(context, v);
            lastPoint = {int(p.x), int(p.y)};
            workspace.setRect(anchorPoint.x, anchorPoint.y, lastPoint.x, lastPoint.y);
            dragMode = 1;
        }
        pointerDown = false;
    });
}

void PluginRoiFormat::render(ILiveView* view, vyn::DeviceInfo device, orvix::Graphics& g)
{
    try {
        if (!view) {
            // A recorded frame, on the frame thread: the published copy, in the frame's own pixels.
            Overlay overlay;
            {
                std::lock_guard lock(overlayMutex);
                const auto it = overlays.find(Plugin::deviceKey(device));
                if (it == overlays.end())
                    return;
                overlay = it->second;
            }
            const auto& r = overlay.rect;
            drawSelection(g, {float(r[0]), float(r[1])}, {float(r[2]), float(r[3])}, overlay.handles, false, handleSize,
                          handleMargin);
            return;
        }
        auto workspace = getWorkspace<RoiFormatWorkspace>(device);
        if (!workspace || !workspace->isSelecting() || !hasSelection)
            return;
        const auto& r = workspace->rect();
        const auto a = Plugin::mapToView(context, {float(r[0]), float(r[1])});
        const auto b = Plugin::mapToView(context, {float(r[2]), float(r[3])});
        drawSelection(g, a, b, dragMode != 0, !pointerDown, handleSize, handleMargin);
    } catch (const std::exception& e) {
        spdlog::error("RoiFormat::render - error: {}", e.what());
    }
}

std::shared_ptr<RoiFormatWorkspace> PluginRoiFormat::commandWorkspace()
{
    // The dialog's own writes into its rows must not run commands.
    return updatingDialog ? nullptr : activeWorkspace();
}

void PluginRoiFormat::applySelection()
{
    auto workspace = commandWorkspace();
    if (!workspace)
        return;
    workspace->pushUndo();
    workspace->setRoiFormat(workspace->rect(), true, true, 0, 0);
    endSelection();
}

void PluginRoiFormat::endSelection()
{
    auto workspace = commandWorkspace();
    if (!workspace)
        return;
    workspace->stopSelecting();
    if (roiButton)
        roiButton->setChecked(false);
    if (IPropertyView* dock = roiDialog) {
        forgetDialog();
        dock->closeView();
    }
    if (undoRoiButton)
        undoRoiButton->setEnabled(workspace->canUndo());
    hasSelection = false;
    publishOverlay();
}

void PluginRoiFormat::undoRoi()
{
    auto workspace = commandWorkspace();
    if (!workspace)
        return;
    workspace->undo();
    workspace->stopSelecting();
    endSelection();
}

void PluginRoiFormat::autoCenter()
{
    auto workspace = commandWorkspace();
    if (!workspace)
        return;
    workspace->pushUndo();
    workspace->centerRect();
}

void PluginRoiFormat::deviceSelected(const vyn::DeviceInfo& device)
{
    try {
        bool carried = false;
        if (!lastSelectedDevice.isEmpty()) {
            auto previous = getWorkspace<RoiFormatWorkspace>(lastSelectedDevice);
            if (previous && previous->isSelecting()) {
                previous->stopSelecting();
                carried = true;
            }
        }
        lastSelectedDevice = device;
        if (carried) {
            auto active = activeWorkspace();
            if (active && active->isRoiSupported()) {
                active->startSelecting();
                active->setRect(0, 0, 99999, 99999);
            } else {
                endSelection();
            }
        }
    } catch (const std::exception& e) {
        spdlog::error("PluginRoiFormat::deviceSelected(): {0}", e.what());
    }
    hasSelection = false;
    updateUI();
}

void PluginRoiFormat::viewTransformChanged(const vyn::DeviceInfo& device, bool flipHorizontal, bool flipVertical, float,
                                           float rotation)
{
    if (const auto open = context->openController(device)) {
        const auto format = open->videoformat();
        getWorkspace<RoiFormatWorkspace>(device)->applyViewTransform(int32_t(format.width), int32_t(format.height),
                                                                     flipHorizontal, flipVertical, rotation);
        publishOverlay();
    }
}

void PluginRoiFormat::deviceOpened(const vyn::DeviceInfo& device)
{
    // The camera's stored region is read while it opens, not at its first frame or view change: whatever is kept
    // of a damaged file is then told with the rest of the start.
    try {
        getWorkspace<RoiFormatWorkspace>(device);
    } catch (const std::exception& e) {
        spdlog::error("PluginRoiFormat::deviceOpened(): {0}", e.what());
    }
}

void PluginRoiFormat::deviceClosed(const vyn::DeviceInfo& device)
{
    std::lock_guard lock(mutex);
    lastClosedWorkspace = getWorkspace<RoiFormatWorkspace>(device);
    if (lastClosedWorkspace) {
        lastClosedWorkspace->saveSettings();
        // Kept for rebinding only: the device's next workspace owns the file from now on.
        lastClosedWorkspace->setSaveOnDestroy(false);
    }
    if (!lastSelectedDevice.isEmpty() && Plugin::deviceKey(lastSelectedDevice) == Plugin::deviceKey(device))
        lastSelectedDevice = vyn::DeviceInfo();
    removeWorkspace(device);
}

void PluginRoiFormat::rebindWorkspace(const vyn::DeviceInfo& device)
{
    {
        std::lock_guard lock(mutex);
        if (lastClosedWorkspace)
            setWorkspace(device, lastClosedWorkspace);
    }
    updateUI();
}

std::string PluginRoiFormat::serialize(const vyn::DeviceInfo& device)
{
    try {
        auto workspace = getWorkspace<RoiFormatWorkspace>(device);
        return workspace ? workspace->toJson() : std::string();
    } catch (const std::exception& e) {
        spdlog::error("PluginRoiFormat::serialize failed: {0}", e.what());
        return {};
    }
}

void PluginRoiFormat::deserialize(const vyn::DeviceInfo& device, std::string text)
{
    try {
        if (auto workspace = getWorkspace<RoiFormatWorkspace>(device))
            workspace->fromJson(text);
    } catch (const std::exception& e) {
        spdlog::error("PluginRoiFormat::deserialize failed: {0}", e.what());
    }
}

} // namespace app
