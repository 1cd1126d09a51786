// Reference counting shared by the heap handles of the C API.
#pragma once

#include <atomic>

namespace vyncore {

// Base of handles that live on the heap and die with their last reference.
struct RefCounted {
    std::atomic<int> refs{1};
    virtual ~RefCounted() = default;
};

template <typename T> T* addRef(T* p)
{
    if (p)
        p->refs.fetch_add(1, std::memory_order_relaxed);
    return p;
}

template <typename T> void releaseRef(T* p)
{
    if (p && p->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete p;
}

} // namespace vyncore
