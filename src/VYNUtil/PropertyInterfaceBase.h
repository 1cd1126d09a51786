#pragma once

#include <cstdint>
#include <functional>

namespace VYNUtil {

class PropertyElement;

// Kind codes: consumers test the code, then cast to the kind interface.
inline constexpr int32_t KindString = 4;
inline constexpr int32_t KindRange = 5;
inline constexpr int32_t KindFloat = 6;
inline constexpr int32_t KindSwitch = 7;
inline constexpr int32_t KindList = 8;
inline constexpr int32_t KindPush = 9;

// Adapts one device feature to one row kind of the simple property panel. Everything runs on the GUI thread except
// the change callback, which the library's notification thread calls.
class PropertyInterfaceBase {
public:
    PropertyInterfaceBase(PropertyElement* element, int32_t kind) : element_(element), kind_(kind) {}
    virtual ~PropertyInterfaceBase() = default;
    PropertyInterfaceBase(const PropertyInterfaceBase&) = delete;
    PropertyInterfaceBase& operator=(const PropertyInterfaceBase&) = delete;

    // The state queries throw vyn::VYNException when the library fails.
    virtual bool is_available() = 0;
    virtual bool is_readonly() = 0;
    virtual bool is_locked() = 0;
    virtual bool is_visible() = 0;
    // Re-reads the cached state from the device; never throws.
    virtual void update() = 0;
    // Called around a change notification by the consumer's callback (library thread).
    virtual void before_notification() {}
    virtual void after_notification() {}
    virtual void register_notification() = 0;
    virtual void unregister_notification() = 0;
    // Runs on the library's notification thread; an empty function stops the calls.
    virtual void set_change_callback(std::function<void(PropertyInterfaceBase*)> callback) = 0;

    PropertyElement* element() const { return element_; }
    int32_t kind() const { return kind_; }

protected:
    PropertyElement* element_;
    int32_t kind_;
};

} // namespace VYNUtil
