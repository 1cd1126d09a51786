#pragma once

#include "vyn/Error.h"

#include <cstdint>
#include <string>
#include <utility>

// The result rule every binding operation applies after calling the library: the error object is cleared or filled
// from the library's last error, and its mode decides whether the failure is thrown.
namespace vyn::detail {

inline constexpr int32_t NotInitializedCode = 5;

// The mode an object acts in, given the code it holds (or is about to hold).
ErrorMode effectiveMode(const Error& err, int32_t presentCode);
inline ErrorMode effectiveMode(const Error& err)
{
    return effectiveMode(err, err.code());
}
// Whether an object in its mode throws for the code it now holds.
bool throwDecision(const Error& err);

// Throws VYNLibraryNotInitializedException for code 5, else VYNException, each with a copy of err.
[[noreturn]] void throwError(const Error& err);

// The code of the calling thread's last library call, without its text.
int32_t lastErrorCode();

// Result of a library call that returns a success flag.
bool checkResult(Error& err, bool ok);
// Copies a library text (null gives an empty text) and synchronises err with the last error.
std::string stringResult(Error& err, const char* text);

void applySuccess(Error& err);
void applyFailure(Error& err);
void applyError(Error& err, int32_t code, const std::string& message);

template <typename T> T succeedWith(Error& err, T value)
{
    applySuccess(err);
    return value;
}

// Also the synchronising step after a library function that returns its value directly: after a success the last
// error holds code 0, so the object ends cleared.
template <typename T> T failWith(Error& err, T value)
{
    applyFailure(err);
    return value;
}

template <typename T> T errorResult(Error& err, int32_t code, const std::string& message, T value)
{
    applyError(err, code, message);
    return value;
}

// Generic read of a numeric library getter bool(handle, T*): the value starts at zero and is returned even after a
// failure.
template <typename T, typename H, typename Getter> T getValue(Error& err, H* handle, Getter getter)
{
    T value{};
    if (getter(handle, &value))
        return succeedWith(err, value);
    return failWith(err, value);
}

// The property-map form, which names the feature as well.
template <typename T, typename M, typename Getter> T getValue(Error& err, M* map, const char* name, Getter getter)
{
    T value{};
    if (getter(map, name, &value))
        return succeedWith(err, value);
    return failWith(err, value);
}

} // namespace vyn::detail
