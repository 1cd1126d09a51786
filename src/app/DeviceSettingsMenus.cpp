/*
 * Builds the ribbon controls for choosing a camera and its settings, and carries the user's
 * choices back to the model. An update reads the selected device and then removes its control,
 * leaves it alone while the device is not valid, or refills it, the lists through fillList. A
 * chosen entry comes back through a bound handler, which applies it and queues any rebuild through
 * afterChange, so a list is not replaced while its own handler runs. Updates that had to be
 * skipped or that threw leave a mark in unbuilt_, which updateAll resets at the start of a full
 * pass.
 */
#include "app/DeviceSettingsMenus.h"

#include "app/DeviceStatusBar.h"
#include "app/LiveViewTabs.h"
#include "app/MainModel.h"

#include "helper/Localization.h"
#include "helper/TextUtil.h"
#include "plugin_framework/PluginBase.h"
#include "view_interfaces/IMainView.h"
#include "view_interfaces/IMenuButton.h"
#include "view_interfaces/IMenuListButton.h"
#include "vyn/DeviceEnum.h"

#include <spdlog/spdlog.h>

#include <iomanip>
#include <sstream>

namespace app {
namespace {

// With group() and the item name this forms the address of a control in the ribbon. Adding and
// removing must use the same three strings, or a removal misses the control that was added.
std::wstring tab()
{
    return Localization::getString("Menu/Tab/Device");
}

std::wstring group()
{
    return Localization::getString("Menu/Group/DeviceSettings");
}

// Keeps the order and the count, so an index chosen in the ribbon list is also the index in the
// device's own list.
std::vector<std::wstring> widen(const std::vector<std::string>& texts)
{
    std::vector<std::wstring> wide;
    for (const auto& t : texts) {
        wide.push_back(helper::toWide(t));
    }
    return wide;
}

// One entry packs a size: the width in the low 32 bits, the height in the high 32 bits. For
// example 0x000001E000000280 has 0x280 = 640 below and 0x1E0 = 480 above, giving "640x480". The
// text must have the same form as the current size in updateResolutionMenu, which is checked by
// its text.
std::wstring resolutionText(uint64_t entry)
{
    return std::to_wstring(static_cast<int32_t>(entry & 0xffffffffu)) + L"x" +
           std::to_wstring(static_cast<int32_t>(entry >> 32));
}

// An empty info yields an empty string without being asked for its serial.
std::string serialOf(const vyn::DeviceInfo& info)
{
    vyn::Error err(vyn::ErrorMode::Record);
    return info.isEmpty() ? std::string() : info.serial(err);
}

// Gives "model (serial)", so two cameras of the same model can be told apart. The device list uses
// it both for its entries and for the entry to check, so the two texts agree.
std::wstring displayText(const vyn::DeviceInfo& info)
{
    vyn::Error err(vyn::ErrorMode::Record);
    return helper::toWide(info.modelName(err) + " (" + info.serial(err) + ")");
}

} // namespace

DeviceSettingsMenus::DeviceSettingsMenus(const ControllerWiring& wiring, DeviceStatusBar& status,
                                         LiveViewTabs& liveViews, std::function<void()> refresh,
                                         std::function<void(const std::wstring&)> selectDevice)
    : wiring_(wiring), status_(status), liveViews_(liveViews), refresh_(std::move(refresh)),
      selectDevice_(std::move(selectDevice))
{
}

// Fixed notation with two decimals: 30 becomes "30.00" and 29.97003 becomes "29.97". The classic
// locale keeps the decimal point a dot and leaves out digit grouping, whatever locale the program
// runs in. Entries and the current rate both pass through here, so that their texts can match.
std::string DeviceSettingsMenus::formatFramerate(float rate)
{
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text << std::fixed << std::setprecision(2) << rate;
    return text.str();
}

// Shared by all the list controls: gets the button for the item, replaces its entries, checks the
// current one and attaches a single handler. Returns null when the view gives no button, and then
// nothing has been changed; updateDeviceMenu needs the pointer to add its own handler.
IMenuListButton* DeviceSettingsMenus::fillList(const std::wstring& item, bool blockWhileRecording,
                                               const std::wstring& icon, const char* toolTip,
                                               const std::vector<std::wstring>& entries, const std::wstring& current,
                                               std::function<void(std::wstring, int)> chosen)
{
    auto* button = wiring_.view.addRibbonListButton(tab(), group(), item);
    if (!button) {
        return nullptr;
    }
    auto device = wiring_.model.selectedDevice();
    // Without the block the enabled state is not touched at all. With it the list is disabled
    // while the selected device records, and enabled again by the first rebuild after the
    // recording.
    if (blockWhileRecording) {
        button->setEnabled(!(device && device->isRecording()));
    }
    // The old handler goes before the entries do. With none attached while the list is emptied,
    // refilled and its current entry checked, the rebuild itself cannot be taken for a choice by
    // the user.
    button->onEntryChosen.clear();
    button->clear();
    button->setIcon(icon);
    button->setToolTip(Localization::getString(toolTip));
    for (const auto& e : entries) {
        button->addEntry(e);
    }
    button->checkEntry(current);
    button->onEntryChosen.clear();
    // Attached last, once the list is complete. The binding to the handler scope matters because
    // the callable reaches this object through the captured function.
    button->onEntryChosen.push_back(wiring_.handlers.bind(
        [chosen = std::move(chosen)](IViewBase*, std::wstring text, int index) { chosen(text, index); }));
    return button;
}

void DeviceSettingsMenus::removeControl(const std::wstring& item)
{
    wiring_.view.removeRibbonButton(tab(), group(), item);
}

// The common gate of the format, size, rate and polarization menus. It returns the device only if
// the control should be built now; on null the caller just returns, since the control has already
// been removed or deliberately kept. The offered test runs on a valid device only, so it may query
// the camera freely.
std::shared_ptr<IDeviceController>
DeviceSettingsMenus::deviceOffering(const std::wstring& item, const std::function<bool(IDeviceController&)>& offered)
{
    auto device = wiring_.model.selectedDevice();
    if (!device) {
        removeControl(item);
        return nullptr;
    }
    // A device that is briefly not valid keeps its controls as they are until it is.
    if (!device->isValid()) {
        unbuilt_ = true;
        return nullptr;
    }
    if (!offered(*device)) {
        removeControl(item);
        return nullptr;
    }
    return device;
}

// The callable runs later from the GUI queue, so it must own what it needs: capture values, not
// references to locals of the handler.
void DeviceSettingsMenus::afterChange(std::function<void()> refresh)
{
    // Rebuilding a menu replaces its entries and handlers: never from inside the handler that is running.
    wiring_.gui.beginInvoke(std::move(refresh));
}

// pause_resume is a toggle, so the isPaused test is essential: without it a running stream would
// be paused here. The setting handlers call this before they apply a choice, which means that
// picking the entry already in use also resumes a paused device.
void DeviceSettingsMenus::resumeIfPaused()
{
    if (auto d = wiring_.model.selectedDevice(); d && d->isPaused()) {
        wiring_.model.pause_resume();
    }
}

// Lists the attached cameras the user may switch to: those not open yet, plus the selected one.
// With A selected, B open as well and C merely attached, the result is A and C; B is left out
// because its serial is among the open ones. Without a selected device the result is empty.
std::vector<vyn::DeviceInfo> DeviceSettingsMenus::getSelectableDevices()
{
    std::vector<vyn::DeviceInfo> selectable;
    auto selected = wiring_.model.selectedDevice();
    if (!selected) {
        return selectable;
    }
    const std::string selectedSerial = serialOf(selected->deviceInfo());
    std::vector<std::string> openSerials;
    for (const auto& d : wiring_.model.getDevices()) {
        openSerials.push_back(serialOf(d->deviceInfo()));
    }
    vyn::Error err(vyn::ErrorMode::Record);
    for (const auto& info : vyn::DeviceEnum::enumerateDevices(err)) {
        const std::string serial = serialOf(info);
        if (serial == selectedSerial ||
            std::find(openSerials.begin(), openSerials.end(), serial) == openSerials.end()) {
            selectable.push_back(info);
        }
    }
    return selectable;
}

// Runs every menu update in turn. The start/stop button has no entry of its own in the table
// because updateDeviceMenu ends by updating it.
void DeviceSettingsMenus::updateAll()
{
    // Reset before the loop, since the updates themselves set it. An update called on its own can
    // set the mark but does not clear it.
    unbuilt_ = false;
    using Update = void (DeviceSettingsMenus::*)();
    for (Update update : {&DeviceSettingsMenus::updateDeviceMenu, &DeviceSettingsMenus::updatePixelformatMenu,
                          &DeviceSettingsMenus::updateResolutionMenu, &DeviceSettingsMenus::updateFramerateMenu,
                          &DeviceSettingsMenus::updateVideonormMenu, &DeviceSettingsMenus::updateInputchannelMenu,
                          &DeviceSettingsMenus::updateBinningSkippingMenu, &DeviceSettingsMenus::updateFocusMenu,
                          &DeviceSettingsMenus::updatePolarizationMenu}) {
        // A read the camera answered late (it is busy, or the machine is) fails this control only.
        try {
            (this->*update)();
        } catch (const std::exception& e) {
            spdlog::warn("a device setting of the ribbon could not be read: {}", e.what());
            unbuilt_ = true;
        }
    }
}

// The list is built without entries, because enumerating cameras is left until the user opens it.
// The pause button shares this menu's fate: it is removed here when no device is selected, and
// updated at the end otherwise.
void DeviceSettingsMenus::updateDeviceMenu()
{
    const std::wstring item = Localization::getString("Menu/Items/SelectDevice");
    auto device = wiring_.model.selectedDevice();
    if (!device) {
        removeControl(item);
        removeControl(Localization::getString("Menu/Items/Pause"));
        return;
    }
    if (!device->isValid()) {
        unbuilt_ = true;
        return;
    }
    auto* button =
        fillList(item, true, L"device.png", "Tooltip/SelectDevice", {}, L"", [this](std::wstring, int index) {
            // The list the user saw, not a new enumeration: a camera plugged in meanwhile
            // cannot shift the choice onto another camera.
            if (index < 0 || index >= static_cast<int>(offeredDevices_.size())) {
                return;
            }
            // The key is taken now and captured by value. The queued call runs later, when opening
            // the list again may already have replaced offeredDevices_ and the index would point
            // elsewhere.
            const std::wstring name = helper::toWide(Plugin::deviceKey(offeredDevices_[index]));
            afterChange([this, name] {
                try {
                    selectDevice_(name);
                } catch (const std::exception& e) {
                    spdlog::error("failed to set device: {} \n", e.what());
                }
            });
        });
    if (button) {
        // fillList clears only onEntryChosen, so this handler list has to be cleared here, or each
        // rebuild would add another enumeration when the list opens.
        button->onAboutToShow.clear();
        button->onAboutToShow.push_back(wiring_.handlers.bind([this, button](IViewBase*) {
            // offeredDevices_ and the entries are refilled together and in the same order; the
            // chosen handler relies on that when it uses the entry's index to look up the camera.
            offeredDevices_ = getSelectableDevices();
            button->clear();
            for (const auto& info : offeredDevices_) {
                button->addEntry(displayText(info));
            }
            if (auto selected = wiring_.model.selectedDevice()) {
                button->checkEntry(displayText(selected->deviceInfo()));
            }
        }));
    }
    updateStartStopMenu();
}

// Does not remove the button when no device is selected; updateDeviceMenu does that. It is also
// called alone, after an input channel or polarization change.
void DeviceSettingsMenus::updateStartStopMenu()
{
    auto device = wiring_.model.selectedDevice();
    if (!device) {
        return;
    }
    if (!device->isValid()) {
        unbuilt_ = true;
        return;
    }
    // The item name stays the one for Pause even though the visible text switches between start
    // and stop, so updateDeviceMenu can remove the button in either state.
    auto* button = wiring_.view.addRibbonButton(tab(), group(), Localization::getString("Menu/Items/Pause"));
    if (!button) {
        return;
    }
    button->setEnabled(!device->isRecording());
    showPauseState(button, !device->isPaused());
    button->onClicked.clear();
    button->onClicked.push_back(wiring_.handlers.bind([this, button](IViewBase*) {
        if (!wiring_.model.hasDevice()) {
            return;
        }
        // The return value is the state after the toggle, true when the stream runs. The button is
        // relabelled from it at once, with no rebuild, and the held picture is shown only when the
        // stream has just stopped.
        const bool running = wiring_.model.pause_resume();
        showPauseState(button, running);
        if (!running) {
            liveViews_.showHeldPicture();
        }
    }));
}

// The button shows the action a click would take, not the present state: a running stream offers
// stop, a paused one offers start.
void DeviceSettingsMenus::showPauseState(IMenuButton* button, bool running)
{
    button->setText(Localization::getString(running ? "Menu/Items/Stop" : "Menu/Items/Start"));
    button->setToolTip(Localization::getString(running ? "Tooltip/Stop" : "Tooltip/Start"));
    button->setIcon(running ? L"stop.png" : L"start.png");
}

void DeviceSettingsMenus::updatePixelformatMenu()
{
    const std::wstring item = Localization::getString("Menu/Items/Pixelformat");
    auto device = deviceOffering(item, [](IDeviceController& d) { return !d.pixelFormatNames().empty(); });
    if (!device) {
        return;
    }
    fillList(item, true, L"Pixelformat.png", "Tooltip/Pixelformat", widen(device->pixelFormatNames()),
             helper::toWide(device->videoformat().pixelFormatName), [this](std::wstring, int index) {
                 resumeIfPaused();
                 // The handler holds no device from the time the list was built. It asks for the
                 // selected one again and checks the index against that device's list as it is
                 // now, because either may have changed since.
                 auto d = wiring_.model.selectedDevice();
                 if (!d) {
                     return;
                 }
                 const auto names = d->pixelFormatNames();
                 if (index < 0 || index >= static_cast<int>(names.size())) {
                     spdlog::error("cmdPixelformat->selected_index_changed: Invalid index {}", index);
                     return;
                 }
                 // The format is set together with a size, so the present width and height are
                 // passed along to change the pixel format alone.
                 const VideoFormat current = d->videoformat();
                 if (names[index] == current.pixelFormatName) {
                     return;
                 }
                 try {
                     wiring_.model.set_videoformat(names[index], current.width, current.height);
                 } catch (const std::exception& e) {
                     spdlog::error("failed toset pixelformat: {} \n", e.what());
                 }
                 // Reached after a failed change too, unlike in the resolution and frame rate
                 // handlers, which return from their catch.
                 afterChange([this] { refresh_(); });
             });
    status_.updateDeviceInfo();
}

void DeviceSettingsMenus::updateResolutionMenu()
{
    const std::wstring item = Localization::getString("Menu/Items/Resolution");
    auto device = deviceOffering(item, [](IDeviceController& d) { return !d.resolutions().empty(); });
    if (!device) {
        return;
    }
    std::vector<std::wstring> entries;
    for (uint64_t s : device->resolutions()) {
        entries.push_back(resolutionText(s));
    }
    const VideoFormat current = device->videoformat();
    // The current size is written as width, "x", height, exactly as resolutionText writes the
    // entries, because the entry to check is found by text.
    fillList(item, true, L"VideoFormat.png", "Tooltip/VideoFormat", entries,
             std::to_wstring(current.width) + L"x" + std::to_wstring(current.height), [this](std::wstring, int index) {
                 resumeIfPaused();
                 auto d = wiring_.model.selectedDevice();
                 if (!d) {
                     return;
                 }
                 const auto sizes = d->resolutions();
                 if (index < 0 || index >= static_cast<int>(sizes.size())) {
                     return;
                 }
                 // Unpacks the entry as resolutionText does, width low and height high.
                 // 0x0000043800000780 gives 1920 and 1080. Both are widened to 64 bits for the
                 // comparison with the current format and for the call to the model.
                 const int64_t width = static_cast<int32_t>(sizes[index] & 0xffffffffu);
                 const int64_t height = static_cast<int32_t>(sizes[index] >> 32);
                 const VideoFormat format = d->videoformat();
                 if (width == format.width && height == format.height) {
                     return;
                 }
                 try {
                     wiring_.model.set_videoformat(format.pixelFormatName, width, height);
                 } catch (const std::exception& e) {
                     spdlog::error("failed to set resolution: {} \n", e.what());
                     return;
                 }
                 afterChange([this] { refresh_(); });
             });
    status_.updateDeviceInfo();
}

void DeviceSettingsMenus::updateFramerateMenu()
{
    const std::wstring item = Localization::getString("Menu/Items/Framerate");
    auto device = deviceOffering(item, [](IDeviceController& d) { return d.framerateAvailable(); });
    if (!device) {
        return;
    }
    std::vector<std::wstring> entries;
    // Rates are narrowed to float only for the text, in the same way as the current rate below, so
    // equal rates yield equal texts.
    for (double rate : device->framerates()) {
        entries.push_back(helper::toWide(formatFramerate(static_cast<float>(rate))));
    }
    fillList(item, true, L"Framerate.png", "Tooltip/Framerate", entries,
             helper::toWide(formatFramerate(static_cast<float>(device->framerate()))), [this](std::wstring, int index) {
                 resumeIfPaused();
                 auto d = wiring_.model.selectedDevice();
                 if (!d) {
                     return;
                 }
                 const auto rates = d->framerates();
                 if (index < 0 || index >= static_cast<int>(rates.size())) {
                     return;
                 }
                 try {
                     // The rate comes from the device's list by index, not from the entry's text,
                     // so it keeps its full precision: an entry shown as "29.97" may set 29.97003.
                     wiring_.model.set_framerate(rates[index]);
                 } catch (const std::exception& e) {
                     spdlog::error("failed to set framerate: {} \n", e.what());
                     return;
                 }
                 afterChange([this] { refresh_(); });
             });
}

// Shared by the norm, input channel and binning menus, whose choices are applied by text instead
// of index. The caller works out available beforehand and must guard that query against a missing
// or invalid device itself; entries and current are called here with a valid device only.
void DeviceSettingsMenus::updateTextMenu(const char* itemKey, const std::wstring& icon, const char* toolTip,
                                         bool blockWhileRecording, bool available,
                                         const std::function<std::vector<std::string>(IDeviceController&)>& entries,
                                         const std::function<std::string(IDeviceController&)>& current,
                                         std::function<void(std::wstring)> chosen)
{
    const std::wstring item = Localization::getString(itemKey);
    auto device = wiring_.model.selectedDevice();
    // Tested before available, which the callers pass as false for an invalid device. In the other
    // order a device that is briefly not valid would lose its control instead of keeping it.
    if (device && !device->isValid()) {
        unbuilt_ = true;
        return;
    }
    if (!device || !available) {
        removeControl(item);
        return;
    }
    fillList(item, blockWhileRecording, icon, toolTip, widen(entries(*device)), helper::toWide(current(*device)),
             [this, chosen = std::move(chosen)](std::wstring text, int) {
                 resumeIfPaused();
                 chosen(text);
             });
}

// The list is not blocked while recording. The chosen text goes back to UTF-8, undoing the
// widening done for the ribbon, and after a failure the handler returns without a refresh.
void DeviceSettingsMenus::updateVideonormMenu()
{
    auto device = wiring_.model.selectedDevice();
    updateTextMenu(
        "Menu/Items/Videonorms", L"videonorm.png", "Tooltip/Videonorm", false,
        device && device->isValid() && device->videoNormAvailable(),
        [](IDeviceController& d) { return d.videoNorms(); }, [](IDeviceController& d) { return d.videoNorm(); },
        [this](std::wstring text) {
            try {
                wiring_.model.set_videonorm(helper::toUtf8(text));
            } catch (const std::exception& e) {
                spdlog::error("failed to set videonorm: {} \n", e.what());
                return;
            }
            afterChange([this] { refresh_(); });
        });
}

void DeviceSettingsMenus::updateInputchannelMenu()
{
    auto device = wiring_.model.selectedDevice();
    updateTextMenu(
        "Menu/Items/InputChannels", L"InputChannel.png", "Tooltip/InputChannel", false,
        device && device->isValid() && device->inputChannelsAvailable(),
        [](IDeviceController& d) { return d.inputChannels(); }, [](IDeviceController& d) { return d.inputChannel(); },
        [this](std::wstring text) {
            try {
                wiring_.model.set_inputchannel(helper::toUtf8(text));
            } catch (const std::exception& e) {
                spdlog::error("failed to set inputChannel: {} \n", e.what());
                return;
            }
            // An input channel change updates the start/stop button alone; the full refresh is not
            // requested.
            afterChange([this] { updateStartStopMenu(); });
        });
}

// Blocked while recording, unlike the norm and input channel lists.
void DeviceSettingsMenus::updateBinningSkippingMenu()
{
    auto device = wiring_.model.selectedDevice();
    updateTextMenu(
        "Menu/Items/BinningFactor", L"BinningSkipping.png", "Tooltip/BinningSkipping", true,
        device && device->isValid() && device->isBinningSkippingAvailable(),
        [](IDeviceController& d) { return d.binningSkippingTexts(); },
        [](IDeviceController& d) { return d.currentBinningSkippingText(); },
        [this](std::wstring text) {
            try {
                wiring_.model.set_BinningMode(helper::toUtf8(text));
            } catch (const std::exception& e) {
                // A failure is shown to the user in a box, where the other settings only log it.
                // The model is then started again, and the refresh below is queued whether the
                // change worked or not.
                wiring_.showMessage(L"Error", L"Failed to set Binning/Skipping:\n" + helper::toWide(e.what()));
                wiring_.model.start();
            }
            afterChange([this] { refresh_(); });
        });
}

// The item name is a fixed text, not a localized one. deviceOffering removes the control under the
// same name that fillList adds it with.
void DeviceSettingsMenus::updatePolarizationMenu()
{
    const std::wstring item = L"Polarization Mode";
    auto device = deviceOffering(item, [](IDeviceController& d) { return !d.polarizationModes().empty(); });
    if (!device) {
        return;
    }
    fillList(item, true, L"Polarization.png", "Tooltip/Polarization", widen(device->polarizationModes()),
             helper::toWide(device->polarizationMode()), [this](std::wstring, int index) {
                 resumeIfPaused();
                 auto d = wiring_.model.selectedDevice();
                 if (!d) {
                     return;
                 }
                 const auto modes = d->polarizationModes();
                 if (index < 0 || index >= static_cast<int>(modes.size())) {
                     spdlog::error("cmdPolarizationModes->selected_index_changed: Invalid index {}", index);
                     return;
                 }
                 if (modes[index] == d->polarizationMode()) {
                     return;
                 }
                 try {
                     // Goes straight to the device, where the other settings go through the model.
                     // Choosing the mode already set returns before this point.
                     d->setPolarizationMode(modes[index]);
                 } catch (const std::exception& e) {
                     spdlog::error("MainViewController::setPolarizationMode() failed: {}", e.what());
                 }
                 afterChange([this] { updateStartStopMenu(); });
             });
}

// A checkable button instead of a list, so it does its own device checks in the order of
// deviceOffering: no device removes it, an invalid one keeps it, one without autofocus removes it.
void DeviceSettingsMenus::updateFocusMenu()
{
    // Looked up at the first call and kept from then on, so adding and removing use the same
    // names.
    static const std::wstring focusTab = tab();
    static const std::wstring focusGroup = group();
    auto device = wiring_.model.selectedDevice();
    if (!device) {
        wiring_.view.removeRibbonButton(focusTab, focusGroup, L"Auto Focus");
        // Whenever the button is removed, the input side is given null, so that it is not left
        // with a pointer to a button that has gone.
        liveViews_.input().setFocusButton(nullptr);
        return;
    }
    if (!device->isValid()) {
        unbuilt_ = true;
        return;
    }
    if (!device->hasAutofocus()) {
        wiring_.view.removeRibbonButton(focusTab, focusGroup, L"Auto Focus");
        liveViews_.input().setFocusButton(nullptr);
        return;
    }
    auto* button = wiring_.view.addRibbonButton(focusTab, focusGroup, L"Auto Focus");
    if (!button) {
        return;
    }
    button->setIcon(L"crosshair.png");
    button->setToolTip(Localization::getString("Tooltip/Autofocus"));
    button->setCheckable(true);
    // Cleared first, so that repeated updates leave one handler. With two, a click would toggle
    // the focus point mode twice and so change nothing.
    button->onClicked.clear();
    button->onClicked.push_back(
        wiring_.handlers.bind([this](IViewBase*) { liveViews_.input().toggleFocusPointMode(); }));
    liveViews_.input().setFocusButton(button);
}

} // namespace app
