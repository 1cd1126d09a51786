#include "Api.h"

#include "Log.h"
#include "SteadyClock.h"
#include <arv.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string_view>
#include <type_traits>

namespace vyncore {
namespace {
// Room for a message; a longer one keeps its first bytes and ends in "...".
constexpr size_t kLastErrorBytes = 4096;

// The caller's last error, trivially destructible with its text in place: a thread's thread_local objects end
// before its last calls can (a handle in a client's static object is released by the static's destructor, after
// the main thread's thread_local objects; one in a client's thread_local object made before the thread's first
// call, after the library's), and a record that owned heap memory would be written after that memory was freed.
struct LastError {
    bool set; // a thread that made no call yet reports the library's state
    int32_t code;
    size_t length; // of the text, without its terminating zero
    char text[kLastErrorBytes];
};
static_assert(std::is_trivially_destructible_v<LastError>);
constinit thread_local LastError t_lastError{};
std::atomic<bool> g_initialized{false};
std::once_flag g_initOnce;
} // namespace

void setLastError(int32_t code, std::string_view message) noexcept
{
    LastError& e = t_lastError;
    e.set = true;
    e.code = code;
    if (message.size() < kLastErrorBytes) {
        e.length = message.size();
    } else {
        constexpr std::string_view cut = "...";
        size_t kept = kLastErrorBytes - 1 - cut.size();
        while (kept > 0 && (static_cast<unsigned char>(message[kept]) & 0xC0) == 0x80) // inside a UTF-8 character
            --kept;
        message = message.substr(0, kept);
        std::memcpy(e.text + kept, cut.data(), cut.size());
        e.length = kept + cut.size();
    }
    if (!message.empty())
        std::memcpy(e.text, message.data(), message.size());
    e.text[e.length] = '\0';
}

void clearLastError() noexcept
{
    setLastError(0, {});
}

bool isInitialized()
{
    return g_initialized.load(std::memory_order_acquire);
}

void logException(const char* where, const std::exception& e)
{
    log().error("{} failed: {}", where, e.what());
}

bool copyText(const std::string& text, char* buffer, size_t* length)
{
    requireOut(length);
    size_t needed = text.size() + 1;
    if (!buffer || *length < needed) {
        *length = needed;
        fail(VYN_ERROR_BUFFER_TOO_SMALL, "Buffer too small: " + std::to_string(needed) + " bytes needed");
    }
    std::memcpy(buffer, text.c_str(), needed);
    *length = needed;
    return true;
}

void startLibrary(const vyn_init_config* config); // Runtime.cpp

} // namespace vyncore

using namespace vyncore;

extern "C" {

VYN_API bool vyn_init_library(const vyn_init_config* config)
{
    try {
        std::call_once(g_initOnce, [&] { startLibrary(config); });
        g_initialized.store(true, std::memory_order_release);
        clearLastError();
        return true;
    } catch (const std::exception& e) {
        setLastError(VYN_ERROR_INTERNAL, std::string("Initialization failed: ") + e.what());
    } catch (...) {
        setLastError(VYN_ERROR_INTERNAL, "Initialization failed");
    }
    return false;
}

VYN_API bool vyn_get_version_info(char* buffer, size_t* length, uint32_t flags)
{
    return guarded(false, [&] {
        return copyText(std::string("vyncore 1.0.0, Aravis ") + std::to_string(ARAVIS_MAJOR_VERSION) + "." +
                            std::to_string(ARAVIS_MINOR_VERSION) + "." + std::to_string(ARAVIS_MICRO_VERSION),
                        buffer, length);
    });
}

VYN_API bool vyn_get_last_error(int32_t* code, char* buffer, size_t* length)
{
    // Reads the error without replacing it, so that a failed read can be retried with a larger buffer.
    if (!t_lastError.set && !isInitialized())
        setLastError(VYN_ERROR_LIBRARY_NOT_INITIALIZED, "Library not initialized");
    const LastError& e = t_lastError;
    if (code)
        *code = e.code;
    if (!length)
        return true;
    const size_t needed = e.length + 1;
    if (!buffer || *length < needed) {
        *length = needed;
        return false;
    }
    std::memcpy(buffer, e.text, needed);
    *length = needed;
    return true;
}

VYN_API int64_t vyn_get_steady_time_ns(void)
{
    return steadyTimeNs();
}

} // extern "C"
