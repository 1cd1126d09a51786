/*
 * Reads the integer value that belongs to one enumeration entry.
 */
#include "vyn/PropEnumEntry.h"

#include "vyn/detail/Result.h"

namespace vyn {

int64_t PropEnumEntry::intValue(Error& err) const
{
    return detail::getValue<int64_t>(err, handle(), vyn_prop_enumentry_get_int_value);
}

} // namespace vyn
