/*
 * Passes selections and check marks from the dock to the bound device, and the device's event
 * texts and changes back to the dock. Both handlers lock the weak device reference on each use, so
 * they do nothing once the device is gone. reset drops the old binding before it makes the new
 * one, then fills the log, the enabled state and the event list.
 */
#include "view_controllers/DeviceEventsViewController.h"

#include "device/VideoDeviceController.h"
#include "view_controllers/GuiThread.h"

namespace app {

DeviceEventsViewController::DeviceEventsViewController(IDeviceEventView* view,
                                                       std::shared_ptr<VideoDeviceController> device)
    : view_(view)
{
    view_->onEventSelected.push_back(handlers_.bind([this](IViewBase*, std::string name) {
        if (auto d = device_.lock())
            d->events().selectEvent(name);
    }));
    view_->onEventChecked.push_back(handlers_.bind([this](IViewBase*, std::string name, bool checked) {
        if (auto d = device_.lock())
            d->events().setNotificationEnabled(name, checked);
    }));
    reset(std::move(device));
}

DeviceEventsViewController::~DeviceEventsViewController()
{
    unbind();
}

void DeviceEventsViewController::unbind()
{
    // The device may outlive this binding, so its listeners are removed while it can still be
    // reached.
    if (auto d = device_.lock())
        d->events().clearListeners();
    device_.reset();
}

void DeviceEventsViewController::reset(std::shared_ptr<VideoDeviceController> device)
{
    // Done even when the same device comes again, so its listeners are not added twice.
    unbind();
    if (!device)
        return;
    device_ = device;
    auto& events = device->events();
    const bool hasEvents = events.reset(device.get());
    if (hasEvents) {
        // The listeners run on the library's thread; the list changes reach the dock on the GUI thread, and only
        // while this controller lives. The log line may be appended from any thread.
        std::weak_ptr<void> alive = alive_;
        // Copied so that the listeners capture the view and the weak token but not this
        // controller, which may be gone when they run.
        IDeviceEventView* view = view_;
        events.addEventReceivedListener([alive, view](IViewBase*, const std::string& text) {
            postToGuiThread(alive, [view, text] { view->appendLog(text); });
        });
        events.addSelectorChangedListener([alive, view](IViewBase*, const std::string& name) {
            postToGuiThread(alive, [view, name] { view->selectEvent(name); });
        });
        events.addNotificationChangedListener([alive, view](IViewBase*, const std::string& name, bool on) {
            postToGuiThread(alive, [view, name, on] { view->setEventChecked(name, on); });
        });
        view_->setLog(events.receivedEvents());
    } else {
        view_->clearLog();
    }
    view_->setEnabled(hasEvents);
    std::vector<DeviceEventEntry> entries;
    for (const auto& e : events.events())
        entries.push_back({e.name, e.features, e.enabled});
    view_->setEvents(entries);
}

} // namespace app
