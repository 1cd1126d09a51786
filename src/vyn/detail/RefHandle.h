#pragma once

#include <utility>

namespace vyn::detail {

// One counted reference of a library handle, shared by the binding's value objects: a copy takes one more
// reference, a move leaves the source null, destruction drops the reference (the library accepts null for both).
template <typename H, H* (*Ref)(H*), void (*Unref)(H*)> class RefHandle {
public:
    RefHandle() = default;
    // Takes over the caller's reference (addRef false) or adds one of its own.
    RefHandle(H* handle, bool addRef) : handle_(addRef ? Ref(handle) : handle) {}
    RefHandle(const RefHandle& other) : handle_(Ref(other.handle_)) {}
    RefHandle(RefHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    RefHandle& operator=(const RefHandle& other)
    {
        if (this != &other) {
            H* old = std::exchange(handle_, Ref(other.handle_));
            Unref(old);
        }
        return *this;
    }
    RefHandle& operator=(RefHandle&& other) noexcept
    {
        if (this != &other)
            Unref(std::exchange(handle_, std::exchange(other.handle_, nullptr)));
        return *this;
    }
    ~RefHandle() { Unref(handle_); }

    H* get() const { return handle_; }
    operator H*() const { return handle_; }

private:
    H* handle_ = nullptr;
};

} // namespace vyn::detail
