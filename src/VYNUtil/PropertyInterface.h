#pragma once

#include "VYNUtil/PropertyFloat.h"
#include "VYNUtil/PropertyList.h"
#include "VYNUtil/PropertyPush.h"
#include "VYNUtil/PropertyRange.h"
#include "VYNUtil/PropertyString.h"
#include "VYNUtil/PropertySwitch.h"
#include "vyn/PropBoolean.h"
#include "vyn/PropCommand.h"
#include "vyn/PropEnumeration.h"
#include "vyn/PropFloat.h"
#include "vyn/PropInteger.h"
#include "vyn/PropString.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace VYNUtil {

// Joins a typed feature P to a row kind K: state queries, the change notification and the change callback.
// Constructing registers the notification (throws vyn::VYNException on failure); destroying removes it first, so the
// notification handler never outlives the wrapper.
template <typename P, typename K> class PropertyInterface : public K {
public:
    PropertyInterface(PropertyElement* element, P property);
    ~PropertyInterface() override;

    bool is_available() override;
    bool is_readonly() override;
    bool is_locked() override;
    bool is_visible() override;
    void update() override {}
    void register_notification() override;
    void unregister_notification() override;
    void set_change_callback(std::function<void(PropertyInterfaceBase*)> callback) override;

    // "<group name>/<element name>", for log texts.
    std::string full_name() const;

protected:
    // Called on the library's notification thread: calls a copy of the change callback outside the lock.
    void notify_change();

    // Writes value to the feature; on success stores it into cache, on refusal logs the library's message and keeps
    // the cache. Never throws for a refusal. Returns whether the device took the value.
    bool write_value(int64_t& cache, int64_t value);
    bool write_value(double& cache, double value);
    bool write_value(bool& cache, bool value);
    // Strings write a string feature's text, enumerations an entry name.
    bool write_value(std::string& cache, const std::string& value);

    P property;
    vyn::NotificationToken notification_token = nullptr;
    std::function<void(PropertyInterfaceBase*)> change_callback;

private:
    std::mutex callback_mutex_;
};

extern template class PropertyInterface<vyn::PropString, PropertyString>;
extern template class PropertyInterface<vyn::PropInteger, PropertyRange>;
extern template class PropertyInterface<vyn::PropFloat, PropertyFloat>;
extern template class PropertyInterface<vyn::PropBoolean, PropertySwitch>;
extern template class PropertyInterface<vyn::PropEnumeration, PropertySwitch>;
extern template class PropertyInterface<vyn::PropEnumeration, PropertyList>;
extern template class PropertyInterface<vyn::PropCommand, PropertyPush>;
extern template class PropertyInterface<vyn::PropEnumeration, PropertyPush>;

} // namespace VYNUtil
