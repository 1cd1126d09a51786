#include "app/DeviceEventRelay.h"

#include "app/DeviceDocks.h"
#include "app/DeviceSettingsMenus.h"
#include "app/LiveViewTabs.h"
#include "app/MainModel.h"
#include "helper/Localization.h"
#include "helper/TextUtil.h"

namespace app {

DeviceEventRelay::DeviceEventRelay(const ControllerWiring& wiring, DeviceSettingsMenus& menus, DeviceDocks& docks,
                                   LiveViewTabs& liveViews)
    : wiring_(wiring), menus_(menus), docks_(docks), liveViews_(liveViews)
{
}

void DeviceEventRelay::registerDeviceEvents(IDeviceController& device)
{
    // The callables run on library threads: they queue the GUI work, and do nothing once the controller is gone.
    auto queue = [this](std::function<void()> work) {
        return wiring_.handlers.bind([this, work](auto&&...) { wiring_.gui.beginInvoke(work); });
    };
    // A change of the picture's size refits that camera's own view while it is the one the user works in. A camera
    // that reports its size while it opens (its configuration applied) keeps the zoom its view was given, and no
    // other view is touched.
    auto changed = [this](std::function<void()> rebuild, bool formatChanged, bool refit = false) {
        return wiring_.handlers.bind([this, rebuild, formatChanged, refit](IDeviceController& device) {
            wiring_.gui.beginInvoke(rebuild);
            if (refit) {
                wiring_.gui.beginInvoke([this, info = device.deviceInfo()] {
                    if (auto d = wiring_.model.findDevice(info); d && d == liveViews_.activeViewDevice()) {
                        liveViews_.fitView(*d);
                    }
                });
            }
            wiring_.model.notifyDevicePropertiesChanged();
            if (formatChanged) {
                wiring_.model.notifyVideoFormatChanged();
            }
        });
    };
    auto recordingRebuild = [this] {
        docks_.updateGenICamView();
        menus_.updateDeviceMenu();
        menus_.updatePixelformatMenu();
        menus_.updateResolutionMenu();
        menus_.updateFramerateMenu();
        menus_.updateVideonormMenu();
        menus_.updateInputchannelMenu();
        menus_.updateBinningSkippingMenu();
    };
    IDeviceController::DeviceEvents events;
    events.pixelformatChanged = changed(
        [this] {
            menus_.updatePixelformatMenu();
            menus_.updateResolutionMenu();
            menus_.updateFramerateMenu();
        },
        false);
    events.polarizationChanged = changed([this] { menus_.updatePolarizationMenu(); }, false);
    events.resolutionChanged = changed(
        [this] {
            menus_.updateResolutionMenu();
            menus_.updateFramerateMenu();
        },
        true, true);
    events.framerateChanged = changed([this] { menus_.updateFramerateMenu(); }, false);
    events.binningSkippingChanged = changed(
        [this] {
            menus_.updateBinningSkippingMenu();
            menus_.updateResolutionMenu();
            menus_.updateFramerateMenu();
        },
        false, true);
    events.recordingStarted = queue(recordingRebuild);
    events.recordingStopped = wiring_.handlers.bind([this, recordingRebuild](IDeviceController& stopped) {
        wiring_.gui.beginInvoke(recordingRebuild);
        tellFailuresAtStop(stopped);
    });
    events.recordingFailed = wiring_.handlers.bind([this](IDeviceController& failed, const std::string& message) {
        if (!keepForStop(failed, message)) {
            tellFailure(helper::toWide(message));
        }
    });
    device.setDeviceEvents(std::move(events));
}

bool DeviceEventRelay::keepForStop(IDeviceController& device, const std::string& message)
{
    // Under the lock with the stop's take: a recording whose stop has begun to be told is no longer open.
    std::lock_guard lock(endingMutex_);
    if (!device.isRecordingOpen()) {
        return false;
    }
    endingFailures_[&device].push_back(message);
    return true;
}

void DeviceEventRelay::tellFailuresAtStop(IDeviceController& device)
{
    std::vector<std::string> failures;
    {
        std::lock_guard lock(endingMutex_);
        const auto it = endingFailures_.find(&device);
        if (it == endingFailures_.end()) {
            return;
        }
        failures = std::move(it->second);
        endingFailures_.erase(it);
    }
    // Read on the stopping thread: final now, and a recording started next cannot have reset it yet.
    std::wstring text;
    for (const auto& failure : failures) {
        text += helper::toWide(failure) + L"\n";
    }
    text += Localization::fillIn(Localization::getString("Messages/RecordingFramesDropped"),
                                 std::to_wstring(device.recordingFramesDropped()));
    tellFailure(text);
}

void DeviceEventRelay::tellFailure(const std::wstring& text)
{
    wiring_.gui.beginInvoke([this, box = L"Video Recording Failed: \n" + text] { wiring_.showMessage(L"Error", box); });
}

} // namespace app
