#pragma once

#include "vyn/detail/CInterface.h"
#include "vyn/detail/Result.h"

#include <vector>

namespace vyn::detail {

// Asks for the number of values first, then fetches them.
template <typename T, typename Getter>
std::vector<T> valueSet(Error& err, c_interface::VYN_PROPERTY* handle, Getter getter)
{
    size_t count = 0;
    if (!getter(handle, nullptr, &count))
        return failWith(err, std::vector<T>());
    std::vector<T> values(count);
    if (!getter(handle, values.data(), &count))
        return failWith(err, std::vector<T>());
    values.resize(count);
    return succeedWith(err, std::move(values));
}

} // namespace vyn::detail
