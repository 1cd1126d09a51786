/*
 * Reads a floating-point feature with its limits, step and display hints, and writes its value.
 * Getters that report success separately are passed to detail::getValue as functions. Those that
 * return their result directly are called here, and the result goes through failWith or
 * stringResult together with err.
 */
#include "vyn/PropFloat.h"

#include "vyn/detail/Result.h"
#include "vyn/detail/ValueSet.h"

namespace vyn {

double PropFloat::getValue(Error& err) const
{
    return detail::getValue<double>(err, handle(), vyn_prop_float_get_value);
}

// value is passed on as given: it is neither clamped to minimum and maximum nor rounded to
// increment here.
bool PropFloat::setValue(double value, Error& err)
{
    return detail::checkResult(err, vyn_prop_float_set_value(handle_, value));
}

double PropFloat::minimum(Error& err) const
{
    return detail::getValue<double>(err, handle(), vyn_prop_float_get_min);
}

double PropFloat::maximum(Error& err) const
{
    return detail::getValue<double>(err, handle(), vyn_prop_float_get_max);
}

double PropFloat::increment(Error& err) const
{
    return detail::getValue<double>(err, handle(), vyn_prop_float_get_inc);
}

PropIncrementMode PropFloat::incrementMode(Error& err) const
{
    // The call returns the mode itself and no success flag, so failWith is used whether or not it
    // failed; the name does not mean that this path is an error. The cast does not check the code,
    // so a switch over the result should allow for values without an enumerator.
    return detail::failWith(err, static_cast<PropIncrementMode>(vyn_prop_float_get_inc_mode(handle_)));
}

std::vector<double> PropFloat::validValueSet(Error& err) const
{
    return detail::valueSet<double>(err, handle(), vyn_prop_float_get_valid_value_set);
}

PropFloatRepresentation PropFloat::representation(Error& err) const
{
    return detail::failWith(err, static_cast<PropFloatRepresentation>(vyn_prop_float_get_representation(handle_)));
}

std::string PropFloat::unit(Error& err) const
{
    return detail::stringResult(err, vyn_prop_float_get_unit(handle_));
}

PropDisplayNotation PropFloat::displayNotation(Error& err) const
{
    return detail::failWith(err, static_cast<PropDisplayNotation>(vyn_prop_float_get_display_notation(handle_)));
}

int64_t PropFloat::displayPrecision(Error& err) const
{
    return detail::failWith(err, vyn_prop_float_get_display_precision(handle_));
}

} // namespace vyn
