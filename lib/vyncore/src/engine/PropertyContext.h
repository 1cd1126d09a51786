// A set of properties with one "Root" category, one lock and the notification registrations of its features.
// Shared by every map handle, property handle and list that reaches it; lives as long as any of them.
#pragma once

#include "engine/Property.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace vyncore {

class Registration;

class PropertyContext : public std::enable_shared_from_this<PropertyContext> {
public:
    PropertyContext();
    ~PropertyContext();

    // Building (before the context is shared).
    template <typename T, typename... A> T* add(A&&... args)
    {
        auto p = std::make_unique<T>(std::forward<A>(args)...);
        T* raw = p.get();
        adopt(std::move(p));
        return raw;
    }
    EnumEntry* addEntry(EnumProperty* e, const std::string& name, int64_t value, const std::string& display = {});
    CategoryProperty* root() const { return root_; }
    CategoryProperty* category(const std::string& name, CategoryProperty* parent, const std::string& display = {});
    void place(CategoryProperty* category, Property* p) { category->children.push_back(p); }

    // Room for that many features in all, so that a large map is not rehashed as it grows.
    void reserve(size_t features);
    // The feature of that name, or null; a feature added next under the name then takes the place this lookup
    // made for it, found again in memory just touched (one lookup of a large map for the test and the add).
    Property* claim(const std::string& name) { return byName_.try_emplace(name, nullptr).first->second; }

    Property* find(const std::string& name) const;
    std::vector<Property*> features() const; // every feature, no entries, in building order

    // Serialises device access and the engine's hooks; recursive because hooks read other features.
    std::recursive_mutex& mutex() const { return mutex_; }

    // A value changed through the library or the device: the event thread re-reads the registered features and
    // calls the handlers of those whose state changed. Returns at once.
    void refresh();

    // Reads nothing of the device: the event thread reads the feature's first state. A change before that reading
    // is still told: a write through the library reads it first, anything else that asks for a refresh makes the
    // first reading tell it (once, whether or not the state changed).
    void addNotification(Property* p, vyn_prop_notification_callback cb, void* context, vyn_release_callback release);
    bool removeNotification(Property* p, vyn_prop_notification_callback cb, void* context);
    bool hasNotifications() const;

    // The device behind the features is gone: every later read or write fails, notifications stop.
    void close();
    // The same for the calls that come next, without waiting for one that runs (a read of a camera that stopped
    // answering holds the lock for seconds): the device's teardown calls close(), which waits for it.
    void refuseFurther() { closed_ = true; }
    bool isClosed() const { return closed_.load(); }
    // The device stopped answering: like close, but told apart by its error (the device-lost code), and the
    // device's own teardown may still use the lock.
    void markLost() { lost_ = true; }
    bool isLost() const { return lost_.load(); }
    // The context's lock, refusing a closed context (hooks of a closed device must not run). The event thread's
    // re-reading of the features gives way to the other threads that wait for it.
    std::unique_lock<std::recursive_mutex> lockOpen() const;
    // Before a write, under the lock: a few registrations still without their first reading get it now, so that
    // the write's change reaches exactly those whose state it changed.
    void readFirstStates();

    // Called before a write from the library (the device may refuse, e.g. while lost).
    std::function<void()> beforeWrite;
    // Whether the device answers its requests (a camera that stopped answering is refused at once rather than
    // waited for); unset, it always does. A reading of many features made while it did not is not the device's.
    std::function<bool()> answering;

private:
    void adopt(std::unique_ptr<Property> p);
    // Event thread: re-reads the features (every registered one, or those without a first reading) a slice at a
    // time, each under the lock alone, and posts itself again for the rest, so that neither the threads that
    // use the device nor the other work of the event thread wait for the whole pass.
    void rescan(std::vector<Property*> features, size_t next);
    void queuePass(bool all);
    // Reads p's state and stores it, telling p's handlers of a change; false once the device is closed or lost.
    bool reread(Property* p);
    void giveWay() const;

    std::vector<std::unique_ptr<Property>> owned_;
    std::vector<Property*> features_;
    std::unordered_map<std::string, Property*> byName_;
    CategoryProperty* root_ = nullptr;
    mutable std::recursive_mutex mutex_;
    std::atomic<bool> closed_{false};
    std::atomic<bool> lost_{false};
    std::atomic<bool> refreshQueued_{false};
    std::atomic<bool> firstReadQueued_{false};
    // Counts the refreshes asked for: a feature registered before the last one may have changed unseen.
    std::atomic<uint64_t> generation_{0};
    // When another thread than the event thread's pass last had to wait for the lock (steady clock, nanoseconds).
    mutable std::atomic<int64_t> lastAsked_{0};

    struct Watch {
        std::string signature;
        bool read = false;       // the signature holds a reading
        uint64_t generation = 0; // of the registration that made the watch
        std::vector<std::shared_ptr<Registration>> registrations;
    };
    mutable std::mutex notifyMutex_;
    std::map<Property*, Watch> watches_;
    std::vector<Property*> unread_; // watches without a reading, in the order they came (may be gone since)
};

} // namespace vyncore
