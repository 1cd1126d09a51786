#pragma once
#include "plugin_framework/TimeoutController.h"

#include "view_interfaces/IPropertyView.h"
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace VYNUtil {
class PropertyItem;
class PropertyElement;
class PropertyInterfaceBase;
class PropertyPush;
class PropertySwitch;
class PropertyRange;
class PropertyFloat;
class PropertyList;
} // namespace VYNUtil

namespace app {

class VideoDeviceController;

// Fills the property panel with the selected device's features: one page per group title in a fixed order, a
// heading per group, one row per element. Rows of the expanded page are built at once, the others through the
// controller's own task queue, which the owner runs from its tick (process_pending_tasks). Edits are written to
// the device; the device's own changes come back as notifications on library threads and are queued here, so the
// rows are only ever touched on the GUI thread.
class PropertyViewController : public TimeoutController {
public:
    struct PropertyParameter {
        std::shared_ptr<IPropertyViewParameter> row;
        std::weak_ptr<VYNUtil::PropertyInterfaceBase> property;
    };

    explicit PropertyViewController(IPropertyView* view);
    ~PropertyViewController();
    PropertyViewController(const PropertyViewController&) = delete;
    PropertyViewController& operator=(const PropertyViewController&) = delete;

    // GUI thread. Shows that device's features; the device must not be null.
    void reset(VideoDeviceController* device);
    // GUI thread, from the owner's tick.
    void process_pending_tasks() { processTimeouts(); }
    // Re-reads every row from the device, after the device's properties were reset.
    void refresh_all();
    // Before the owner releases the controller: no wrapper calls it any more, rows, view and device are forgotten.
    void clear_notifications();

    // The rows recorded so far, in panel order (for the owner's checks).
    std::vector<PropertyParameter> parameterList() const;

private:
    using GroupPtr = std::shared_ptr<VYNUtil::PropertyItem>;
    using ElementPtr = std::shared_ptr<VYNUtil::PropertyElement>;
    using RowPtr = std::shared_ptr<IPropertyViewParameter>;
    struct Link;

    void rebuild();
    std::vector<GroupPtr> visible_groups(VideoDeviceController* device) const;
    void add_groups(const std::vector<GroupPtr>& groups, bool with_headings,
                    const std::function<bool(const std::wstring&)>& accept);
    void add_element_groups(const GroupPtr& group, std::vector<std::string> already_added,
                            const std::wstring& page_title);
    void add_element_group(const GroupPtr& group, std::vector<std::string>& added, const std::wstring& page_title,
                           const std::vector<std::string>& keys);
    void add_remaining_elements(const GroupPtr& group, std::vector<std::string> added, const std::wstring& page_title);
    void add_element(const ElementPtr& element, const std::wstring& page_title);
    void add_element_controls(const ElementPtr& element, const std::wstring& page_title);

    RowPtr create_push_interface_control(const std::wstring& page, const std::wstring& heading,
                                         const std::wstring& label, std::weak_ptr<VYNUtil::PropertyPush> weak);
    RowPtr create_switch_interface_control(const std::wstring& page, const std::wstring& heading,
                                           const std::wstring& label, std::weak_ptr<VYNUtil::PropertySwitch> weak);
    RowPtr create_range_interface_control(const std::wstring& page, const std::wstring& heading,
                                          const std::wstring& label, std::weak_ptr<VYNUtil::PropertyRange> weak);
    template <typename Row>
    RowPtr create_abs_interface_control(const std::wstring& page, const std::wstring& heading,
                                        const std::wstring& label, std::weak_ptr<VYNUtil::PropertyFloat> weak);
    RowPtr create_list_interface_control(const std::wstring& page, const std::wstring& heading,
                                         const std::wstring& label, std::weak_ptr<VYNUtil::PropertyList> weak);
    void add_parameters(const std::wstring& heading, const std::wstring& label, std::vector<RowPtr> rows,
                        std::weak_ptr<VYNUtil::PropertyInterfaceBase> property);
    // The edit of a row: the wrapper's own notification is suspended around the write, and the row is refreshed
    // afterwards so that it shows what the device took (rounded, clamped or refused).
    template <typename W, typename Write> void write_from_row(const RowPtr& row, std::weak_ptr<W> weak, Write write);

    void init_notifications();
    void install_callback(VYNUtil::PropertyInterfaceBase& wrapper);
    void on_property_changed(VYNUtil::PropertyInterfaceBase* wrapper); // library thread
    void update_property_interface(PropertyParameter& parameter, VYNUtil::PropertyInterfaceBase* ignored);
    void refresh_properties(std::string key, VYNUtil::PropertyInterfaceBase* excluded);
    // Gives every recorded wrapper an empty callback and empties the list.
    void drop_parameters();

    std::wstring category_title(const std::string& title) const;
    std::wstring category_display_name(const GroupPtr& group) const;
    std::wstring property_display_name(const ElementPtr& element) const;
    std::wstring property_item_text(const VYNUtil::PropertyItem& group) const;

    IPropertyView* view;
    VideoDeviceController* device = nullptr;
    // The shown device's unique name.
    std::string deviceKey;
    std::vector<PropertyParameter> parameters; // guarded by parametersMutex
    std::vector<std::string> hidden_group_keys{"Unknown", "OverrideScanningMode"};
    // By the device's unique name, compared byte by byte.
    std::map<std::string, std::wstring> expanded_categories;
    bool defer_rows = false;
    std::mutex mutex;
    int next_delay_ms = 0;

    // The change callbacks reach the controller only through this link, which the controller cuts (waiting for a
    // callback that is running) before it forgets its rows or goes away.
    std::shared_ptr<Link> link;
    mutable std::mutex parametersMutex;
    // Wrappers that notified after their callback was installed but before their row was recorded.
    std::set<VYNUtil::PropertyInterfaceBase*> missed; // guarded by parametersMutex
    HandlerScope handlers;
};

} // namespace app
