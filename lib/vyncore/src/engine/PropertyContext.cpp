#include "engine/PropertyContext.h"

#include "Api.h"
#include "Registration.h"

namespace vyncore {

PropertyContext::PropertyContext()
{
    auto r = std::make_unique<CategoryProperty>("Root");
    root_ = r.get();
    adopt(std::move(r));
}

PropertyContext::~PropertyContext()
{
    std::map<Property*, Watch> watches;
    {
        std::lock_guard lock(notifyMutex_);
        watches.swap(watches_);
    }
    for (auto& [p, w] : watches)
        for (auto& r : w.registrations)
            r->remove();
}

void PropertyContext::adopt(std::unique_ptr<Property> p)
{
    p->attach(this);
    if (p->type() != VYN_PROPTYPE_ENUMENTRY) {
        features_.push_back(p.get());
        byName_[p->name()] = p.get();
    }
    owned_.push_back(std::move(p));
}

EnumEntry* PropertyContext::addEntry(EnumProperty* e, const std::string& name, int64_t value,
                                     const std::string& display)
{
    auto* entry = add<EnumEntry>(name, value);
    if (!display.empty())
        entry->displayName = display;
    e->entries.push_back(entry);
    return entry;
}

CategoryProperty* PropertyContext::category(const std::string& name, CategoryProperty* parent,
                                            const std::string& display)
{
    auto* c = add<CategoryProperty>(name);
    if (!display.empty())
        c->displayName = display;
    place(parent ? parent : root_, c);
    return c;
}

void PropertyContext::close()
{
    std::lock_guard lock(mutex_);
    closed_ = true;
}

std::unique_lock<std::recursive_mutex> PropertyContext::lockOpen() const
{
    std::unique_lock lock(mutex_);
    if (closed_)
        fail(VYN_ERROR_DEVICE_INVALID, "The device of this feature was closed");
    if (lost_)
        fail(VYN_ERROR_DEVICE_INVALID, "The device of this feature was lost");
    return lock;
}

Property* PropertyContext::find(const std::string& name) const
{
    auto it = byName_.find(name);
    return it == byName_.end() ? nullptr : it->second;
}

std::vector<Property*> PropertyContext::features() const
{
    return features_;
}

namespace {
std::string signatureOf(const Property* p)
{
    try {
        return p->stateSignature();
    } catch (const std::exception&) {
        return "!";
    }
}
} // namespace

void PropertyContext::refresh()
{
    // Re-reading a camera's features can take a while over the wire: the writer does not wait for it. Requests
    // that come while one is queued are served by that one.
    if (refreshQueued_.exchange(true))
        return;
    std::weak_ptr<PropertyContext> weak = weak_from_this();
    Dispatcher::instance().post([weak] {
        if (auto self = weak.lock())
            self->rescan();
    });
}

void PropertyContext::rescan()
{
    refreshQueued_ = false; // a write from here on asks for another pass
    struct Due {
        Property* p;
        std::vector<std::shared_ptr<Registration>> regs;
    };
    std::vector<Due> due;
    {
        std::lock_guard device(mutex_);
        if (closed_ || lost_)
            return;
        std::vector<Property*> watched;
        {
            std::lock_guard lock(notifyMutex_);
            for (auto& [p, w] : watches_)
                watched.push_back(p);
        }
        for (Property* p : watched) {
            std::string sig = signatureOf(p);
            std::lock_guard lock(notifyMutex_);
            auto it = watches_.find(p);
            if (it == watches_.end() || it->second.signature == sig)
                continue;
            it->second.signature = sig;
            due.push_back({p, it->second.registrations});
        }
    }
    // The event thread calls the handlers outside the device lock; this context (and so p) lives meanwhile.
    for (auto& d : due)
        for (auto& r : d.regs)
            r->invoke([&](void* cb, void* ctx) { reinterpret_cast<vyn_prop_notification_callback>(cb)(d.p, ctx); });
}

void PropertyContext::addNotification(Property* p, vyn_prop_notification_callback cb, void* context,
                                      vyn_release_callback release)
{
    if (!cb)
        fail(VYN_ERROR_INVALID_PARAMETER, "Notification callback is NULL");
    std::string sig;
    {
        // A closed device's hooks point into freed state: its features take no new notifications.
        auto device = lockOpen();
        sig = signatureOf(p);
    }
    auto reg = std::make_shared<Registration>(reinterpret_cast<void*>(cb), context, release);
    std::lock_guard lock(notifyMutex_);
    auto [it, inserted] = watches_.try_emplace(p);
    if (inserted)
        it->second.signature = sig;
    it->second.registrations.push_back(std::move(reg));
}

bool PropertyContext::removeNotification(Property* p, vyn_prop_notification_callback cb, void* context)
{
    std::shared_ptr<Registration> reg;
    {
        std::lock_guard lock(notifyMutex_);
        auto it = watches_.find(p);
        if (it != watches_.end()) {
            auto& regs = it->second.registrations;
            for (auto r = regs.begin(); r != regs.end(); ++r) {
                if ((*r)->callback() == reinterpret_cast<void*>(cb) && (*r)->context() == context) {
                    reg = *r;
                    regs.erase(r);
                    break;
                }
            }
            if (regs.empty())
                watches_.erase(it);
        }
    }
    if (!reg)
        return false;
    reg->remove();
    return true;
}

bool PropertyContext::hasNotifications() const
{
    std::lock_guard lock(notifyMutex_);
    return !watches_.empty();
}

} // namespace vyncore
