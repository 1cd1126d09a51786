#pragma once

namespace vyn {
class Grabber;
}

namespace app {

// The GenICam property dock as the main controller sees it. All operations run on the GUI thread.
class IGenICamPropertyView {
public:
    virtual ~IGenICamPropertyView() = default;
    // Shows the features of the grabber's device, unless that device is shown already.
    virtual void setGrabber(vyn::Grabber* grabber) = 0;
    // Empties the tree and forgets the device, so that the next setGrabber fills it again.
    virtual void clearProperties() = 0;
    virtual bool close() = 0;
    virtual void raise() = 0;
    // While a recording runs, features that only a stream restart could change are hidden.
    virtual void setRecordingActive(bool active) = 0;
};

} // namespace app
