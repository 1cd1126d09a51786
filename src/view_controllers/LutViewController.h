#pragma once
#include "plugin_framework/PluginHelpers.h"
#include "view_interfaces/ILutView.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vyn {
class Property;
}

namespace app {

class VideoDeviceController;

// One LUT selector's ranges and switch as the device reports them.
struct LutDataDesc {
    std::string selector;
    bool enabled = false;
    std::int64_t indexMin = 0;
    std::int64_t indexMax = 0;
    std::int64_t valueMin = 0;
    std::int64_t valueMax = 0;
};


// Connects the LUT editor dock with the look-up tables of the selected device: one curve per LUT selector, the
// table sampled from the edited curve written to the device, the device's LUT notifications shown, and the curves
// kept per device in "<device>_lutViewData.json" in the user data folder. GUI thread; the device's notifications
// are handed over to it.
class LutViewController {
public:
    // Attaches to device at once (reset).
    LutViewController(ILutView* view, std::shared_ptr<VideoDeviceController> device);
    // Saves the curves and removes the device notifications.
    ~LutViewController();
    LutViewController(const LutViewController&) = delete;
    LutViewController& operator=(const LutViewController&) = delete;

    // Attaches to the selected device: renews the notifications and, for another device, saves the previous
    // device's curves and loads this one's. A device without LUT features (or none) disables the dock.
    void reset(std::shared_ptr<VideoDeviceController> device);

    // The record of a selector, made with the defaults when missing.
    LutSelectorData& lutData(const std::string& selector);
    const std::map<std::string, LutSelectorData>& records() const { return records_; }
    const std::vector<std::wstring>& selectors() const { return selectors_; }
    const std::string& currentSelector() const { return currentSelector_; }
    bool hasSelector() const { return hasSelector_; }
    const std::wstring& deviceName() const { return deviceName_; }

    // ---- device access; failures are logged, never thrown.
    bool deviceGetLutEnable();
    bool deviceGetLutRange(const std::string& selector, LutDataDesc& out);
    bool deviceGetLutDataDescs(std::vector<LutDataDesc>& out);
    void deviceSetLutEnable(bool enabled);
    void deviceSetLutSelector(const std::string& name);
    // values are entries counted from the value minimum, one per index of the selected table.
    void deviceSetLutValueAll(const std::vector<std::int64_t>& values);

    // ---- the data file
    static std::wstring lutDataFilePath(const std::wstring& name);
    // Fills out from the file of name; false (logged) when there is none or it cannot be read.
    bool loadLutViewData(const std::wstring& name, std::map<std::string, LutSelectorData>& out);
    void saveLutViewData(const std::wstring& name);

private:
    void onReset();
    void onModeChanged(const std::wstring& mode);
    void onCurveChanged(const std::vector<orvix::Vec2<float>>& points, const std::vector<std::int64_t>& values);
    void onSelectorChanged(const std::wstring& selector);
    void onEnableChanged(bool enabled);
    void onLutSelectorChanged(const std::string& selected);
    void onLutEnableChanged(bool value);
    void onLutIndexChanged(std::int64_t index);
    void onLutValueChanged(std::int64_t index, std::int64_t value);

    void removeNotifications();
    void addNotifications(const std::shared_ptr<VideoDeviceController>& device);
    // Each selector's record from the descriptors, with points and mode from loaded where it has usable ones and
    // the straight default line otherwise.
    void buildRecords(const std::vector<LutDataDesc>& descs, const std::map<std::string, LutSelectorData>* loaded);
    // The table of a record as the device takes it.
    std::vector<std::int64_t> tableOf(const LutSelectorData& record);
    // Writes every selector's table to the camera, then selects that selector.
    void applyTables(const std::string& selectedAfter);

    std::weak_ptr<VideoDeviceController> device_;
    ILutView* view_;
    std::wstring deviceName_;
    std::map<std::string, LutSelectorData> records_;
    std::vector<std::wstring> selectors_;
    std::string currentSelector_;
    bool hasSelector_ = true;
    // Whether records_ hold the curves of deviceName_ (and may be saved under it).
    bool loaded_ = false;
    // Posted device notifications run only while this lives; the view's handlers are scoped as well.
    std::shared_ptr<char> alive_ = std::make_shared<char>('\0');
    HandlerScope handlers_;
};

} // namespace app
