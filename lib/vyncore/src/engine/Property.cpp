/*
 * Implements typed camera features whose reads and writes go either to hooks supplied by a back
 * end or, where a hook is unset, to a plain field of the object. A setter takes the context's
 * lock, passes checkWritable(), validates the value, stores it, then calls written() so the
 * context refreshes; a refused write throws before anything is stored. The state signatures
 * condense flags and values into text that can be compared to detect a change. Saved values travel
 * as text and are restored through the same setters, so restoring obeys the same checks. Handle
 * references are counted apart, under their own mutex, and keep the context alive.
 */
#include "engine/Property.h"

#include "Api.h"
#include "engine/PropertyContext.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <mutex>

namespace vyncore {

namespace {
std::string q(const std::string& name)
{
    return "'" + name + "'";
}

// Shortest text that reads back as the same double, with '.' whatever the process's locale.
std::string num(double v)
{
    // The shortest form of a double needs at most 24 characters, as in -2.2250738585072014e-308,
    // so to_chars cannot run out of room and its error code is not looked at.
    char buf[40];
    return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

// Reads what num() writes, and also text from before it: surrounding blanks, a leading '+', and a ',' that a
// comma-decimal locale put in place of the '.'.
double parseNum(std::string s)
{
    const auto first = s.find_first_not_of(" \t\r\n");
    s.erase(0, first == std::string::npos ? s.size() : first);
    // For text of blanks only, the line above has emptied s; find_last_not_of then gives npos, and
    // npos + 1 wraps to 0, which erases nothing.
    s.erase(s.find_last_not_of(" \t\r\n") + 1);
    if (!s.empty() && s[0] == '+')
        s.erase(0, 1);
    // Only a lone comma without any point is taken as the decimal sign: "1,5" becomes 1.5, while
    // "1,234.5" and "1,2,3" keep their commas and are refused below.
    if (s.find('.') == std::string::npos && std::count(s.begin(), s.end(), ',') == 1)
        s[s.find(',')] = '.';
    double v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // from_chars stops at the first character it cannot use, so the end has to be compared too, or
    // "1.5abc" would pass as 1.5. It does accept "inf" and "nan"; FloatProperty::set() refuses
    // those.
    if (ec != std::errc() || end != s.data() + s.size() || s.empty())
        fail(VYN_ERROR_PROPERTY_VALUE_INVALID, "'" + s + "' is not a number");
    return v;
}

// Holds the context's lock while a hook reads or writes the device.
std::unique_lock<std::recursive_mutex> lockOf(const Property* p)
{
    // A property without a context gets an empty lock that guards nothing. The mutex is recursive
    // because locked methods call each other, as setByName() calls setInt().
    return p->context() ? p->context()->lockOpen() : std::unique_lock<std::recursive_mutex>();
}
} // namespace

// Members are initialised in the order the class declares them, so displayName copies the name
// before name_ moves it away. Declaring name_ ahead of displayName would break this.
Property::Property(int32_t type, std::string name) : displayName(name), type_(type), name_(std::move(name)) {}

Property::~Property() = default;

bool Property::isAvailable() const
{
    return availableFn ? availableFn() : true;
}

bool Property::isLocked() const
{
    // A stream lock counts as a lock as well, so isLocked() is true whenever
    // isLikelyLockedByStream() is.
    return (lockedFn && lockedFn()) || isLikelyLockedByStream();
}

bool Property::isLikelyLockedByStream() const
{
    return lockedByStreamFn && lockedByStreamFn();
}

void Property::checkReadable() const
{
    if (!isAvailable())
        fail(VYN_ERROR_PROPERTY_NOT_AVAILABLE, "Feature " + q(name_) + " is not available");
}

void Property::checkWritable() const
{
    checkReadable();
    if (readOnly)
        fail(VYN_ERROR_PROPERTY_NOT_WRITABLE, "Feature " + q(name_) + " is read-only");
    // Has to come before the isLocked() test, which is also true for a stream lock and would hide
    // this more precise message.
    if (isLikelyLockedByStream())
        fail(VYN_ERROR_PROPERTY_NOT_WRITABLE, "Feature " + q(name_) + " is locked while the stream runs");
    if (isLocked())
        fail(VYN_ERROR_PROPERTY_NOT_WRITABLE, "Feature " + q(name_) + " is locked");
    // Reached only once the flags allow the write, and still before the setter reads limits or
    // stores anything. writeGuard comes last and can still refuse by throwing, after the two
    // context calls have run.
    if (context_ && context_->beforeWrite)
        context_->beforeWrite();
    if (context_)
        context_->readFirstStates();
    if (writeGuard)
        writeGuard();
}

std::string Property::stateSignature() const
{
    // An available, unlocked, read-only feature with three arrivals gives "AlR#3"; with no
    // arrivals the "#" part is left out.
    return std::string(isAvailable() ? "A" : "a") + (isLocked() ? "L" : "l") + (readOnly ? "R" : "r") +
           (arrivals ? "#" + std::to_string(arrivals) : std::string());
}

void Property::retain()
{
    std::lock_guard lock(pinMutex_);
    // Only the step from 0 to 1 pins, so the context must be attached before the first retain().
    // shared_from_this() also needs the context to be owned by a shared_ptr already.
    if (handleRefs_++ == 0 && context_)
        pin_ = context_->shared_from_this();
}

void Property::release()
{
    std::shared_ptr<PropertyContext> unpinned;
    {
        std::lock_guard lock(pinMutex_);
        // A release() without a matching retain() leaves the count at 0 and changes nothing.
        if (handleRefs_ > 0 && --handleRefs_ == 0)
            unpinned = std::move(pin_);
    }
    // unpinned may destroy the context (and this property) here, after the lock is gone.
}

void Property::written()
{
    if (context_)
        context_->refresh();
}

// ---- integer

int64_t IntegerProperty::get() const
{
    auto lock = lockOf(this);
    return getFn ? getFn() : value;
}

void IntegerProperty::set(int64_t v)
{
    auto lock = lockOf(this);
    checkWritable();
    int64_t lo = getMin(), hi = getMax();
    if (v < lo || v > hi)
        fail(VYN_ERROR_PROPERTY_VALUE_OUT_OF_RANGE, "Value " + std::to_string(v) + " is out of range [" +
                                                        std::to_string(lo) + ", " + std::to_string(hi) + "] of " +
                                                        q(name()));
    // A value set replaces the increment check, but the range check above still applies to it.
    if (!valueSet.empty()) {
        if (std::find(valueSet.begin(), valueSet.end(), v) == valueSet.end())
            fail(VYN_ERROR_PROPERTY_VALUE_INVALID, "Value " + std::to_string(v) + " is not valid for " + q(name()));
    } else {
        // Steps count from the minimum, not from zero: with a minimum of 16 and an increment of 8,
        // 24 passes (8 % 8 = 0) and 20 fails (4 % 8 = 4). An increment of 1 or less skips the
        // check, which also avoids dividing by zero.
        int64_t step = getInc();
        if (step > 1 && (v - lo) % step != 0)
            fail(VYN_ERROR_PROPERTY_VALUE_INVALID, "Value " + std::to_string(v) + " of " + q(name()) +
                                                       " is not a multiple of the increment " + std::to_string(step) +
                                                       " from " + std::to_string(lo));
    }
    // With a setFn the field is left alone, so get() shows the new value only through a getFn or
    // if the hook updates the field itself.
    if (setFn)
        setFn(v);
    else
        value = v;
    written();
}

std::string IntegerProperty::stateSignature() const
{
    std::string s = Property::stateSignature();
    // An unavailable feature is not read; its flags alone make up the signature. An available one
    // with value 5 in 0 to 10 gives "Alr5|0|10|1".
    if (isAvailable())
        s += std::to_string(get()) + '|' + std::to_string(getMin()) + '|' + std::to_string(getMax()) + '|' +
             std::to_string(getInc());
    return s;
}

// ---- float

double FloatProperty::get() const
{
    auto lock = lockOf(this);
    return getFn ? getFn() : value;
}

int32_t FloatProperty::incMode() const
{
    if (!valueSet.empty())
        return VYN_PROPINCMODE_VALUESET;
    return getInc() > 0 ? VYN_PROPINCMODE_INCREMENT : VYN_PROPINCMODE_NONE;
}

void FloatProperty::set(double v)
{
    auto lock = lockOf(this);
    checkWritable();
    double lo = getMin(), hi = getMax();
    // NaN compares false with both limits and would slip through the range test, hence isfinite().
    if (!std::isfinite(v) || v < lo || v > hi)
        fail(VYN_ERROR_PROPERTY_VALUE_OUT_OF_RANGE,
             "Value " + num(v) + " is out of range [" + num(lo) + ", " + num(hi) + "] of " + q(name()));
    if (setFn)
        setFn(v);
    else
        value = v;
    written();
}

std::string FloatProperty::stateSignature() const
{
    std::string s = Property::stateSignature();
    if (isAvailable())
        s += num(get()) + '|' + num(getMin()) + '|' + num(getMax()) + '|' + num(getInc());
    return s;
}

std::string FloatProperty::stateValue() const
{
    return num(get());
}

void FloatProperty::restoreStateValue(const std::string& s)
{
    set(parseNum(s));
}

// ---- boolean

bool BooleanProperty::get() const
{
    auto lock = lockOf(this);
    return getFn ? getFn() : value;
}

void BooleanProperty::set(bool v)
{
    auto lock = lockOf(this);
    checkWritable();
    if (setFn)
        setFn(v);
    else
        value = v;
    written();
}

std::string BooleanProperty::stateSignature() const
{
    // Unavailable and false both end in "0", yet differ in the leading letter: "alr0" against
    // "Alr0".
    return Property::stateSignature() + (isAvailable() && get() ? "1" : "0");
}

// ---- string

std::string StringProperty::get() const
{
    auto lock = lockOf(this);
    return getFn ? getFn() : value;
}

void StringProperty::set(const std::string& v)
{
    auto lock = lockOf(this);
    checkWritable();
    // The limit counts bytes, so UTF-8 text with multibyte characters reaches it with fewer
    // characters.
    if (v.size() > maxLength)
        fail(VYN_ERROR_PROPERTY_VALUE_OUT_OF_RANGE, "Text of " + std::to_string(v.size()) + " bytes is longer than " +
                                                        std::to_string(maxLength) + " bytes allowed for " + q(name()));
    if (setFn)
        setFn(v);
    else
        value = v;
    written();
}

std::string StringProperty::stateSignature() const
{
    return Property::stateSignature() + (isAvailable() ? get() : std::string());
}

// ---- command

void CommandProperty::execute()
{
    auto lock = lockOf(this);
    checkWritable();
    if (executeFn)
        executeFn();
    written();
}

bool CommandProperty::isDone() const
{
    auto lock = lockOf(this);
    return isDoneFn ? isDoneFn() : true;
}

// A command that finishes later notifies then, so that a button disabled while it runs comes back.
std::string CommandProperty::stateSignature() const
{
    return Property::stateSignature() + (isAvailable() && isDone() ? "D" : "d");
}

// ---- enumeration

int64_t EnumProperty::getInt() const
{
    auto lock = lockOf(this);
    return getFn ? getFn() : value;
}

EnumEntry* EnumProperty::selected() const
{
    // Read once, so that the whole search compares against the same value. Of entries sharing a
    // value, the first is returned.
    int64_t v = getInt();
    for (EnumEntry* e : entries)
        if (e->value == v)
            return e;
    return nullptr;
}

EnumEntry* EnumProperty::entry(const std::string& n) const
{
    for (EnumEntry* e : entries)
        if (e->name() == n)
            return e;
    return nullptr;
}

void EnumProperty::setInt(int64_t v)
{
    auto lock = lockOf(this);
    checkWritable();
    EnumEntry* target = nullptr;
    for (EnumEntry* e : entries)
        if (e->value == v)
            target = e;
    if (!target)
        fail(VYN_ERROR_PROPERTY_VALUE_INVALID, "No entry of " + q(name()) + " has the value " + std::to_string(v));
    // The entry's own availability is checked apart from the enumeration's, which checkWritable()
    // has already covered.
    if (!target->isAvailable())
        fail(VYN_ERROR_PROPERTY_VALUE_INVALID, "Entry " + q(target->name()) + " of " + q(name()) + " is not available");
    if (setFn)
        setFn(v);
    else
        value = v;
    written();
}

void EnumProperty::setByName(const std::string& n)
{
    auto lock = lockOf(this);
    // The name is looked up before any access check, so an unknown name is reported even for a
    // locked feature; setInt() does the remaining checks under the same lock.
    EnumEntry* e = entry(n);
    if (!e)
        fail(VYN_ERROR_PROPERTY_VALUE_INVALID, q(name()) + " has no entry " + q(n));
    setInt(e->value);
}

std::string EnumProperty::stateSignature() const
{
    std::string s = Property::stateSignature();
    if (!isAvailable())
        return s;
    // One digit per entry makes a change in a single entry's availability visible: value 2 with
    // the middle of three entries unavailable adds "2|101".
    s += std::to_string(getInt()) + '|';
    for (EnumEntry* e : entries)
        s += e->isAvailable() ? '1' : '0';
    return s;
}

std::string EnumProperty::stateValue() const
{
    EnumEntry* e = selected();
    return e ? e->name() : std::string();
}

// ---- register

void RegisterProperty::set(const void* bytes, size_t n)
{
    auto lock = lockOf(this);
    checkWritable();
    // The length must match exactly, and is checked before bytes is touched; the copy below then
    // reads n bytes, which the caller has to provide.
    if (n != size())
        fail(VYN_ERROR_INVALID_PARAMETER,
             "Register " + q(name()) + " holds " + std::to_string(size()) + " bytes, not " + std::to_string(n));
    std::vector<uint8_t> v(static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + n);
    if (setFn)
        setFn(v);
    else
        data = std::move(v);
    written();
}

} // namespace vyncore
