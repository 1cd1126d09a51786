/*
 * Reads and writes a boolean feature with one library call each, the outcome going to err.
 */
#include "vyn/PropBoolean.h"

#include "vyn/detail/Result.h"

namespace vyn {

bool PropBoolean::getValue(Error& err) const
{
    return detail::getValue<bool>(err, handle(), vyn_prop_boolean_get_value);
}

bool PropBoolean::setValue(bool value, Error& err)
{
    return detail::checkResult(err, vyn_prop_boolean_set_value(handle_, value));
}

} // namespace vyn
