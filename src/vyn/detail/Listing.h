#pragma once

#include "vyn/detail/Result.h"

#include <cstdint>
#include <vector>

namespace vyn::detail {

// Refreshes a library list, then fetches every index; an element that cannot be fetched is left out.
template <typename T, typename H, typename Update, typename Count, typename Fetch>
std::vector<T> listOf(Error& err, H* handle, Update update, Count count, Fetch fetch)
{
    if (!update(handle))
        return failWith(err, std::vector<T>());
    int32_t n = count(handle);
    std::vector<T> result;
    for (int32_t i = 0; i < n; ++i) {
        typename T::Handle* element = nullptr;
        if (fetch(handle, i, &element))
            result.emplace_back(element, false);
    }
    return succeedWith(err, std::move(result));
}

} // namespace vyn::detail
