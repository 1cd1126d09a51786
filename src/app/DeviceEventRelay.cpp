#include "app/DeviceEventRelay.h"

#include "app/DeviceDocks.h"
#include "app/DeviceSettingsMenus.h"
#include "app/LiveViewTabs.h"
#include "app/MainModel.h"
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
    events.recordingStopped = queue(recordingRebuild);
    events.recordingFailed = wiring_.handlers.bind([this](IDeviceController&, const std::string& message) {
        const std::wstring text = L"Video Recording Failed: \n" + helper::toWide(message);
        wiring_.gui.beginInvoke([this, text] { wiring_.showMessage(L"Error", text); });
    });
    device.setDeviceEvents(std::move(events));
}

} // namespace app
