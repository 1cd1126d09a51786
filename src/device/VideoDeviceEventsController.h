#pragma once

#include "view_interfaces/IViewBase.h"
#include "vyn/PropEnumeration.h"
#include "vyn/Property.h"
#include "vyn/PropertyMap.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace app {

class VideoDeviceController;

// The GenICam device events of one device: lists them, switches their notification on and off and turns every
// arriving event into one line of text (the last 1000 are kept). Owned by its device controller.
// User operations run on the GUI thread; the handlers and the listeners they call run on the camera library's
// notification thread.
class VideoDeviceEventsController {
public:
    struct EventEntry {
        std::string name;
        // Every feature whose name begins with "Event" + name, the event's own feature included.
        std::vector<std::string> features;
        bool enabled = false;
    };

    using SelectorChangedListener = std::function<void(IViewBase*, const std::string&)>;
    using NotificationChangedListener = std::function<void(IViewBase*, const std::string&, bool)>;
    using EventReceivedListener = std::function<void(IViewBase*, const std::string&)>;

    VideoDeviceEventsController() = default;
    ~VideoDeviceEventsController();
    VideoDeviceEventsController(const VideoDeviceEventsController&) = delete;
    VideoDeviceEventsController& operator=(const VideoDeviceEventsController&) = delete;

    // Binds to controller (removing the listeners and handlers of an earlier binding), lists the events and
    // registers the handlers. False without a controller or when the device offers no event list.
    bool reset(VideoDeviceController* controller);
    std::vector<EventEntry> events() const { return eventList; }
    std::vector<std::string> receivedEvents() const;
    void selectEvent(const std::string& name);
    void setNotificationEnabled(const std::string& name, bool enabled);
    void addSelectorChangedListener(SelectorChangedListener listener);
    void addNotificationChangedListener(NotificationChangedListener listener);
    void addEventReceivedListener(EventReceivedListener listener);
    void clearListeners();
    void unregisterNotifications();
    bool enumerateEvents(std::vector<EventEntry>& list);
    std::string readSelectedEvent();
    void addReceivedEvent(const std::string& line);
    void onEventSelectorChanged(vyn::PropEnumeration& selector);
    void onEventNotificationChanged(vyn::PropEnumeration& notification);
    void onEventData(vyn::Property& changed, const EventEntry& entry, const std::string& featureName);

private:
    // The device's property map and its "EventSelector" as an enumeration: the lookup every selector operation
    // starts with. False without a grabber (silently) and on a failure, which is logged unless the device has no
    // selector and quietWhenMissing is set.
    bool findEventSelector(vyn::PropertyMap& map, vyn::PropEnumeration& selector, bool quietWhenMissing);

    const uint64_t maxReceivedEvents = 1000;
    std::deque<std::string> receivedEventTexts;
    VideoDeviceController* deviceController = nullptr;
    std::vector<EventEntry> eventList;
    std::string selectedEventName;
    std::vector<SelectorChangedListener> selectorChangedListeners;
    std::vector<NotificationChangedListener> notificationChangedListeners;
    std::vector<EventReceivedListener> eventReceivedListeners;
    mutable std::mutex eventsMutex;
};

// The value of a feature as event-line text; empty for a kind without one or when it cannot be read.
std::string getPropertyValue(vyn::Property& feature);

} // namespace app
