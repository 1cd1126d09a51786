#pragma once
#include "view_interfaces/IViewBase.h"

#include <string>

namespace app {

// One event a device can send, as its event manager lists it.
struct DeviceEventEntry {
    std::string name;
    // The device features that belong to the event.
    std::vector<std::string> features;
    // Notification is on.
    bool enabled = false;
};

// The device events dock: the events with check boxes for their notification, and a log of arrived events.
// The log operations may be called from any thread; the others on the GUI thread only.
class IDeviceEventView : public IViewBase {
public:
    // Replaces the list; reports nothing.
    virtual void setEvents(std::vector<DeviceEventEntry> events) = 0;
    // Makes the first row with exactly that name current; reports nothing.
    virtual void selectEvent(std::string name) = 0;
    virtual void setEventChecked(std::string name, bool checked) = 0;
    virtual void appendLog(std::string text) = 0;
    virtual void setEnabled(bool enabled) = 0;
    virtual void clearLog() = 0;
    virtual void setLog(std::vector<std::string> lines) = 0;

    // The user made another row current.
    std::vector<std::function<void(IViewBase*, std::string)>> onEventSelected;
    // The user ticked or cleared a row.
    std::vector<std::function<void(IViewBase*, std::string, bool)>> onEventChecked;
};

} // namespace app
