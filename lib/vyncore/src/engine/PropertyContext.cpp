#include "engine/PropertyContext.h"

#include "Api.h"
#include "Registration.h"

#include <algorithm>
#include <chrono>
#include <thread>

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

void PropertyContext::reserve(size_t features)
{
    byName_.reserve(features);
    features_.reserve(features);
    owned_.reserve(features);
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

namespace {

// Set on the event thread while it re-reads features: its own requests for the lock are no one's to give way to.
thread_local bool tl_inPass = false;

int64_t steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

std::unique_lock<std::recursive_mutex> PropertyContext::lockOpen() const
{
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock()) {
        // Another thread holds the device (the lock is recursive): the event thread's pass gives way to this one
        // for a while.
        if (!tl_inPass)
            lastAsked_.store(steadyNs(), std::memory_order_relaxed);
        lock.lock();
    }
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
    ++generation_;
    queuePass(true);
}

void PropertyContext::queuePass(bool all)
{
    // Re-reading a camera's features can take a while over the wire: the writer does not wait for it. Requests
    // that come while one is queued are served by that one.
    std::atomic<bool>& queued = all ? refreshQueued_ : firstReadQueued_;
    if (queued.exchange(true))
        return;
    std::weak_ptr<PropertyContext> weak = weak_from_this();
    Dispatcher::instance().post([weak, all] {
        auto self = weak.lock();
        if (!self)
            return;
        // A request from here on asks for another pass.
        (all ? self->refreshQueued_ : self->firstReadQueued_) = false;
        std::vector<Property*> features;
        {
            std::lock_guard lock(self->notifyMutex_);
            if (all)
                for (auto& [p, w] : self->watches_)
                    features.push_back(p);
            else {
                // Kept until read: a write meanwhile reads them itself when it comes first.
                std::erase_if(self->unread_, [&](Property* p) {
                    auto w = self->watches_.find(p);
                    return w == self->watches_.end() || w->second.read;
                });
                features = self->unread_;
            }
        }
        self->rescan(std::move(features), 0);
    });
}

void PropertyContext::giveWay() const
{
    // A thread that had to wait for the lock a moment ago (the GUI filling a window) usually asks again at once:
    // it gets the device between two features of the pass until it has not had to wait for two milliseconds, but
    // the pass is not held up for more than ten milliseconds a feature.
    using namespace std::chrono;
    constexpr int64_t kQuiet = 2'000'000;
    const auto until = steady_clock::now() + milliseconds(10);
    while (steadyNs() - lastAsked_.load(std::memory_order_relaxed) < kQuiet && steady_clock::now() < until)
        std::this_thread::sleep_for(microseconds(200));
}

bool PropertyContext::reread(Property* p)
{
    std::string sig;
    uint64_t generation = 0;
    {
        std::lock_guard device(mutex_);
        if (closed_ || lost_)
            return false;
        // Read under the lock with the state: a change through the library counts its refresh before it lets go.
        generation = generation_;
        sig = signatureOf(p);
    }
    std::vector<std::shared_ptr<Registration>> due;
    {
        std::lock_guard lock(notifyMutex_);
        auto it = watches_.find(p);
        if (it == watches_.end())
            return true;
        Watch& w = it->second;
        const bool first = !w.read;
        if (!first && w.signature == sig)
            return true;
        w.signature = sig;
        w.read = true;
        // A first reading tells only what may have changed since the registration.
        if (!first || w.generation != generation)
            due = w.registrations;
    }
    // The event thread calls the handlers outside the device lock; this context (and so p) lives meanwhile.
    for (auto& r : due)
        r->invoke([&](void* cb, void* ctx) { reinterpret_cast<vyn_prop_notification_callback>(cb)(p, ctx); });
    return true;
}

void PropertyContext::rescan(std::vector<Property*> features, size_t next)
{
    struct InPass {
        InPass() { tl_inPass = true; }
        ~InPass() { tl_inPass = false; }
    } inPass;
    const auto sliceEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
    for (; next < features.size(); ++next) {
        if (std::chrono::steady_clock::now() > sliceEnd) {
            // The rest after whatever else the event thread has to do (other devices, a device lost).
            std::weak_ptr<PropertyContext> weak = weak_from_this();
            Dispatcher::instance().post([weak, rest = std::move(features), next]() mutable {
                if (auto self = weak.lock())
                    self->rescan(std::move(rest), next);
            });
            return;
        }
        giveWay();
        if (!reread(features[next]))
            return;
    }
}

void PropertyContext::readFirstStates()
{
    // Only registrations that no refresh came after (the newest, at the end): for the others the event thread's
    // first reading tells.
    constexpr size_t kAtOnce = 32; // beyond, the first reading tells the write's change as well
    std::vector<Property*> unread;
    {
        std::lock_guard lock(notifyMutex_);
        for (auto it = unread_.rbegin(); it != unread_.rend() && unread.size() < kAtOnce; ++it) {
            auto w = watches_.find(*it);
            if (w == watches_.end() || w->second.read)
                continue;
            if (w->second.generation != generation_)
                break;
            unread.push_back(*it);
        }
    }
    for (Property* p : unread) {
        const std::string sig = signatureOf(p);
        std::lock_guard lock(notifyMutex_);
        auto it = watches_.find(p);
        if (it != watches_.end() && !it->second.read) {
            it->second.signature = sig;
            it->second.read = true;
        }
    }
}

void PropertyContext::addNotification(Property* p, vyn_prop_notification_callback cb, void* context,
                                      vyn_release_callback release)
{
    if (!cb)
        fail(VYN_ERROR_INVALID_PARAMETER, "Notification callback is NULL");
    // A closed device's hooks point into freed state: its features take no new notifications.
    if (closed_)
        fail(VYN_ERROR_DEVICE_INVALID, "The device of this feature was closed");
    if (lost_)
        fail(VYN_ERROR_DEVICE_INVALID, "The device of this feature was lost");
    auto reg = std::make_shared<Registration>(reinterpret_cast<void*>(cb), context, release);
    {
        std::lock_guard lock(notifyMutex_);
        auto [it, inserted] = watches_.try_emplace(p);
        if (inserted) {
            it->second.generation = generation_;
            unread_.push_back(p);
        }
        it->second.registrations.push_back(std::move(reg));
    }
    queuePass(false);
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
