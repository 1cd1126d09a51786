/*
 * Stores the code and text of a library failure and supplies the per-thread Error objects that
 * binding calls share. The thread_local objects are built on a thread's first use and keep their
 * last result until a later call changes it.
 */
#include "vyn/Error.h"

#include "vyn/detail/CInterface.h"

#include <vector>

namespace vyn {

int32_t libraryErrorBehavior = 0;

void Error::clear()
{
    code_ = 0;
    message_.clear();
}

void Error::set(int32_t code, std::string message)
{
    code_ = code;
    message_ = std::move(message);
}

void Error::fillFromLastError()
{
    int32_t code = 0;
    char buffer[256];
    size_t length = sizeof(buffer);
    if (::vyn_get_last_error(&code, buffer, &length)) {
        // length counts the terminating null: a reported 12 gives 11 characters of text.
        message_.assign(buffer, length > 0 ? length - 1 : 0);
    } else if (length > sizeof(buffer)) {
        // The text did not fit, and length now holds the size needed, so a reported 300 leads to a
        // second read with 300 bytes.
        std::vector<char> big(length);
        size_t bigLength = big.size();
        if (::vyn_get_last_error(&code, big.data(), &bigLength))
            message_.assign(big.data(), bigLength > 0 ? bigLength - 1 : 0);
        else
            message_.clear();
    } else {
        message_.clear();
    }
    code_ = code;
}

Error& Error::followLibraryBehavior()
{
    thread_local Error error(ErrorMode::Default);
    return error;
}

Error& Error::ignoreError()
{
    thread_local Error error(ErrorMode::Ignore);
    return error;
}

} // namespace vyn
