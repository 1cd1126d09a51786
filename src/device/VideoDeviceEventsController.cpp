#include "device/VideoDeviceEventsController.h"

#include "device/VideoDeviceController.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

namespace app {

namespace {
// Calls every listener of a copy taken under the lock, so a listener may call back into the controller.
template <typename List, typename... Args> void notify(std::mutex& mutex, const List& list, const Args&... args)
{
    List copy;
    {
        std::lock_guard lock(mutex);
        copy = list;
    }
    for (const auto& listener : copy)
        listener(nullptr, args...);
}

bool failed(const vyn::Error& err)
{
    if (err.isError())
        spdlog::error("{}", err.message());
    return err.isError();
}
} // namespace

VideoDeviceEventsController::~VideoDeviceEventsController()
{
    try {
        clearListeners();
        unregisterNotifications();
    } catch (...) {
    }
}

bool VideoDeviceEventsController::reset(VideoDeviceController* controller)
{
    clearListeners();
    unregisterNotifications();
    deviceController = controller;
    if (!controller)
        return false;
    eventList.clear();
    if (!enumerateEvents(eventList))
        return false;
    controller->addPropertyNotification("EventSelector", [this](vyn::Property& p) {
        vyn::Error err(vyn::ErrorMode::Record);
        vyn::PropEnumeration e = p.castToEnumeration(err);
        if (!failed(err))
            onEventSelectorChanged(e);
    });
    controller->addPropertyNotification("EventNotification", [this](vyn::Property& p) {
        vyn::Error err(vyn::ErrorMode::Record);
        vyn::PropEnumeration e = p.castToEnumeration(err);
        if (!failed(err))
            onEventNotificationChanged(e);
    });
    for (const EventEntry& entry : eventList) {
        const std::string feature = "Event" + entry.name;
        if (!controller->hasProperty(feature))
            continue;
        controller->addPropertyNotification(feature, [this, entry, feature](vyn::Property& p) {
            try {
                onEventData(p, entry, feature);
            } catch (const std::exception& e) {
                spdlog::error("{}", e.what());
            }
        });
    }
    return true;
}

bool VideoDeviceEventsController::findEventSelector(vyn::PropertyMap& map, vyn::PropEnumeration& selector,
                                                    bool quietWhenMissing)
{
    vyn::Grabber* grabber = deviceController ? deviceController->grabber() : nullptr;
    if (!grabber)
        return false;
    vyn::Error err(vyn::ErrorMode::Record);
    map = grabber->devicePropertyMap(err);
    if (failed(err))
        return false;
    vyn::Property feature = map.find("EventSelector", err);
    if (quietWhenMissing && (err.isError() || feature.isEmpty()))
        return false;
    if (failed(err))
        return false;
    selector = feature.castToEnumeration(err);
    return !failed(err);
}

bool VideoDeviceEventsController::enumerateEvents(std::vector<EventEntry>& list)
{
    vyn::PropertyMap map;
    vyn::PropEnumeration selector;
    if (!findEventSelector(map, selector, true))
        return false;
    vyn::Error err(vyn::ErrorMode::Record);
    const std::vector<vyn::PropEnumEntry> entries = selector.entries(err);
    if (failed(err))
        return false;
    {
        const std::string current = selector.selectedEntryName(vyn::Error::ignoreError());
        std::lock_guard lock(eventsMutex);
        selectedEventName = current;
    }
    list.clear();
    for (const vyn::PropEnumEntry& entry : entries) {
        selector.setValue(entry.name(vyn::Error::followLibraryBehavior()), vyn::Error::followLibraryBehavior());
        vyn::Property notificationFeature = map.find("EventNotification", err);
        vyn::PropEnumeration notification =
            err.isError() ? vyn::PropEnumeration{} : notificationFeature.castToEnumeration(err);
        if (failed(err))
            return false;
        EventEntry event;
        event.name = entry.name(err);
        if (failed(err))
            return false;
        const std::string prefix = "Event" + event.name;
        for (const vyn::Property& feature : map.all(vyn::Error::ignoreError())) {
            const std::string name = feature.name(vyn::Error::ignoreError());
            if (name.size() >= prefix.size() && name.compare(0, prefix.size(), prefix) == 0)
                event.features.push_back(name);
        }
        event.enabled = notification.selectedEntryName(vyn::Error::ignoreError()) == "On";
        list.push_back(std::move(event));
    }
    std::string previous;
    {
        std::lock_guard lock(eventsMutex);
        previous = selectedEventName;
    }
    vyn::Error quiet(vyn::ErrorMode::Record);
    selector.setValue(previous, quiet);
    return true;
}

std::vector<std::string> VideoDeviceEventsController::receivedEvents() const
{
    std::lock_guard lock(eventsMutex);
    return {receivedEventTexts.begin(), receivedEventTexts.end()};
}

void VideoDeviceEventsController::selectEvent(const std::string& name)
{
    vyn::PropertyMap map;
    vyn::PropEnumeration selector;
    if (!findEventSelector(map, selector, true))
        return;
    vyn::Error err(vyn::ErrorMode::Record);
    selector.setValue(name, err);
    failed(err);
}

void VideoDeviceEventsController::setNotificationEnabled(const std::string& name, bool enabled)
{
    vyn::PropertyMap map;
    vyn::PropEnumeration selector;
    if (!findEventSelector(map, selector, false))
        return;
    vyn::Error err(vyn::ErrorMode::Record);
    if (!selector.setValue(name, err) && failed(err))
        return;
    vyn::Property notificationFeature = map.find("EventNotification", err);
    failed(err);
    vyn::PropEnumeration notification = notificationFeature.castToEnumeration(err);
    failed(err);
    notification.setValue(enabled ? "On" : "Off", err);
    failed(err);
}

void VideoDeviceEventsController::addSelectorChangedListener(SelectorChangedListener listener)
{
    std::lock_guard lock(eventsMutex);
    selectorChangedListeners.push_back(std::move(listener));
}

void VideoDeviceEventsController::addNotificationChangedListener(NotificationChangedListener listener)
{
    std::lock_guard lock(eventsMutex);
    notificationChangedListeners.push_back(std::move(listener));
}

void VideoDeviceEventsController::addEventReceivedListener(EventReceivedListener listener)
{
    std::lock_guard lock(eventsMutex);
    eventReceivedListeners.push_back(std::move(listener));
}

void VideoDeviceEventsController::clearListeners()
{
    std::lock_guard lock(eventsMutex);
    selectorChangedListeners.clear();
    notificationChangedListeners.clear();
    eventReceivedListeners.clear();
}

void VideoDeviceEventsController::unregisterNotifications()
{
    if (!deviceController || !deviceController->isValid())
        return;
    deviceController->removePropertyNotification("EventSelector");
    deviceController->removePropertyNotification("EventNotification");
    for (const EventEntry& entry : eventList)
        deviceController->removePropertyNotification("Event" + entry.name);
}

std::string VideoDeviceEventsController::readSelectedEvent()
{
    vyn::PropertyMap map;
    vyn::PropEnumeration selector;
    if (!findEventSelector(map, selector, false))
        return {};
    vyn::Error err(vyn::ErrorMode::Record);
    vyn::PropEnumEntry entry = selector.selectedEntry(err);
    const std::string name = err.isError() ? std::string() : entry.name(err);
    if (failed(err))
        return {};
    std::lock_guard lock(eventsMutex);
    selectedEventName = name;
    return name;
}

void VideoDeviceEventsController::addReceivedEvent(const std::string& line)
{
    {
        std::lock_guard lock(eventsMutex);
        if (receivedEventTexts.size() >= maxReceivedEvents)
            receivedEventTexts.pop_front();
        receivedEventTexts.push_back(line);
    }
    notify(eventsMutex, eventReceivedListeners, line);
}

void VideoDeviceEventsController::onEventSelectorChanged(vyn::PropEnumeration& selector)
{
    vyn::Error err(vyn::ErrorMode::Record);
    vyn::PropEnumEntry entry = selector.selectedEntry(err);
    const std::string name = err.isError() ? std::string() : entry.name(err);
    {
        std::lock_guard lock(eventsMutex);
        selectedEventName = name;
    }
    if (err.isError()) {
        spdlog::error("Failed to get selected entry name from PropEnum.");
        return;
    }
    notify(eventsMutex, selectorChangedListeners, name);
}

void VideoDeviceEventsController::onEventNotificationChanged(vyn::PropEnumeration& notification)
{
    vyn::Error err(vyn::ErrorMode::Record);
    vyn::PropEnumEntry entry = notification.selectedEntry(err);
    const std::string value = err.isError() ? std::string() : entry.name(err);
    if (err.isError()) {
        spdlog::error("Failed to get value from PropBoolean.");
        return;
    }
    if (readSelectedEvent().empty())
        return;
    std::string selected;
    {
        std::lock_guard lock(eventsMutex);
        selected = selectedEventName;
    }
    notify(eventsMutex, notificationChangedListeners, selected, value == "On");
}

void VideoDeviceEventsController::onEventData(vyn::Property& changed, const EventEntry& entry,
                                              const std::string& featureName)
{
    vyn::Grabber* grabber = deviceController ? deviceController->grabber() : nullptr;
    if (!grabber)
        return;
    vyn::Error err(vyn::ErrorMode::Record);
    vyn::PropertyMap map = grabber->devicePropertyMap(err);
    if (failed(err))
        return;
    const std::string fired = changed.name(err);
    if (failed(err))
        return;
    std::string line;
    for (const std::string& name : entry.features) {
        vyn::Error e(vyn::ErrorMode::Record);
        vyn::Property feature = map.find(name, e);
        const std::string featureName2 = e.isError() ? std::string() : feature.name(e);
        if (e.isError())
            continue;
        const std::string value = getPropertyValue(feature);
        if (value.empty())
            continue;
        if (featureName2 == fired) {
            line += featureName2 + " -> ";
            continue;
        }
        std::string piece = featureName2 + ": " + value + " ";
        if (const size_t at = piece.find(fired); at != std::string::npos)
            piece.erase(at, fired.size());
        line += piece;
    }
    (void)featureName;
    if (!line.empty())
        addReceivedEvent(line);
}

std::string getPropertyValue(vyn::Property& feature)
{
    try {
        vyn::Error& err = vyn::Error::followLibraryBehavior();
        switch (feature.type(err)) {
        case vyn::PropType::Integer:
            return std::to_string(feature.castToInteger(err).getValue(err));
        case vyn::PropType::Float:
            // The shortest text that reads back as the same number, in the C locale whatever the user's.
            return fmt::format("{}", feature.castToFloat(err).getValue(err));
        case vyn::PropType::Enumeration:
            return feature.castToEnumeration(err).selectedEntryName(err);
        case vyn::PropType::Boolean:
            return feature.castToBoolean(err).getValue(err) ? "1" : "0";
        case vyn::PropType::String:
            return feature.castToString(err).getValue(err);
        default:
            return {};
        }
    } catch (const std::exception& e) {
        spdlog::error("DeviceEventsViewController::getPropertyValue: {}", e.what());
    }
    return {};
}

} // namespace app
