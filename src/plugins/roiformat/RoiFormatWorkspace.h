#pragma once
#include "plugin_framework/IWorkspace.h"
#include "plugin_framework/PluginHelpers.h"
#include "plugins/roiformat/RoiGeometry.h"

#include "helper/ParameterContainer.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>

namespace app {

class IRoiDevice;
struct RoiFeature;
struct RoiLimits;

// A region feature's limits as read from the device; throws std::runtime_error "the device's <name> cannot be
// read" when it could not be.
roi::Limits limitsOf(const std::optional<RoiFeature>& read, const char* name);

// One device's region-of-interest state: the selection rectangle in pixels of the displayed (turned and
// mirrored) image, the view orientation it is expressed in, the selection mode and the undo stack of earlier
// formats. Fits rectangles to the device's OffsetX, OffsetY, Width and Height limits and writes them with the
// stream stopped. GUI thread only.
//
// setRect, centerRect, pushUndo and setRoiFormat act on the device selected in the model (the plug-in calls them
// only for the selected device's workspace).
class RoiFormatWorkspace : public Plugin::IWorkspace, public helper::ParameterContainer {
public:
    struct UndoEntry {
        roi::Rect rect; // device coordinates: OffsetX, OffsetY, OffsetX + Width, OffsetY + Height
        int32_t binningCode = 0;
    };

    RoiFormatWorkspace(Plugin::PluginContext* context, vyn::DeviceInfo device);
    ~RoiFormatWorkspace() override;

    // Stops selecting, takes the device, reloads its file and the orientation of its live view.
    void setDevice(const vyn::DeviceInfo& info) override;

    bool isSelecting() const { return selecting; }
    void startSelecting() { selecting = true; }
    void stopSelecting() { selecting = false; }
    const roi::Rect& rect() const { return rectangle; }
    // The rectangle spanned by the two points (in either order), fitted to the device's limits.
    void setRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    bool isRoiSupported() const { return roiSupported; }
    bool canUndo() const { return !undoStack.empty(); }
    const std::deque<UndoEntry>& undoEntries() const { return undoStack; }
    void pushUndo();
    // Restores the newest stored format; false when there was none or writing failed.
    bool undo();
    void centerRect();
    const roi::ViewOrientation& orientation() const { return view; }
    // The live view now shows the device's image (deviceWidth x deviceHeight, unturned) this way: the rectangle
    // follows the same image content, whatever the turn.
    void applyViewTransform(int32_t deviceWidth, int32_t deviceHeight, bool flipHorizontal, bool flipVertical,
                            float rotation);
    // Writes the rectangle as the device's format: the stream is stopped, size and offsets set, the frame rate
    // set again and the stream started. addCurrentOffset: the rectangle is relative to the current region;
    // inViewOrientation: it is in displayed-image pixels; binningH/V: the binning factors the rectangle was taken
    // with (0: the current ones). False, logged, when nothing or not all was written.
    bool setRoiFormat(roi::Rect rect, bool addCurrentOffset, bool inViewOrientation, unsigned binningH,
                      unsigned binningV);

    // Logged, never thrown.
    void loadSettings();
    void saveSettings();
    void setSaveOnDestroy(bool save) { saveOnDestroy = save; }

private:
    std::shared_ptr<IRoiDevice> selectedController();
    bool checkRoiSupport();
    void readViewOrientation();
    // The axes of the displayed image (exchanged at 90 and 270 degrees).
    std::array<roi::Axis, 2> displayedAxes(const RoiLimits& limits);

    std::deque<UndoEntry> undoStack;
    roi::Rect rectangle{0, 0, 0, 0};
    roi::ViewOrientation view;
    bool selecting = false;
    bool roiSupported = false;
    DeviceSettingsFile settingsFile{L"_roiFormat.json"};
    bool saveOnDestroy = true;
};

} // namespace app
