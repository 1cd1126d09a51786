#pragma once

#include "vyn/detail/CInterface.h"
#include "vyn/detail/Result.h"

#include <vector>

namespace vyn::detail {

// Turns a library property list into wrappers (T is Property or PropEnumEntry), each holding its own reference.
// An element the library cannot deliver is left out.
template <typename T, typename H, typename ListGetter> std::vector<T> toVector(Error& err, H* handle, ListGetter getter)
{
    c_interface::VYN_PROPERTY_LIST* list = nullptr;
    if (!getter(handle, &list))
        return failWith(err, std::vector<T>());
    size_t size = 0;
    if (!vyn_proplist_size(list, &size)) {
        std::vector<T> empty = failWith(err, std::vector<T>());
        vyn_proplist_unref(list);
        return empty;
    }
    std::vector<T> result;
    result.reserve(size);
    for (size_t i = 0; i < size; ++i) {
        c_interface::VYN_PROPERTY* element = nullptr;
        if (vyn_proplist_at(list, i, &element))
            result.emplace_back(element, false);
    }
    vyn_proplist_unref(list);
    return succeedWith(err, std::move(result));
}

} // namespace vyn::detail
