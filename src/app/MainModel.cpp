#include "app/MainModel.h"

#include "app/DeviceStateFiles.h"
#include "app/VideoDeviceAdapter.h"
#include "application/ApplicationInfo.h"
#include "helper/TextUtil.h"
#include "plugins/histogram/Histogram.h"
#include "plugins/histogram/PluginHistogram.h"
#include "vyn/DeviceEnum.h"

#include <QApplication>
#include <QMessageBox>
#include <spdlog/spdlog.h>

#include <algorithm>

namespace app {

MainModel::MainModel(std::shared_ptr<IDeviceFactory> factory)
    : devices_(factory ? std::move(factory) : std::make_shared<VideoDeviceFactory>()),
      images_([this](std::wstring& text) { fireEvents(saveFailedEvents, text); })
{
}

// Runs at process end, after the log was shut down: writes no log line. Releasing the list destroys the
// controllers still listed, which closes their devices.
MainModel::~MainModel() = default;

MainModel::DevicePtr MainModel::selectedDevice() const
{
    return devices_.selected();
}

bool MainModel::hasDevice() const
{
    return selectedDevice() != nullptr;
}

MainModel::DevicePtr MainModel::device() const
{
    auto d = selectedDevice();
    if (!d) {
        throw std::runtime_error("MainModel::device(): No device selected.");
    }
    return d;
}

MainModel::DevicePtr MainModel::require(const char* operation) const
{
    auto d = selectedDevice();
    if (!d) {
        spdlog::error("MainModel::{}() failed: No device selected.", operation);
    }
    return d;
}

MainModel::DevicePtr MainModel::findDevice(const vyn::DeviceInfo& info) const
{
    return devices_.find(info);
}

bool MainModel::openWith(DevicePtr device, bool opened, std::vector<uint8_t> state, bool notify)
{
    if (!opened) {
        return false;
    }
    open_device(device, std::move(state), notify);
    select_device(device->deviceInfo());
    return true;
}

bool MainModel::openDeviceController(std::shared_ptr<vyn::Grabber> grabber, bool notify)
{
    DevicePtr d;
    bool opened = false;
    std::string failure;
    try {
        d = newDevice();
        opened = d->openDevice(grabber);
    } catch (const std::exception& e) {
        failure = e.what();
    }
    return addOpenedDevice(d, opened, failure, notify);
}

bool MainModel::addOpenedDevice(DevicePtr device, bool opened, const std::string& failure, bool notify)
{
    std::string model;
    try {
        if (!failure.empty()) {
            throw std::runtime_error(failure);
        }
        if (opened) {
            vyn::Error err(vyn::ErrorMode::Record);
            model = device->deviceInfo().modelName(err);
        }
        return openWith(device, opened, {}, notify);
    } catch (const std::exception& e) {
        spdlog::error("MainModel::openDeviceController() failed: {}", e.what());
        fireEvents(openFailedEvents, model + ": " + e.what());
        return false;
    }
}

MainModel::NamedOpen MainModel::openNamed(const std::wstring& name)
{
    NamedOpen open;
    try {
        open.device = devices_.create();
        open.opened = open.device->openDevice(name);
    } catch (const std::exception& e) {
        open.failure = e.what();
    }
    return open;
}

bool MainModel::openDeviceByName(const std::wstring& name, std::vector<uint8_t> state, bool notify)
{
    const NamedOpen open = openNamed(name);
    return addOpenedByName(open.device, open.opened, open.failure, name, std::move(state), notify);
}

bool MainModel::addOpenedByName(DevicePtr device, bool opened, const std::string& failure, const std::wstring& name,
                                std::vector<uint8_t> state, bool notify)
{
    try {
        if (!failure.empty()) {
            throw std::runtime_error(failure);
        }
        return openWith(device, opened, std::move(state), notify);
    } catch (const std::exception& e) {
        spdlog::error("MainModel::openDeviceByName() failed: {}", e.what());
        fireEvents(openFailedEvents, helper::toUtf8(name) + ": " + e.what());
        return false;
    }
}

bool MainModel::replaceDevice(DevicePtr previous, DevicePtr device, bool opened, const std::string& failure,
                              const std::wstring& name, const CameraWork& cameraWork)
{
    if (!addOpenedByName(device, opened, failure, name, {}, false)) {
        return false;
    }
    close_device(previous, false, false, cameraWork);
    return true;
}

bool MainModel::openDeviceByName(const std::wstring& name, bool notify)
{
    return openDeviceByName(name, {}, notify);
}

void MainModel::open_device(DevicePtr device, std::vector<uint8_t> state, bool notify)
{
    devices_.add(device);
    configuration_.forgetAbsent(device->deviceName());
    try {
        frameRouting_.connect(*device);
        bool applied = false;
        if (state.empty()) {
            applied = DeviceStateFiles::apply(device);
        } else {
            applied = device->loadDeviceState(state);
        }
        if (!applied) {
            if (device->videoformatsAvailable()) {
                const VideoFormat format = device->reasonableVideoformat();
                device->setPixelformat(format.pixelFormatName);
                device->setResolution(format.width, format.height);
            }
            if (device->framerateAvailable()) {
                device->setFramerate(device->reasonableFramerate());
            }
        }
        if (notify) {
            notifyDeviceOpened(device);
        }
    } catch (const std::exception& e) {
        spdlog::error("MainModel::open_device: {0}", e.what());
        fireEvents(openFailedEvents, std::string(e.what()));
    }
}

void MainModel::notifyDeviceOpened(DevicePtr device)
{
    fireEvents(deviceOpenedEvents, device);
    dispatchDeviceOpened(device->deviceInfo());
}

void MainModel::select_device(vyn::DeviceInfo info)
{
    const auto current = selectedDevice();
    if (current && current->deviceInfo() == info) {
        return;
    }
    auto found = findDevice(info);
    if (!found) {
        spdlog::error("MainModel::select_device() failed: Device '{}' is not availabale.", Plugin::deviceKey(info));
        return;
    }
    if (found != current) {
        devices_.select(found);
        notifyDeviceSelected(found);
    }
}

void MainModel::notifyDeviceSelected(DevicePtr device)
{
    fireEvents(deviceSelectedEvents, device);
}

namespace {

void closeCamera(const MainModel::DevicePtr& device)
{
    if (device->isValid()) {
        DeviceStateFiles::save(device);
    }
    // Closed now rather than when the last holder lets go: a queued task or a plug-in holding the device must not
    // keep the camera streaming (and busy) after it left the model.
    try {
        device->closeDevice();
    } catch (const std::exception& e) {
        spdlog::error("MainModel::close_device() failed: {}", e.what());
    }
}

} // namespace

void MainModel::close_device(DevicePtr device, bool selectNext, bool notify, const CameraWork& cameraWork)
{
    if (!device) {
        return;
    }
    const vyn::DeviceInfo info = device->deviceInfo();
    if (cameraWork) {
        // The plug-ins and views hear of the close now: no frame of the camera may reach them afterwards.
        device->endFrameDelivery();
    } else {
        closeCamera(device);
    }
    if (!devices_.empty() && !devices_.remove(device)) {
        selectNext = false;
    }
    dispatchDeviceClosed(info);
    if (notify) {
        fireEvents(deviceClosedEvents, info);
    }
    if (selectNext) {
        // The listeners of the close may have selected the camera whose view is shown now: that choice holds,
        // or the view commands would act on one camera while the menus and docks name another.
        if (!selectedDevice() && !devices_.empty()) {
            devices_.select(devices_.all().front());
        }
        notifyDeviceSelected(selectedDevice());
    }
    if (cameraWork) {
        // Handed over once the listeners are done with it: from here on the GUI thread asks nothing of it.
        cameraWork([device] { closeCamera(device); });
    }
}

void MainModel::close_device()
{
    if (auto d = require("close_device")) {
        close_device(d, true, true);
    }
}

void MainModel::closeAllDevices(const CameraWork& cameraWork)
{
    const auto all = devices_.takeAll();
    for (const auto& d : all) {
        close_device(d, false, true, cameraWork);
    }
}

bool MainModel::update_device(const std::wstring& name)
{
    auto previous = require("update_device");
    if (!previous) {
        return false;
    }
    const NamedOpen open = openNamed(name);
    return replaceDevice(previous, open.device, open.opened, open.failure, name);
}

void MainModel::updateDeviceOrder(std::vector<vyn::DeviceInfo> order)
{
    const auto dropped = devices_.reorder(order);
    // A camera that the order leaves out is closed like any other (settings file written, plug-ins told), not
    // just forgotten: a forgotten selected camera would stream on outside the list.
    for (const auto& d : dropped) {
        devices_.add(d);
        close_device(d, true, true);
    }
}

bool MainModel::isDeviceAvailable(const std::wstring& name)
{
    return devices_.isAvailable(name);
}

std::vector<std::wstring> MainModel::availableDeviceNames()
{
    return devices_.availableNames();
}

void MainModel::updatePixelProbe(const vyn::DeviceInfo& info, orvix::Vec2<float> position)
{
    probe_.moveTo(position);
    const auto selected = selectedDevice();
    if (selected && selected->deviceInfo() == info && selected->isPaused()) {
        const orvix::Vec2<int> p{static_cast<int>(position.x), static_cast<int>(position.y)};
        orvix::Color color = selected->peekPixel(p.x, p.y);
        fireEvents(pixelValueEvents, p, color);
    }
}

bool MainModel::isMessageBoxOpen()
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        return false;
    }
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (qobject_cast<QMessageBox*>(w) && w->isVisible()) {
            return true;
        }
    }
    return false;
}

void MainModel::update()
{
    orvix::Vec2<float> p;
    orvix::Color color;
    if (probe_.takeSample(p, color)) {
        fireEvents(pixelValueEvents, orvix::Vec2<int>{static_cast<int>(p.x), static_cast<int>(p.y)}, color);
    }
    // A copy: the listeners may change the list (they are told not to, but a message box runs an event loop).
    const auto devices = devices_.all();
    std::vector<DevicePtr> lost;
    std::vector<DevicePtr> silent;
    // A box runs its own event loop and the ticks go on inside it: a camera lost meanwhile is closed and told
    // at once, not after the user answered. Only the no-images question waits, one box at a time.
    const bool boxOpen = isMessageBoxOpen();
    for (const auto& d : devices) {
        d->updateFramerateMeter();
        if (d->isDeviceLost()) {
            lost.push_back(d);
        } else if (!boxOpen && d->noFramesReceived()) {
            silent.push_back(d);
        }
    }
    // Closed before any box is shown: the boxes' event loops run further ticks, which must not find the same
    // camera again.
    for (const auto& d : lost) {
        spdlog::warn("Device Lost: {}", d->deviceText());
        // A lost camera stays in the user's configuration, as one that was not found at start does.
        configuration_.keepLost(d);
        close_device(d, true, true);
    }
    for (const auto& d : lost) {
        fireEvents(deviceLostEvents, d);
    }
    for (const auto& d : silent) {
        if (!devices_.contains(d) || d->isDeviceLost()) {
            continue;
        }
        d->setFrameWatchdog(false);
        fireEvents(noImagesEvents, d);
        d->setFrameWatchdog(true);
    }
}

void MainModel::notifyDevicePropertiesChanged()
{
    if (auto d = selectedDevice()) {
        dispatchDevicePropertiesChanged(d->deviceInfo());
    }
}

void MainModel::notifyVideoFormatChanged()
{
    if (auto d = selectedDevice()) {
        dispatchVideoFormatChanged(d->deviceInfo());
    }
}

void MainModel::invalidatePlugins()
{
    dispatchInvalidate();
}

void MainModel::rebindPluginWorkspaces(const vyn::DeviceInfo& info)
{
    dispatchRebindWorkspace(info);
}

void MainModel::notifyDeviceClosed(const DevicePtr& device)
{
    const vyn::DeviceInfo info = device->deviceInfo();
    dispatchDeviceClosed(info);
    fireEvents(deviceClosedEvents, info);
}

std::shared_ptr<Histogram> MainModel::getHistogramWorkspace(const vyn::DeviceInfo& info)
{
    auto plugin = findPlugin<PluginHistogram>();
    return plugin ? plugin->getWorkspace<Histogram>(info) : nullptr;
}

} // namespace app
