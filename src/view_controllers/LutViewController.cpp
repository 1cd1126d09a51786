#include "view_controllers/LutViewController.h"

#include "device/VideoDeviceController.h"
#include "helper/FileUtil.h"
#include "helper/TextUtil.h"
#include "view_controllers/GuiThread.h"
#include "view_controllers/LutCurve.h"
#include "vyn/PropBoolean.h"
#include "vyn/PropEnumeration.h"
#include "vyn/PropInteger.h"
#include "vyn/PropRegister.h"
#include "vyn/PropertyMap.h"

#include <spdlog/spdlog.h>

#include <algorithm>

namespace app {

namespace {

const char* const lutFeatures[] = {"LUTSelector", "LUTEnable", "LUTValue", "LUTIndex"};

// The property map of the device behind a live controller; empty without one.
vyn::PropertyMap propertyMap(const std::shared_ptr<VideoDeviceController>& device)
{
    if (!device || !device->grabber())
        return {};
    vyn::Error err;
    auto map = device->grabber()->devicePropertyMap(err);
    return err.isError() ? vyn::PropertyMap() : map;
}

} // namespace

LutViewController::LutViewController(ILutView* view, std::shared_ptr<VideoDeviceController> device) : view_(view)
{
    view_->resetHandlers.push_back(handlers_.bind([this](IViewBase*) { onReset(); }));
    view_->modeChangedHandlers.push_back(handlers_.bind([this](IViewBase*, std::wstring mode) { onModeChanged(mode); }));
    view_->curveChangedHandlers.push_back(handlers_.bind(
        [this](IViewBase*, std::vector<orvix::Vec2<float>> points, std::vector<std::int64_t> values) {
            onCurveChanged(points, values);
        }));
    view_->selectorChangedHandlers.push_back(
        handlers_.bind([this](IViewBase*, std::wstring selector) { onSelectorChanged(selector); }));
    view_->enableChangedHandlers.push_back(
        handlers_.bind([this](IViewBase*, bool enabled) { onEnableChanged(enabled); }));
    reset(std::move(device));
}

LutViewController::~LutViewController()
{
    if (loaded_ && !deviceName_.empty())
        saveLutViewData(deviceName_);
    removeNotifications();
}

LutSelectorData& LutViewController::lutData(const std::string& selector)
{
    return records_[selector];
}

// ---- attaching

void LutViewController::removeNotifications()
{
    auto device = device_.lock();
    if (!device)
        return;
    for (const char* name : lutFeatures) {
        try {
            device->removePropertyNotification(name);
        } catch (const std::exception& e) {
            spdlog::error("LutViewController: failed to remove the {} notification: {}", name, e.what());
        }
    }
}

void LutViewController::addNotifications(const std::shared_ptr<VideoDeviceController>& device)
{
    // Each handler runs on the library's thread: it only reads the notified value and hands it to the GUI thread,
    // where the controller (if it still exists) shows it. Nothing thrown here may reach the library.
    std::weak_ptr<void> alive = alive_;
    auto add = [&](const char* name, std::function<void(vyn::Property&)> handler) {
        try {
            device->addPropertyNotification(name, [handler = std::move(handler)](vyn::Property& p) {
                try {
                    handler(p);
                } catch (const std::exception& e) {
                    spdlog::error("LutViewController: notification: {}", e.what());
                }
            });
        } catch (const std::exception& e) {
            spdlog::error("LutViewController: failed to register the {} notification: {}", name, e.what());
        }
    };
    add("LUTSelector", [this, alive](vyn::Property& p) {
        vyn::Error err;
        auto selector = p.castToEnumeration(err);
        if (err.isError())
            return;
        auto name = selector.selectedEntryName(err);
        if (err.isError())
            return;
        postToGuiThread(alive, [this, name] { onLutSelectorChanged(name); });
    });
    add("LUTEnable", [this, alive](vyn::Property& p) {
        vyn::Error err;
        auto enable = p.castToBoolean(err);
        if (err.isError())
            return;
        const bool value = enable.getValue();
        postToGuiThread(alive, [this, value] { onLutEnableChanged(value); });
    });
    auto integer = [this, alive](void (LutViewController::*show)(std::int64_t)) {
        return [this, alive, show](vyn::Property& p) {
            vyn::Error err;
            auto feature = p.castToInteger(err);
            if (err.isError())
                return;
            const auto value = feature.getValue();
            postToGuiThread(alive, [this, show, value] { (this->*show)(value); });
        };
    };
    add("LUTIndex", integer(&LutViewController::onLutIndexChanged));
    // A value means nothing without its index, and the index notification may come from another pass than the
    // value's: both are read here together, and a value whose index moved on meanwhile is left to the next
    // notification. Shown at a stale index, it would turn the editor's curve into a "Raw" table.
    add("LUTValue", [this, alive, map = propertyMap(device)](vyn::Property&) {
        if (map.isEmpty())
            return;
        auto index = map.findInteger("LUTIndex");
        auto value = map.findInteger("LUTValue");
        const std::int64_t at = index.getValue();
        const std::int64_t entry = value.getValue();
        if (index.getValue() != at)
            return;
        postToGuiThread(alive, [this, at, entry] { onLutValueChanged(at, entry); });
    });
}

void LutViewController::reset(std::shared_ptr<VideoDeviceController> device)
{
    removeNotifications();
    if (!device) {
        if (loaded_ && !deviceName_.empty())
            saveLutViewData(deviceName_);
        device_.reset();
        deviceName_.clear();
        loaded_ = false;
        view_->setEnabled(false);
        return;
    }
    addNotifications(device);
    device_ = device;

    const std::wstring name = helper::deviceFileBaseName(device->deviceName());
    if (name == deviceName_)
        return;
    if (loaded_ && !deviceName_.empty())
        saveLutViewData(deviceName_);
    deviceName_ = name;
    // Until this device's curves are read, nothing held may be saved under its name.
    loaded_ = false;
    records_.clear();
    selectors_.clear();
    currentSelector_.clear();

    std::vector<LutDataDesc> descs;
    if (!deviceGetLutDataDescs(descs) || descs.empty()) {
        view_->setEnabled(false);
        return;
    }
    std::map<std::string, LutSelectorData> loaded;
    const bool fromFile = loadLutViewData(name, loaded);
    buildRecords(descs, fromFile ? &loaded : nullptr);
    loaded_ = true;
    // The camera starts with its own table (straight after a restart): the curves shown must be the ones applied.
    if (fromFile)
        applyTables(helper::toUtf8(selectors_.front()));
    currentSelector_ = helper::toUtf8(selectors_.front());
    view_->updateData(selectors_, selectors_.front(), lutData(currentSelector_));
    view_->setEnabled(true);
}

void LutViewController::buildRecords(const std::vector<LutDataDesc>& descs,
                                     const std::map<std::string, LutSelectorData>* loaded)
{
    records_.clear();
    selectors_.clear();
    for (const auto& d : descs) {
        LutSelectorData record;
        record.indexMin = d.indexMin;
        record.indexMax = d.indexMax;
        record.valueMin = d.valueMin;
        record.valueMax = d.valueMax;
        record.enabled = d.enabled;
        const int64_t n = d.indexMax - d.indexMin;
        const int64_t r = d.valueMax - d.valueMin;
        record.points = defaultLutLine(n, r);
        if (loaded) {
            auto it = loaded->find(d.selector);
            // A selector the file lacks, or whose stored points were unusable, starts with the straight line
            // over its own ranges, never with another selector's curve.
            if (it != loaded->end() && it->second.points.size() >= 2) {
                // Unsorted points are sorted and points beyond the device's ranges are moved to their edges: the
                // user's curve stays, as near as the device allows.
                record.points = sanitizeLutPoints(it->second.points, n, r);
                record.mode = it->second.mode;
                if (record.points.size() < 2) {
                    record.points = defaultLutLine(n, r);
                    record.mode = "Cubic";
                }
            }
        }
        selectors_.push_back(helper::toWide(d.selector));
        records_[d.selector] = record;
    }
}

std::vector<std::int64_t> LutViewController::tableOf(const LutSelectorData& record)
{
    return view_->computeLutValues(record.points, record.mode, record.indexMax - record.indexMin,
                                   record.valueMax - record.valueMin);
}

// ---- the view's events

void LutViewController::onReset()
{
    std::vector<LutDataDesc> descs;
    if (!deviceGetLutDataDescs(descs) || descs.empty())
        return;
    const std::string remembered = currentSelector_;
    buildRecords(descs, nullptr);
    applyTables(remembered);
    view_->updateData(selectors_, helper::toWide(remembered), lutData(remembered));
}

void LutViewController::applyTables(const std::string& selectedAfter)
{
    for (const auto& [selector, record] : records_) {
        const auto values = tableOf(record);
        deviceSetLutSelector(selector);
        deviceSetLutValueAll(values);
    }
    deviceSetLutSelector(selectedAfter);
}

void LutViewController::onModeChanged(const std::wstring& mode)
{
    lutData(currentSelector_).mode = helper::toUtf8(mode);
}

void LutViewController::onCurveChanged(const std::vector<orvix::Vec2<float>>& points,
                                       const std::vector<std::int64_t>& values)
{
    lutData(currentSelector_).points = points;
    deviceSetLutValueAll(values);
}

void LutViewController::onSelectorChanged(const std::wstring& selector)
{
    currentSelector_ = helper::toUtf8(selector);
    if (hasSelector_)
        deviceSetLutSelector(currentSelector_);
}

void LutViewController::onEnableChanged(bool enabled)
{
    lutData(currentSelector_).enabled = enabled;
    deviceSetLutEnable(enabled);
}

// ---- the device's notifications, on the GUI thread

void LutViewController::onLutSelectorChanged(const std::string& selected)
{
    if (!loaded_)
        return;
    currentSelector_ = selected;
    view_->updateData(selectors_, helper::toWide(currentSelector_), lutData(currentSelector_));
}

void LutViewController::onLutEnableChanged(bool value)
{
    if (!loaded_)
        return;
    LutDataDesc desc;
    try {
        if (deviceGetLutRange(currentSelector_, desc))
            lutData(currentSelector_).enabled = desc.enabled;
    } catch (const std::exception& e) {
        spdlog::error("LutViewController::onLutEnableChanged: {}", e.what());
    }
    view_->updateState(value);
}

void LutViewController::onLutIndexChanged(std::int64_t index)
{
    view_->updateIndex(index);
}

void LutViewController::onLutValueChanged(std::int64_t index, std::int64_t value)
{
    view_->updateIndex(index);
    view_->updateValue(value);
}

// ---- device access

bool LutViewController::deviceGetLutEnable()
{
    auto map = propertyMap(device_.lock());
    if (map.isEmpty())
        return false;
    vyn::Error err;
    auto enable = map.findBoolean("LUTEnable", err);
    if (err.isError()) {
        spdlog::error("LUTEnable is not available.");
        return false;
    }
    return enable.getValue();
}

bool LutViewController::deviceGetLutRange(const std::string& selector, LutDataDesc& out)
{
    auto map = propertyMap(device_.lock());
    if (map.isEmpty())
        return false;
    vyn::Error err;
    auto index = map.findInteger("LUTIndex", err);
    auto value = err.isError() ? vyn::PropInteger() : map.findInteger("LUTValue", err);
    auto enable = err.isError() ? vyn::PropBoolean() : map.findBoolean("LUTEnable", err);
    if (err.isError()) {
        spdlog::error("LUTEnable is not available.");
        return false;
    }
    out.selector = selector;
    out.enabled = enable.getValue();
    out.indexMin = index.minimum();
    out.indexMax = index.maximum();
    out.valueMin = value.minimum();
    out.valueMax = value.maximum();
    return true;
}

bool LutViewController::deviceGetLutDataDescs(std::vector<LutDataDesc>& out)
{
    auto map = propertyMap(device_.lock());
    if (map.isEmpty())
        return false;
    // The reads below may throw the binding's exception; the caller sees a failed read instead.
    try {
        vyn::Error err;
        auto selector = map.findEnumeration("LUTSelector", err);
        hasSelector_ = !err.isError();
        if (!hasSelector_) {
            LutDataDesc desc;
            if (!deviceGetLutRange("", desc))
                return false;
            out.push_back(desc);
            return true;
        }
        auto entries = selector.entries(err);
        if (err.isError()) {
            spdlog::error("LutViewController::deviceGetLutDataDescs: {}", err.message());
            return false;
        }
        for (const auto& entry : entries) {
            vyn::Error local;
            const std::string name = entry.name(local);
            if (local.isError() || !selector.setValue(name, local))
                continue;
            const std::string selected = selector.selectedEntryName(local);
            if (local.isError())
                continue;
            LutDataDesc desc;
            if (!deviceGetLutRange(selected, desc))
                return false;
            out.push_back(desc);
        }
        if (!entries.empty())
            selector.setValue(entries.front().name());
        return true;
    } catch (const std::exception& e) {
        spdlog::error("LutViewController::deviceGetLutDataDescs: {}", e.what());
        return false;
    }
}

void LutViewController::deviceSetLutEnable(bool enabled)
{
    auto map = propertyMap(device_.lock());
    if (map.isEmpty())
        return;
    vyn::Error err;
    auto enable = map.findBoolean("LUTEnable", err);
    if (err.isError()) {
        spdlog::error("LUTEnable is not available.");
        return;
    }
    if (!enable.setValue(enabled, err) || err.isError())
        spdlog::error("Failed to set LUTEnable.");
}

void LutViewController::deviceSetLutSelector(const std::string& name)
{
    auto map = propertyMap(device_.lock());
    if (map.isEmpty())
        return;
    vyn::Error err;
    auto selector = map.findEnumeration("LUTSelector", err);
    if (err.isError()) {
        spdlog::error("LUTSelector is not available.");
        return;
    }
    try {
        if (selector.selectedEntryName() == name)
            return;
    } catch (const std::exception&) {
        spdlog::error("Failed to set LUTSelector: {}", name);
        return;
    }
    if (!selector.setValue(name, err) || err.isError())
        spdlog::error("Failed to set LUTSelector: {}", name);
}

void LutViewController::deviceSetLutValueAll(const std::vector<std::int64_t>& values)
{
    auto map = propertyMap(device_.lock());
    if (map.isEmpty())
        return;
    // No table at all (a "Raw" curve has none of its own) must not clear the device's.
    if (values.empty())
        return;
    vyn::Error err;
    auto index = map.findInteger("LUTIndex", err);
    if (err.isError()) {
        spdlog::error("Failed to get LUTIndex: {} ", err.message());
        return;
    }
    auto reg = map.findRegister("LUTValueAll", err);
    if (err.isError())
        return;
    const uint64_t size = reg.size(err);
    if (err.isError()) {
        spdlog::error("deviceSetLutValueAll: {}", err.message());
        return;
    }
    const int64_t indexMin = index.minimum(err);
    const int64_t indexMax = err.isError() ? 0 : index.maximum(err);
    if (err.isError()) {
        spdlog::error("deviceSetLutValueAll: {}", err.message());
        return;
    }
    // Entries count from the value minimum; the device takes absolute values.
    vyn::Error valueErr;
    auto valueFeature = map.findInteger("LUTValue", valueErr);
    const int64_t valueMin = valueErr.isError() ? 0 : valueFeature.minimum(valueErr);

    // The layout needs a table of at least one entry of at most eight bytes, and no more values than entries.
    const int64_t count = indexMax - indexMin + 1;
    if (count < 1 || size == 0) {
        spdlog::error("deviceSetLutValueAll: the device's LUT index range {}..{} holds no entry.", indexMin, indexMax);
        return;
    }
    const uint64_t width = size / uint64_t(count);
    if (width < 1 || width > 8) {
        spdlog::error("deviceSetLutValueAll: {} bytes for {} entries is not a table this program can write.", size,
                      count);
        return;
    }
    if (int64_t(values.size()) > count) {
        spdlog::error("deviceSetLutValueAll: {} values for a table of {} entries; nothing written.", values.size(),
                      count);
        return;
    }
    std::vector<uint8_t> buffer(size, 0);
    for (size_t i = 0; i < values.size(); ++i) {
        const uint64_t v = uint64_t(values[i] + (valueErr.isError() ? 0 : valueMin));
        for (uint64_t b = 0; b < width; ++b)
            buffer[i * width + b] = uint8_t(v >> (8 * b));
    }
    if (!reg.setValue(buffer, err) || err.isError())
        spdlog::error("Failed to set LUTValueAll: {} at selector:", currentSelector_);
}

} // namespace app
