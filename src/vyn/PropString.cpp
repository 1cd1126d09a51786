/*
 * Reads and writes a text feature and asks for its maximum length.
 */
#include "vyn/PropString.h"

#include "vyn/detail/Result.h"
#include "vyn/detail/TextBuffer.h"

namespace vyn {

std::string PropString::getValue(Error& err) const
{
    // bufferedText supplies the buffer and length; the lambda only binds this feature's handle to
    // the call.
    return detail::bufferedText(
        err, [this](char* buffer, size_t* length) { return vyn_prop_string_get_value(handle_, buffer, length); });
}

bool PropString::setValue(const std::string& value, Error& err)
{
    // Passing the size explicitly lets text with embedded null characters through whole.
    return detail::checkResult(err, vyn_prop_string_set_value(handle_, value.data(), value.size()));
}

uint64_t PropString::maxLength(Error& err) const
{
    return detail::getValue<uint64_t>(err, handle(), vyn_prop_string_get_max_len);
}

} // namespace vyn
