// Glue shared by every C entry point: the per-thread last error, the initialisation check and the exception
// barrier that keeps C++ exceptions out of C callers.
#pragma once

#include "Handles.h"
#include "vyncore.h"

#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace vyncore {

// Thrown inside the library; the barrier turns it into the caller's last error.
class Error : public std::runtime_error {
public:
    Error(int32_t code, const std::string& message) : std::runtime_error(message), code_(code) {}
    int32_t code() const { return code_; }

private:
    int32_t code_;
};

// The calling thread's last error; both are safe at any point of a thread's or the program's end.
void setLastError(int32_t code, std::string_view message) noexcept;
void clearLastError() noexcept;
bool isInitialized();
void logException(const char* where, const std::exception& e);

// Runs body for a C entry point: checks initialisation, maps exceptions to the last error, success clears it.
template <typename R, typename F> R guarded(R failValue, F&& body) noexcept
{
    if (!isInitialized()) {
        setLastError(VYN_ERROR_LIBRARY_NOT_INITIALIZED, "Library not initialized");
        return failValue;
    }
    try {
        if constexpr (std::is_void_v<R>) {
            body();
            clearLastError();
        } else {
            R r = body();
            clearLastError();
            return r;
        }
    } catch (const Error& e) {
        setLastError(e.code(), e.what());
    } catch (const std::bad_alloc&) {
        setLastError(VYN_ERROR_INTERNAL, "Out of memory");
    } catch (const std::exception& e) {
        setLastError(VYN_ERROR_INTERNAL, e.what());
    } catch (...) {
        setLastError(VYN_ERROR_INTERNAL, "Unknown internal error");
    }
    if constexpr (!std::is_void_v<R>)
        return failValue;
}

// The ref and unref entry points of the heap handles: ref of null gives null, unref accepts null.
template <typename T> T* guardedRef(T* handle) noexcept
{
    return guarded<T*>(nullptr, [&] { return addRef(handle); });
}
template <typename T> void guardedUnref(T* handle) noexcept
{
    guarded(0, [&] {
        releaseRef(handle);
        return 0;
    });
}

// Runs a callback into user code: nothing may escape into the library's threads.
template <typename F> void callUser(const char* where, F&& f) noexcept
{
    try {
        f();
    } catch (const std::exception& e) {
        logException(where, e);
    } catch (...) {
        logException(where, std::runtime_error("unknown exception"));
    }
}

[[noreturn]] inline void fail(int32_t code, const std::string& message)
{
    throw Error(code, message);
}

template <typename T> T* require(T* p, const char* what = "handle")
{
    if (!p)
        fail(VYN_ERROR_INVALID_HANDLE, std::string("Invalid ") + what + " (NULL)");
    return p;
}

inline void requireOut(const void* p)
{
    if (!p)
        fail(VYN_ERROR_INVALID_PARAMETER, "Output parameter is NULL");
}

// Copies text into a caller buffer with the in/out length rule.
bool copyText(const std::string& text, char* buffer, size_t* length);

} // namespace vyncore
