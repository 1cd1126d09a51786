#include "vyn/detail/Result.h"

#include "vyn/VYNException.h"
#include "vyn/detail/CInterface.h"

namespace vyn::detail {

ErrorMode effectiveMode(const Error& err, int32_t presentCode)
{
    if (err.mode() != ErrorMode::Default)
        return err.mode();
    if (presentCode == NotInitializedCode)
        return ErrorMode::Record;
    switch (libraryErrorBehavior) {
    case 0:
        return ErrorMode::Ignore;
    case 1:
        return ErrorMode::Throw;
    default:
        return ErrorMode::Record;
    }
}

bool throwDecision(const Error& err)
{
    if (err.code() == 0)
        return false;
    switch (err.mode()) {
    case ErrorMode::Throw:
        return true;
    case ErrorMode::Default:
        return err.code() == NotInitializedCode || libraryErrorBehavior == 1;
    default:
        return false;
    }
}

void throwError(const Error& err)
{
    if (err.code() == NotInitializedCode)
        throw VYNLibraryNotInitializedException(err);
    throw VYNException(err);
}

int32_t lastErrorCode()
{
    int32_t code = 0;
    ::vyn_get_last_error(&code, nullptr, nullptr);
    return code;
}

bool checkResult(Error& err, bool ok)
{
    if (!ok && lastErrorCode() == NotInitializedCode) {
        err.fillFromLastError();
        throwError(err);
    }
    if (effectiveMode(err) == ErrorMode::Ignore)
        return ok;
    if (ok)
        err.clear();
    else
        err.fillFromLastError();
    if (throwDecision(err))
        throwError(err);
    return ok;
}

std::string stringResult(Error& err, const char* text)
{
    return failWith(err, text ? std::string(text) : std::string());
}

void applySuccess(Error& err)
{
    if (effectiveMode(err) != ErrorMode::Ignore)
        err.clear();
}

void applyFailure(Error& err)
{
    if (effectiveMode(err) == ErrorMode::Ignore)
        return;
    err.fillFromLastError();
    if (throwDecision(err))
        throwError(err);
}

void applyError(Error& err, int32_t code, const std::string& message)
{
    if (effectiveMode(err, code) == ErrorMode::Ignore)
        return;
    err.set(code, message);
    if (throwDecision(err))
        throwError(err);
}

} // namespace vyn::detail
