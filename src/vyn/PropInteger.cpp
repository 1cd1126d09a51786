/*
 * Reads an integer feature with its limits, step, unit and representation, and writes its value.
 * It follows the same pattern as PropFloat, in 64-bit integers and without the notation and
 * precision queries.
 */
#include "vyn/PropInteger.h"

#include "vyn/detail/Result.h"
#include "vyn/detail/ValueSet.h"

namespace vyn {

int64_t PropInteger::getValue(Error& err) const
{
    return detail::getValue<int64_t>(err, handle(), vyn_prop_integer_get_value);
}

// No range or step check happens here; a refusal by the library shows as false and in err.
bool PropInteger::setValue(int64_t value, Error& err)
{
    return detail::checkResult(err, vyn_prop_integer_set_value(handle_, value));
}

int64_t PropInteger::minimum(Error& err) const
{
    return detail::getValue<int64_t>(err, handle(), vyn_prop_integer_get_min);
}

int64_t PropInteger::maximum(Error& err) const
{
    return detail::getValue<int64_t>(err, handle(), vyn_prop_integer_get_max);
}

int64_t PropInteger::increment(Error& err) const
{
    return detail::getValue<int64_t>(err, handle(), vyn_prop_integer_get_inc);
}

PropIncrementMode PropInteger::incrementMode(Error& err) const
{
    // Like the representation below, this comes back without a success flag, so the value alone
    // cannot show a failure and a caller who cares must look at err.
    return detail::failWith(err, static_cast<PropIncrementMode>(vyn_prop_integer_get_inc_mode(handle_)));
}

// Copies the values into a vector, which stays usable after this wrapper is gone.
std::vector<int64_t> PropInteger::validValueSet(Error& err) const
{
    return detail::valueSet<int64_t>(err, handle(), vyn_prop_integer_get_valid_value_set);
}

PropIntRepresentation PropInteger::representation(Error& err) const
{
    return detail::failWith(err, static_cast<PropIntRepresentation>(vyn_prop_integer_get_representation(handle_)));
}

std::string PropInteger::unit(Error& err) const
{
    return detail::stringResult(err, vyn_prop_integer_get_unit(handle_));
}

} // namespace vyn
