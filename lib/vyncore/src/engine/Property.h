// The property engine: one feature of a map, of any kind. Device maps (virtual or Aravis) and the library's own
// maps (driver, interface, video writer) all consist of these objects; back ends plug in through the hooks.
// A Property is also the C handle VYN_PROPERTY: its handle references pin the map's PropertyContext.
#pragma once

#include "vyncore.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct VYN_PROPERTY {
    virtual ~VYN_PROPERTY() = default;
};

namespace vyncore {

class PropertyContext;
class EnumEntry;
class EnumProperty;

class Property : public VYN_PROPERTY {
public:
    Property(int32_t type, std::string name);
    ~Property() override;

    int32_t type() const { return type_; }
    const std::string& name() const { return name_; }

    // Descriptive texts and visibility; set while the map is built, read-only afterwards.
    std::string displayName;
    std::string description;
    std::string tooltip;
    int32_t visibility = VYN_PROPVIS_BEGINNER;
    bool streamable = true; // part of the saved device state
    // The enumeration that selects which of several values this feature shows (saved once per entry).
    EnumProperty* selector = nullptr;

    std::function<bool()> availableFn;
    std::function<bool()> lockedFn;
    std::function<bool()> lockedByStreamFn;
    bool readOnly = false;
    std::function<void()> writeGuard;        // throws to refuse a write (a device that fails on purpose or is lost)
    std::function<void()> notificationGuard; // throws to refuse a notification registration (failing on purpose)
    // Counts the arrivals of a device event whose feature this is: each one is notified, also when the event's
    // value repeats. Written under the context's lock.
    uint64_t arrivals = 0;

    bool isAvailable() const;
    bool isLocked() const;
    bool isReadOnly() const { return readOnly; }
    bool isLikelyLockedByStream() const;
    bool isWritable() const { return isAvailable() && !isReadOnly() && !isLocked(); }
    // Throws the library error for a write that cannot happen now.
    void checkWritable() const;
    void checkReadable() const;

    // Text that changes whenever value, limits, availability or lock state change (notifications).
    virtual std::string stateSignature() const;
    // The saved form of the value (null when the kind has none) and its restore.
    virtual bool hasStateValue() const { return false; }
    virtual std::string stateValue() const { return {}; }
    virtual void restoreStateValue(const std::string&) {}

    PropertyContext* context() const { return context_; }
    void attach(PropertyContext* ctx) { context_ = ctx; }

    // Handle references (C API): the first pins the context, the last unpins it.
    void retain();
    void release();

protected:
    void written(); // tells the context a write went through, so it re-reads registered features

private:
    int32_t type_;
    std::string name_;
    PropertyContext* context_ = nullptr;
    std::mutex pinMutex_;
    int handleRefs_ = 0;
    std::shared_ptr<PropertyContext> pin_;
};

class IntegerProperty : public Property {
public:
    explicit IntegerProperty(std::string name) : Property(VYN_PROPTYPE_INTEGER, std::move(name)) {}
    int64_t value = 0, min = 0, max = INT64_MAX, inc = 1;
    std::vector<int64_t> valueSet;
    int32_t representation = VYN_PROPINTREP_LINEAR;
    std::string unit;
    std::function<int64_t()> getFn, minFn, maxFn, incFn;
    std::function<void(int64_t)> setFn; // stores the value (default: the field)

    int64_t get() const;
    int64_t getMin() const { return minFn ? minFn() : min; }
    int64_t getMax() const { return maxFn ? maxFn() : max; }
    int64_t getInc() const { return incFn ? incFn() : inc; }
    int32_t incMode() const { return valueSet.empty() ? VYN_PROPINCMODE_INCREMENT : VYN_PROPINCMODE_VALUESET; }
    void set(int64_t v); // checks access, range and increment
    std::string stateSignature() const override;
    bool hasStateValue() const override { return true; }
    std::string stateValue() const override { return std::to_string(get()); }
    void restoreStateValue(const std::string& s) override { set(std::stoll(s)); }
};

class FloatProperty : public Property {
public:
    explicit FloatProperty(std::string name) : Property(VYN_PROPTYPE_FLOAT, std::move(name)) {}
    double value = 0, min = -1e300, max = 1e300, inc = 0;
    std::vector<double> valueSet;
    int32_t representation = VYN_PROPFLOATREP_LINEAR;
    int32_t displayNotation = VYN_PROPDISPNOTATION_AUTOMATIC;
    int64_t displayPrecision = 6;
    std::string unit;
    std::function<double()> getFn, minFn, maxFn, incFn;
    std::function<void(double)> setFn;

    double get() const;
    double getMin() const { return minFn ? minFn() : min; }
    double getMax() const { return maxFn ? maxFn() : max; }
    double getInc() const { return incFn ? incFn() : inc; }
    int32_t incMode() const;
    void set(double v);
    std::string stateSignature() const override;
    bool hasStateValue() const override { return true; }
    std::string stateValue() const override;
    void restoreStateValue(const std::string& s) override;
};

class BooleanProperty : public Property {
public:
    explicit BooleanProperty(std::string name) : Property(VYN_PROPTYPE_BOOLEAN, std::move(name)) {}
    bool value = false;
    std::function<bool()> getFn;
    std::function<void(bool)> setFn;

    bool get() const;
    void set(bool v);
    std::string stateSignature() const override;
    bool hasStateValue() const override { return true; }
    std::string stateValue() const override { return get() ? "true" : "false"; }
    void restoreStateValue(const std::string& s) override { set(s == "true" || s == "1"); }
};

class StringProperty : public Property {
public:
    explicit StringProperty(std::string name) : Property(VYN_PROPTYPE_STRING, std::move(name)) {}
    std::string value;
    uint64_t maxLength = 64;
    std::function<std::string()> getFn;
    std::function<void(const std::string&)> setFn;

    std::string get() const;
    void set(const std::string& v);
    std::string stateSignature() const override;
    bool hasStateValue() const override { return true; }
    std::string stateValue() const override { return get(); }
    void restoreStateValue(const std::string& s) override { set(s); }
};

class CommandProperty : public Property {
public:
    explicit CommandProperty(std::string name) : Property(VYN_PROPTYPE_COMMAND, std::move(name)) { streamable = false; }
    std::function<void()> executeFn;
    std::function<bool()> isDoneFn;

    void execute();
    bool isDone() const;
    std::string stateSignature() const override;
};

class EnumEntry : public Property {
public:
    EnumEntry(std::string name, int64_t value) : Property(VYN_PROPTYPE_ENUMENTRY, std::move(name)), value(value) {}
    int64_t value;
};

class EnumProperty : public Property {
public:
    explicit EnumProperty(std::string name) : Property(VYN_PROPTYPE_ENUMERATION, std::move(name)) {}
    std::vector<EnumEntry*> entries; // owned by the context, in the library's order
    int64_t value = 0;
    std::function<int64_t()> getFn;
    std::function<void(int64_t)> setFn;

    int64_t getInt() const;
    EnumEntry* selected() const; // nullptr when the value names no entry
    EnumEntry* entry(const std::string& name) const;
    void setInt(int64_t v);
    void setByName(const std::string& name);
    std::string stateSignature() const override;
    bool hasStateValue() const override { return true; }
    std::string stateValue() const override;
    void restoreStateValue(const std::string& s) override { setByName(s); }
};

class CategoryProperty : public Property {
public:
    explicit CategoryProperty(std::string name) : Property(VYN_PROPTYPE_CATEGORY, std::move(name))
    {
        streamable = false;
    }
    std::vector<Property*> children;
};

class RegisterProperty : public Property {
public:
    RegisterProperty(std::string name, size_t size) : Property(VYN_PROPTYPE_REGISTER, std::move(name)), data(size)
    {
        streamable = false;
    }
    std::vector<uint8_t> data;
    std::function<void(const std::vector<uint8_t>&)> setFn;
    std::function<uint64_t()> sizeFn;

    uint64_t size() const { return sizeFn ? sizeFn() : data.size(); }
    void set(const void* bytes, size_t size);
};

} // namespace vyncore
