#include "Api.h"

#include "Log.h"
#include "SteadyClock.h"
#include <arv.h>

#include <atomic>
#include <cstring>
#include <mutex>

namespace vyncore {
namespace {
struct LastError {
    bool set = false; // a thread that made no call yet reports the library's state
    int32_t code = 0;
    std::string message;
};
thread_local LastError t_lastError;
std::atomic<bool> g_initialized{false};
std::once_flag g_initOnce;
} // namespace

void setLastError(int32_t code, std::string message)
{
    t_lastError.set = true;
    t_lastError.code = code;
    t_lastError.message = std::move(message);
}

void clearLastError()
{
    t_lastError.set = true;
    t_lastError.code = 0;
    t_lastError.message.clear();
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
    if (!t_lastError.set && !isInitialized()) {
        t_lastError.code = VYN_ERROR_LIBRARY_NOT_INITIALIZED;
        t_lastError.message = "Library not initialized";
    }
    if (code)
        *code = t_lastError.code;
    if (!length)
        return true;
    size_t needed = t_lastError.message.size() + 1;
    if (!buffer || *length < needed) {
        *length = needed;
        return false;
    }
    std::memcpy(buffer, t_lastError.message.c_str(), needed);
    *length = needed;
    return true;
}

VYN_API int64_t vyn_get_steady_time_ns(void)
{
    return steadyTimeNs();
}

} // extern "C"
