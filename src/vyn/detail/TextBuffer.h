#pragma once

#include "vyn/detail/Result.h"

#include <string>

namespace vyn::detail {

// Reads a text that the library writes into the caller's buffer (in/out length including the terminating zero):
// a 128-byte buffer first, then once more with the size the library asked for.
template <typename Reader> std::string bufferedText(Error& err, Reader read)
{
    std::string text(128, '\0');
    size_t length = text.size();
    if (!read(text.data(), &length)) {
        text.resize(length);
        if (!read(text.data(), &length))
            return failWith(err, std::string());
    }
    text.resize(length > 0 ? length - 1 : 0);
    return succeedWith(err, std::move(text));
}

} // namespace vyn::detail
