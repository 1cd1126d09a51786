#include "view_controllers/PropertyViewController.h"

#include "VYNUtil/PropertyElement.h"
#include "VYNUtil/PropertyFloat.h"
#include "VYNUtil/PropertyItem.h"
#include "VYNUtil/PropertyList.h"
#include "VYNUtil/PropertyPush.h"
#include "VYNUtil/PropertyRange.h"
#include "VYNUtil/PropertySwitch.h"
#include "device/VideoDeviceController.h"
#include "helper/Localization.h"
#include "helper/TextUtil.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <optional>

namespace app {

namespace {

const std::vector<std::string> category_order = {"Exposure", "Color",   "Image", "White Balance", "Color Matrix",
                                                 "Multi-Frame Output", "Lens", "IO", "Partial Scan"};
const std::vector<std::string> element_group_order = {"Auto", "OnePush", "Value", "AutoReference"};
const std::map<std::string, std::vector<std::string>> group_element_lists = {
    {"Exposure", {"Exposure_Auto_Upper_Limit_Auto", "Exposure_Auto_Upper_Limit"}},
    {"TriggerMode", {"TriggerMode", "SoftwareTrigger"}},
    {"WhiteBalance", {"WhiteBalanceMode", "Selector", "SelectorValue"}},
};
const std::vector<std::string> own_heading_keys = {"WhiteBalance", "Exposure", "Gain"};

bool contains(const std::vector<std::string>& list, const std::string& text)
{
    return std::find(list.begin(), list.end(), text) != list.end();
}

std::wstring translated(const std::string& key, const std::wstring& fallback)
{
    try {
        return Localization::getStringOrThrow(key);
    } catch (const std::exception& e) {
        spdlog::error("Missing localization key: {}\n{}", key, e.what());
        return fallback;
    }
}

// The device's integer representation codes are the row's; unknown codes show as linear.
int int_representation(int32_t code)
{
    return code >= 0 && code <= 6 ? code : 0;
}

int float_representation(int32_t code)
{
    switch (code) {
    case 1:
        return 2;
    case 2:
        return 0;
    default:
        return 1;
    }
}

std::vector<std::wstring> widened(const std::vector<std::string>& texts)
{
    std::vector<std::wstring> result;
    result.reserve(texts.size());
    for (const auto& t : texts)
        result.push_back(helper::toWide(t));
    return result;
}

} // namespace

struct PropertyViewController::Link {
    std::mutex mutex;
    PropertyViewController* owner = nullptr;
};

PropertyViewController::PropertyViewController(IPropertyView* view) : view(view), link(std::make_shared<Link>())
{
    link->owner = this;
}

PropertyViewController::~PropertyViewController()
{
    {
        std::lock_guard lock(link->mutex);
        link->owner = nullptr;
    }
    drop_parameters();
}

std::vector<PropertyViewController::PropertyParameter> PropertyViewController::parameterList() const
{
    std::lock_guard lock(parametersMutex);
    return parameters;
}

// ---- rebuild

void PropertyViewController::reset(VideoDeviceController* newDevice)
{
    std::lock_guard lock(mutex);
    next_delay_ms = 0;
    clearTimeouts();
    // Remembered under the name taken when the device was shown: the previous device may be closed by now.
    if (device && view)
        expanded_categories[deviceKey] = view->getExpandedCategory();
    device = newDevice;
    deviceKey = device ? device->deviceName() : std::string();
    if (view)
        view->invoke([this] { rebuild(); });
}

void PropertyViewController::rebuild()
{
    view->suspendUpdates();
    drop_parameters();
    view->clearView();

    const auto groups = device ? visible_groups(device) : std::vector<GroupPtr>{};
    if (!groups.empty()) {
        std::wstring expanded;
        if (auto it = expanded_categories.find(deviceKey); it != expanded_categories.end())
            expanded = it->second;
        std::vector<std::string> added;
        for (const auto& title : category_order) {
            auto it = std::find_if(groups.begin(), groups.end(),
                                   [&](const GroupPtr& g) { return g->display_name() == title; });
            if (it == groups.end())
                continue;
            const std::wstring page = category_display_name(*it);
            if (expanded.empty())
                expanded = page;
            view->addCategory(page);
            added.push_back(title);
        }
        bool unknown = false;
        for (const auto& group : groups) {
            const std::string title = group->display_name();
            if (contains(added, title))
                continue;
            if (title == "Unknown") {
                unknown = true;
                continue;
            }
            view->addCategory(category_title(title));
            added.push_back(title);
        }
        if (unknown)
            view->addCategory(category_title("Unknown"));
        if (expanded.empty())
            expanded = category_display_name(groups.front());

        defer_rows = false;
        add_groups(groups, true, [&](const std::wstring& page) { return page == expanded; });
        view->setExpandedCategory(expanded);
        defer_rows = true;
        add_groups(groups, false, [&](const std::wstring& page) { return page != expanded; });
    }

    addTimeout(
        [this] {
            if (view)
                view->refreshLayout();
            return false;
        },
        next_delay_ms, -1);
    next_delay_ms += 4;
    addTimeout(
        [this] {
            init_notifications();
            return false;
        },
        next_delay_ms, -1);

    view->resumeUpdates();
    view->setButtonEnabled(device && device->resetAvailable());
}

std::vector<PropertyViewController::GroupPtr> PropertyViewController::visible_groups(VideoDeviceController* d) const
{
    std::vector<GroupPtr> result;
    for (const auto& weak : d->properties()) {
        auto group = weak.lock();
        if (group && !contains(hidden_group_keys, group->key()))
            result.push_back(std::move(group));
    }
    return result;
}

void PropertyViewController::add_groups(const std::vector<GroupPtr>& groups, bool with_headings,
                                        const std::function<bool(const std::wstring&)>& accept)
{
    for (const auto& group : groups) {
        const std::wstring page = category_display_name(group);
        if (with_headings)
            view->getPropertyGrid(page, property_item_text(*group));
        if (accept(page))
            add_element_groups(group, {}, page);
    }
}

void PropertyViewController::add_element_groups(const GroupPtr& group, std::vector<std::string> already_added,
                                                const std::wstring& page_title)
{
    std::vector<std::string> added = std::move(already_added);
    for (const auto& key : element_group_order)
        add_element_group(group, added, page_title, {key});
    if (auto it = group_element_lists.find(group->key()); it != group_element_lists.end())
        add_element_group(group, added, page_title, it->second);
    add_remaining_elements(group, added, page_title);
}

void PropertyViewController::add_element_group(const GroupPtr& group, std::vector<std::string>& added,
                                               const std::wstring& page_title, const std::vector<std::string>& keys)
{
    for (const auto& key : keys) {
        for (const auto& weak : group->elements()) {
            auto element = weak.lock();
            if (element && element->key() == key) {
                added.push_back(key);
                add_element(element, page_title);
                break;
            }
        }
    }
}

void PropertyViewController::add_remaining_elements(const GroupPtr& group, std::vector<std::string> added,
                                                    const std::wstring& page_title)
{
    auto value = group->find_element("AutoMaxValue").lock();
    auto automatic = group->find_element("AutoMaxValueAuto").lock();
    if (value && automatic) {
        add_element(automatic, page_title);
        add_element(value, page_title);
        added.push_back("AutoMaxValue");
        added.push_back("AutoMaxValueAuto");
    }
    for (const auto& weak : group->elements()) {
        auto element = weak.lock();
        if (element && !contains(added, element->key()))
            add_element(element, page_title);
    }
}

void PropertyViewController::add_element(const ElementPtr& element, const std::wstring& page_title)
{
    if (!defer_rows) {
        add_element_controls(element, page_title);
        return;
    }
    next_delay_ms += 4;
    addTimeout(
        [this, element, page_title] {
            add_element_controls(element, page_title);
            return false;
        },
        next_delay_ms, -1);
}

void PropertyViewController::add_element_controls(const ElementPtr& element, const std::wstring& page_title)
{
    if (!view)
        return;
    const std::wstring heading = property_item_text(*element->item());
    const std::wstring label = property_display_name(element);

    std::shared_ptr<VYNUtil::PropertyInterfaceBase> chosen;
    RowPtr row;
    // A builder may meet a device error while it reads the wrapper; that element then has no row.
    try {
        if (auto push = std::dynamic_pointer_cast<VYNUtil::PropertyPush>(
                element->find_interface(VYNUtil::KindPush).lock())) {
            chosen = push;
            install_callback(*push);
            row = create_push_interface_control(page_title, heading, label, push);
        } else if (auto sw = std::dynamic_pointer_cast<VYNUtil::PropertySwitch>(
                       element->find_interface(VYNUtil::KindSwitch).lock())) {
            chosen = sw;
            install_callback(*sw);
            row = create_switch_interface_control(page_title, heading, label, sw);
        } else if (auto list = std::dynamic_pointer_cast<VYNUtil::PropertyList>(
                       element->find_interface(VYNUtil::KindList).lock())) {
            chosen = list;
            install_callback(*list);
            row = create_list_interface_control(page_title, heading, label, list);
        } else if (auto f = std::dynamic_pointer_cast<VYNUtil::PropertyFloat>(
                       element->find_interface(VYNUtil::KindFloat).lock())) {
            chosen = f;
            install_callback(*f);
            if (element->item()->key() == "Exposure")
                row = create_abs_interface_control<IPropertyViewExposureParameter>(page_title, heading, label, f);
            else
                row = create_abs_interface_control<IPropertyViewAbsParameter>(page_title, heading, label, f);
        } else if (auto range = std::dynamic_pointer_cast<VYNUtil::PropertyRange>(
                       element->find_interface(VYNUtil::KindRange).lock())) {
            chosen = range;
            install_callback(*range);
            row = create_range_interface_control(page_title, heading, label, range);
        }
    } catch (const std::exception& e) {
        spdlog::error("PropertyViewController: no row for '{}': {}", helper::toUtf8(label), e.what());
        row.reset();
    }
    std::vector<RowPtr> rows;
    if (row)
        rows.push_back(row);
    add_parameters(heading, label, rows, row ? chosen : nullptr);
    if (!row && chosen)
        chosen->set_change_callback({});
}

// ---- rows

template <typename W, typename Write>
void PropertyViewController::write_from_row(const RowPtr& row, std::weak_ptr<W> weak, Write write)
{
    auto wrapper = weak.lock();
    if (!wrapper)
        return;
    try {
        wrapper->unregister_notification();
        write(*wrapper);
        wrapper->register_notification();
    } catch (const std::exception& e) {
        spdlog::error("PropertyViewController: write failed: {}", e.what());
    }
    // Shown once the edit's own signal has returned: what the device took, not what the user typed.
    std::weak_ptr<VYNUtil::PropertyInterfaceBase> base = wrapper;
    beginInvoke([this, row, base] {
        PropertyParameter p{row, base};
        update_property_interface(p, nullptr);
    });
}

PropertyViewController::RowPtr
PropertyViewController::create_push_interface_control(const std::wstring& page, const std::wstring& heading,
                                                      const std::wstring& label,
                                                      std::weak_ptr<VYNUtil::PropertyPush> weak)
{
    auto wrapper = weak.lock();
    if (!wrapper)
        return nullptr;
    auto row = view->addPushParameter(page, heading, label);
    if (!row)
        return nullptr;
    row->setEnabled(wrapper->is_available());
    row->onPressed.push_back(handlers.bind([this, weak](IViewBase*) {
        auto w = weak.lock();
        if (!w)
            return;
        try {
            w->unregister_notification();
            w->push();
            w->register_notification();
        } catch (const std::exception& e) {
            spdlog::error("PropertyViewController: push failed: {}", e.what());
        }
    }));
    return row;
}

PropertyViewController::RowPtr
PropertyViewController::create_switch_interface_control(const std::wstring& page, const std::wstring& heading,
                                                        const std::wstring& label,
                                                        std::weak_ptr<VYNUtil::PropertySwitch> weak)
{
    auto wrapper = weak.lock();
    if (!wrapper)
        return nullptr;
    wrapper->update();
    const bool locked = wrapper->is_locked();
    const bool readOnly = wrapper->is_readonly();
    auto row = view->addSwitchParameter(page, heading, label, wrapper->value(), locked, readOnly);
    if (!row)
        return nullptr;
    // The flags show from the first paint, not only after the first notification.
    row->setState(wrapper->value(), locked, readOnly);
    row->setEnabled(wrapper->is_available());
    std::weak_ptr<IPropertyViewParameter> weakRow = row;
    row->onValueChanged.push_back(handlers.bind([this, weak, weakRow](IViewBase*, bool value) {
        write_from_row(weakRow.lock(), weak, [value](VYNUtil::PropertySwitch& w) { w.set_value(value); });
    }));
    return row;
}

PropertyViewController::RowPtr
PropertyViewController::create_range_interface_control(const std::wstring& page, const std::wstring& heading,
                                                       const std::wstring& label,
                                                       std::weak_ptr<VYNUtil::PropertyRange> weak)
{
    auto wrapper = weak.lock();
    if (!wrapper)
        return nullptr;
    const int representation = int_representation(wrapper->representation());
    wrapper->update();
    auto row = view->addRangeParameter(page, heading, label, wrapper->value(), wrapper->min(), wrapper->max(),
                                       wrapper->increment(), wrapper->valid_value_set(), representation,
                                       wrapper->is_locked(), wrapper->is_readonly());
    if (!row)
        return nullptr;
    row->setEnabled(wrapper->is_available());
    std::weak_ptr<IPropertyViewParameter> weakRow = row;
    row->onValueChanged.push_back(handlers.bind([this, weak, weakRow](IViewBase*, std::int64_t value) {
        write_from_row(weakRow.lock(), weak, [value](VYNUtil::PropertyRange& w) { w.set_value(value); });
    }));
    return row;
}

template <typename Row>
PropertyViewController::RowPtr
PropertyViewController::create_abs_interface_control(const std::wstring& page, const std::wstring& heading,
                                                     const std::wstring& label,
                                                     std::weak_ptr<VYNUtil::PropertyFloat> weak)
{
    auto wrapper = weak.lock();
    if (!wrapper)
        return nullptr;
    wrapper->update();
    const int32_t code = wrapper->representation();
    std::shared_ptr<Row> row;
    if constexpr (std::is_same_v<Row, IPropertyViewExposureParameter>) {
        row = view->addExposureParameter(page, heading, label, wrapper->is_locked(), wrapper->is_readonly(),
                                         wrapper->value(), wrapper->min(), wrapper->max(), wrapper->increment());
        if (!row)
            return nullptr;
    } else {
        row = view->addAbsParameter(page, heading, label, wrapper->valid_value_set(), float_representation(code),
                                    wrapper->is_locked(), wrapper->is_readonly(), wrapper->value(), wrapper->min(),
                                    wrapper->max(), wrapper->increment());
        if (!row)
            return nullptr;
        row->setUnit(helper::toWide(wrapper->unit()));
    }
    row->setEnabled(wrapper->is_available());
    row->setLogarithmic(code == 1);
    row->setValue(wrapper->min());
    row->setValue(wrapper->value());
    std::weak_ptr<IPropertyViewParameter> weakRow = row;
    row->onValueChanged.push_back(handlers.bind([this, weak, weakRow](IViewBase*, double value) {
        write_from_row(weakRow.lock(), weak, [value](VYNUtil::PropertyFloat& w) { w.set_value(value); });
    }));
    return row;
}

PropertyViewController::RowPtr
PropertyViewController::create_list_interface_control(const std::wstring& page, const std::wstring& heading,
                                                      const std::wstring& label,
                                                      std::weak_ptr<VYNUtil::PropertyList> weak)
{
    auto wrapper = weak.lock();
    if (!wrapper)
        return nullptr;
    wrapper->update();
    auto row = view->addListParameter(page, heading, label, widened(wrapper->entries()),
                                      helper::toWide(wrapper->value()), wrapper->is_locked(), wrapper->is_readonly());
    if (!row)
        return nullptr;
    row->setEnabled(wrapper->is_available());
    std::weak_ptr<IPropertyViewParameter> weakRow = row;
    row->onValueChanged.push_back(handlers.bind([this, weak, weakRow](IViewBase*, std::wstring text) {
        write_from_row(weakRow.lock(), weak,
                       [text](VYNUtil::PropertyList& w) { w.set_value(helper::toUtf8(text)); });
    }));
    return row;
}

void PropertyViewController::add_parameters(const std::wstring& heading, const std::wstring& label,
                                            std::vector<RowPtr> rows,
                                            std::weak_ptr<VYNUtil::PropertyInterfaceBase> property)
{
    for (const auto& row : rows) {
        auto wrapper = property.lock();
        if (wrapper && wrapper->element())
            row->setToolTip(helper::toWide(wrapper->element()->description()));
        row->onEntered.push_back(handlers.bind([this, property, heading, label](IViewBase*) {
            auto w = property.lock();
            if (!w || !view)
                return;
            const std::string description = w->element() ? w->element()->description() : std::string();
            view->setDescription(helper::toUtf8(heading + L" - " + label), description);
        }));
        bool notifiedMeanwhile = false;
        {
            std::lock_guard lock(parametersMutex);
            parameters.push_back({row, property});
            if (wrapper)
                notifiedMeanwhile = missed.erase(wrapper.get()) > 0;
        }
        if (notifiedMeanwhile) {
            beginInvoke([this, row, property] {
                PropertyParameter p{row, property};
                update_property_interface(p, nullptr);
            });
        }
    }
}

// ---- notifications

void PropertyViewController::install_callback(VYNUtil::PropertyInterfaceBase& wrapper)
{
    std::weak_ptr<Link> weakLink = link;
    wrapper.set_change_callback([weakLink](VYNUtil::PropertyInterfaceBase* w) {
        auto l = weakLink.lock();
        if (!l)
            return;
        // Held while the controller works, so that it cannot go away under a running callback.
        std::lock_guard lock(l->mutex);
        if (l->owner)
            l->owner->on_property_changed(w);
    });
}

void PropertyViewController::init_notifications()
{
    for (const auto& p : parameterList()) {
        if (auto w = p.property.lock())
            install_callback(*w);
    }
}

void PropertyViewController::on_property_changed(VYNUtil::PropertyInterfaceBase* w)
{
    // Never lets an exception into the library's thread.
    try {
        w->before_notification();
        std::optional<PropertyParameter> match;
        {
            std::lock_guard lock(parametersMutex);
            for (const auto& p : parameters) {
                auto locked = p.property.lock();
                if (locked && locked.get() == w) {
                    match = p;
                    break;
                }
            }
            if (!match)
                missed.insert(w);
        }
        if (match) {
            beginInvoke([this, entry = *match, w]() mutable { update_property_interface(entry, w); });
        }
        w->after_notification();
    } catch (const std::exception& e) {
        spdlog::error("PropertyViewController: notification: {}", e.what());
    }
}

void PropertyViewController::update_property_interface(PropertyParameter& parameter, VYNUtil::PropertyInterfaceBase*)
{
    auto w = parameter.property.lock();
    if (!w || !parameter.row)
        return;
    try {
        if (!w->is_available()) {
            parameter.row->setEnabled(false);
            return;
        }
        parameter.row->setEnabled(true);
        w->update();
        switch (w->kind()) {
        case VYNUtil::KindRange:
            if (auto row = std::dynamic_pointer_cast<IPropertyViewRangeParameter>(parameter.row)) {
                auto& r = static_cast<VYNUtil::PropertyRange&>(*w);
                row->setState(r.min(), r.max(), r.value(), r.increment(), r.is_locked(), r.is_readonly());
            }
            break;
        case VYNUtil::KindFloat: {
            auto& f = static_cast<VYNUtil::PropertyFloat&>(*w);
            if (auto row = std::dynamic_pointer_cast<IPropertyViewAbsParameter>(parameter.row))
                row->setState(f.is_locked(), f.is_readonly(), f.min(), f.max(), f.value(), f.increment());
            else if (auto exposure = std::dynamic_pointer_cast<IPropertyViewExposureParameter>(parameter.row))
                exposure->setState(f.is_locked(), f.is_readonly(), f.min(), f.max(), f.value(), f.increment());
            break;
        }
        case VYNUtil::KindSwitch:
            if (auto row = std::dynamic_pointer_cast<IPropertyViewSwitchParamater>(parameter.row)) {
                auto& s = static_cast<VYNUtil::PropertySwitch&>(*w);
                row->setState(s.value(), s.is_locked(), s.is_readonly());
            }
            break;
        case VYNUtil::KindList:
            if (auto row = std::dynamic_pointer_cast<IPropertyViewListParameter>(parameter.row)) {
                auto list = std::static_pointer_cast<VYNUtil::PropertyList>(w);
                std::wstring selected = helper::toWide(list->value());
                std::vector<std::wstring> entries = widened(list->entries());
                beginInvoke([row, list, selected, entries] {
                    try {
                        row->setEntriesAndSelection(selected, entries, list->is_locked(), list->is_readonly());
                    } catch (const std::exception& e) {
                        spdlog::error("PropertyViewController: list update: {}", e.what());
                    }
                });
            }
            break;
        default:
            break;
        }
    } catch (const std::exception& e) {
        // The device refused a read (for example while it is being closed): the row keeps what it shows.
        spdlog::error("PropertyViewController: update failed: {}", e.what());
    }
}

void PropertyViewController::refresh_properties(std::string key, VYNUtil::PropertyInterfaceBase* excluded)
{
    for (auto entry : parameterList()) {
        auto w = entry.property.lock();
        if (!w || w.get() == excluded)
            continue;
        const bool match = key == "Unknown" || (w->element() && w->element()->item() && w->element()->item()->key() == key);
        if (match)
            update_property_interface(entry, excluded);
    }
}

void PropertyViewController::refresh_all()
{
    refresh_properties("Unknown", nullptr);
}

void PropertyViewController::drop_parameters()
{
    std::vector<PropertyParameter> old;
    {
        std::lock_guard lock(parametersMutex);
        old.swap(parameters);
        missed.clear();
    }
    for (const auto& p : old) {
        if (auto w = p.property.lock())
            w->set_change_callback({});
    }
}

void PropertyViewController::clear_notifications()
{
    // Cutting the link waits for a callback that runs; no later one reaches this controller.
    {
        std::lock_guard lock(link->mutex);
        link->owner = nullptr;
    }
    drop_parameters();
    view = nullptr;
    device = nullptr;
}

// ---- texts

std::wstring PropertyViewController::category_title(const std::string& title) const
{
    return translated(fmt::format("Properties/Categories/{}", title), helper::toWide(title));
}

std::wstring PropertyViewController::category_display_name(const GroupPtr& group) const
{
    return category_title(group->display_name());
}

std::wstring PropertyViewController::property_display_name(const ElementPtr& element) const
{
    const std::string group = element->item() ? element->item()->key() : std::string();
    return translated(fmt::format("Properties/{}/{}", group, element->key()), helper::toWide(element->display_name()));
}

std::wstring PropertyViewController::property_item_text(const VYNUtil::PropertyItem& group) const
{
    if (!contains(own_heading_keys, group.key()) && group.elements().size() == 1)
        return translated("Messages/Miscellaneous", L"Miscellaneous");
    return translated(fmt::format("Properties/{}/Item", group.key()), helper::toWide(group.name()));
}

} // namespace app
